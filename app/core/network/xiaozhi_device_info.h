#pragma once
// XiaozhiDeviceInfo: the voice device identity (a pseudo-MAC and a client id) and the "board"
// the activation request describes (device model, OS version).
//
// The identity lives in the secure store and, as a copy written when it is made, in the
// preferences. A secure value wins; a preferences value is moved into the secure store. When
// the secure store cannot be read, the preferences copy is used as it is; a new identity is
// made only when neither store has one, so an activated device is never silently replaced.

#include "platform/base/preferences_store.h"
#include "platform/kit/secure_store.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vorlo {

class XiaozhiDeviceInfo : public QObject {
    Q_OBJECT
public:
    static inline const QString kMacSecureKey = QStringLiteral("xiaozhi_mac_address_secure");
    static inline const QString kClientIdSecureKey = QStringLiteral("xiaozhi_client_id_secure");
    static inline const QString kMacPrefsKey = QStringLiteral("xiaozhi_mac_address_v4");
    static inline const QString kClientIdPrefsKey = QStringLiteral("xiaozhi_client_id_v4");
    static inline const QString kLegacyDeviceIdKey = QStringLiteral("xiaozhi_device_id_v4");

    // prefs may be null (the identity then lives in the secure store and memory only).
    XiaozhiDeviceInfo(std::shared_ptr<platform::SecureStore> secure, std::shared_ptr<platform::PreferencesStore> prefs,
                      QObject *parent = nullptr);

    QFuture<QString> getDeviceMacAddress();
    QFuture<QString> getDeviceClientId();
    QFuture<QString> getDeviceModel();
    QFuture<QString> getOSVersion();
    QFuture<void> reset();

    // Tests: describe the device instead of asking the platform.
    void setPlatformDescription(QString model, QString osVersion);

    // The pseudo-MAC of a UUID text: the first six bytes of its MD5, "xx:xx:xx:xx:xx:xx".
    static QString macFromUuidText(const QString &uuidText);

private:
    struct Slot {
        QString secureKey;
        QString prefsKey;
        QString label; // "MAC" or "Client ID"
        std::optional<QString> cached;
        std::optional<QFuture<QString>> pending;
    };
    QFuture<QString> value(Slot &slot, bool mac);
    QFuture<QString> lookUp(Slot &slot, bool mac);

    std::shared_ptr<platform::SecureStore> secure_;
    std::shared_ptr<platform::PreferencesStore> prefs_;
    Slot mac_;
    Slot clientId_;
    std::optional<QString> model_;
    std::optional<QString> osVersion_;
};

} // namespace vorlo
