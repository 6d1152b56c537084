#pragma once
// The interface language: "en" or "zh". It follows the system language until the user picks
// one; the pick is kept in the preferences store under the device-wide key "locale".

#include "platform/kit/provider.h"

#include <QLocale>
#include <QString>

#include <memory>

namespace vorlo {

class StorageService;

class LocaleNotifier : public platform::StateNotifier<QString> {
public:
    // Starts from the system language, then takes the stored language when there is one.
    explicit LocaleNotifier(std::shared_ptr<StorageService> storage, const QLocale &systemLocale = QLocale::system());

    // The state changes at once; the code is then stored without waiting for the write.
    void setLocale(const QString &languageCode);

    // "zh" for every Chinese locale (any script or region), "en" for everything else.
    static QString detectSystemLocale(const QLocale &systemLocale);

private:
    void loadFromStorage();

    std::shared_ptr<StorageService> storage_;
};

// The system's preferred locale; tests override it to stand in for another system language.
extern const platform::Provider<QLocale> systemLocaleProvider;

// The language code of the interface; every view that shows keyed text watches it.
extern const platform::StateNotifierProvider<LocaleNotifier> localeProvider;

} // namespace vorlo
