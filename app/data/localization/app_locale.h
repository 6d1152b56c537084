#pragma once
// The chosen language as the app's locale: QLocale's default (dates, numbers, the first day of
// the week) and Qt's own translated texts (standard buttons, context menus of text fields)
// follow "en" or "zh". Qt's translations come from the system's Qt translation folder.

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

class QWidget;

namespace vorlo {

class AppLocale {
public:
    AppLocale() = default;
    ~AppLocale();
    AppLocale(const AppLocale &) = delete;
    AppLocale &operator=(const AppLocale &) = delete;

    // "zh" gives Simplified Chinese (China), anything else English (United States).
    static QLocale localeFor(const QString &languageCode);

    // Makes the language the default locale and installs Qt's translations for it (replacing
    // those of an earlier language); root and the widgets under it take the locale too.
    // Returns false when Qt has no translation file for the language (the locale still applies).
    bool apply(const QString &languageCode, QWidget *root = nullptr);
    QString languageCode() const { return languageCode_; }

private:
    QString languageCode_;
    std::unique_ptr<QTranslator> translator_;
};

} // namespace vorlo
