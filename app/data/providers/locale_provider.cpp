/*
 * Holds the interface language code, seeded from the system locale and then overwritten by the
 * stored choice when one loads. Later changes go through setLocale, which updates the state before
 * it writes. With a null storage both the load and the write are skipped, and the language lives
 * in memory only.
 */
#include "app/data/providers/locale_provider.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/future_watch.h"

#include <QStringList>

#include <exception>

namespace vorlo {

LocaleNotifier::LocaleNotifier(std::shared_ptr<StorageService> storage, const QLocale &systemLocale)
    : StateNotifier(detectSystemLocale(systemLocale)), storage_(std::move(storage))
{
    loadFromStorage();
}

QString LocaleNotifier::detectSystemLocale(const QLocale &systemLocale)
{
    // The first of the user's preferred UI languages is what the system shows; QLocale maps
    // deprecated codes to their current form.
    const QStringList preferred = systemLocale.uiLanguages();
    // Only the first entry counts: "fr-FR" followed by "zh-CN" gives "en". An empty list falls
    // back to the locale itself.
    const QLocale locale = preferred.isEmpty() ? systemLocale : QLocale(preferred.first());
    return locale.language() == QLocale::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

void LocaleNotifier::loadFromStorage()
{
    if (!storage_)
        return;
    try {
        if (const std::optional<QString> stored = storage_->loadLocale())
            setState(*stored);
    } catch (const std::exception &e) {
        // Not initialised yet, or a value of another type: the system language stays.
        platform::debugLog(QStringLiteral("LocaleNotifier: could not load the stored language: ")
                           + platform::errorText(e));
    }
}

void LocaleNotifier::setLocale(const QString &languageCode)
{
    setState(languageCode);
    if (!storage_)
        return;
    // A throw from the save call is caught here, while a failure that arrives later through the
    // returned future is left to logFailure. Either way the new language stays in the state.
    try {
        platform::logFailure(storage_->saveLocale(languageCode),
                             QStringLiteral("LocaleNotifier: could not store the language"));
    } catch (const std::exception &e) {
        platform::debugLog(QStringLiteral("LocaleNotifier: could not store the language: ") + platform::errorText(e));
    }
}

const platform::Provider<QLocale> systemLocaleProvider("systemLocaleProvider",
                                                       [](platform::Ref &) { return QLocale::system(); });

const platform::StateNotifierProvider<LocaleNotifier> localeProvider("localeProvider", [](platform::Ref &ref) {
    return std::make_shared<LocaleNotifier>(ref.watch(storageServiceProvider), ref.read(systemLocaleProvider));
});

} // namespace vorlo
