/*
 * Switches Qt to the app's language: apply() sets the default QLocale, hands it to a widget tree
 * and keeps at most one installed QTranslator, which the object owns until the next change or its
 * own end. English runs without a translator.
 */
#include "app/data/localization/app_locale.h"

#include "platform/base/debug_log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QWidget>

namespace vorlo {

AppLocale::~AppLocale()
{
    if (translator_)
        QCoreApplication::removeTranslator(translator_.get());
}

QLocale AppLocale::localeFor(const QString &languageCode)
{
    if (languageCode == QLatin1String("zh"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

bool AppLocale::apply(const QString &languageCode, QWidget *root)
{
    const QLocale locale = localeFor(languageCode);
    const bool changed = languageCode != languageCode_;
    languageCode_ = languageCode;
    QLocale::setDefault(locale);
    if (root)
        root->setLocale(locale);
    // A second "zh" in a row keeps the texts already loaded, while a repeat after a failed load
    // finds translator_ empty and tries the file again.
    if (!changed && translator_)
        return true;
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (locale.language() == QLocale::English)
        return true; // Qt's own texts are English already
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        platform::debugLog(QStringLiteral("AppLocale: no Qt translations for ") + locale.name() + QStringLiteral(" in ")
                           + folder);
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // installTranslator takes no ownership, and the move leaves the object's address as it is, so
    // the installed pointer stays valid.
    translator_ = std::move(translator);
    return true;
}

} // namespace vorlo
