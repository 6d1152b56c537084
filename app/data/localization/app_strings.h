#pragma once
// AppStrings: the keyed user-visible texts of the app, in English ("en") and Chinese ("zh").
//
// The table is constant. Both languages hold the same keys in the same order. A lookup of a
// key or a language the table lacks returns the key itself (no fallback from Chinese to
// English), so a caller can tell a missing text by comparing the result with its key.
//
// Lookups in the sources are written with a literal key wherever the key is fixed:
//     AppStrings::get("save", lang)            or, with a bound language,
//     const AppText text(lang); text.tr("save")
// tests/data/test_app_strings.cpp scans app/ for both forms and checks every key exists.
// Composed keys ("day_" + n, "quote_" + n, "terms_" + n + "_body", "ach_" + id + "_title") cannot
// be checked so.

#include <QString>
#include <QStringList>

#include <functional>

namespace vorlo {

class AppStrings {
public:
    // The text of key in languageCode ("en" or "zh"); the key itself when either is missing.
    static QString get(const QString &key, const QString &languageCode);

    // Every key of a language in table order; empty for a language the table lacks.
    static QStringList keys(const QString &languageCode);

    // The table's language for a code that may be anything: "zh" for exactly "zh", "en" for every
    // other code (an empty one, "zh_CN", "fr"), for texts that fall back to English.
    static QString shownLanguage(const QString &languageCode);

    // The lookup as a plain function value, for views that build their texts later.
    using Translator = std::function<QString(const QString &key, const QString &languageCode)>;
    static Translator translator();
};

// A lookup bound to one language code, for views that read many texts in one language.
class AppText {
public:
    explicit AppText(QString languageCode) : languageCode_(std::move(languageCode)) {}
    QString tr(const QString &key) const { return AppStrings::get(key, languageCode_); }
    const QString &languageCode() const { return languageCode_; }

private:
    QString languageCode_;
};

} // namespace vorlo
