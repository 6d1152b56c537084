/*
 * Supplies the identity, model and OS texts as futures. Both identity getters go through value(),
 * which answers from the slot's cache or its running look-up and otherwise starts lookUp(); that
 * asks the secure store, then the preferences, then makes a new text, and fills the cache before
 * it returns one. The slots are members, so a look-up can hold a reference to its slot across
 * waits while this object lives. reset() empties the stores first and the slots last.
 */
#include "app/core/network/xiaozhi_device_info.h"

#include "app/core/utils/co_future.h"
#include "platform/base/debug_log.h"
#include "platform/base/host_context.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <QSysInfo>
#include <QUuid>

namespace vorlo {

using platform::debugLog;

namespace {
void log(const QString &line) { debugLog(QStringLiteral("XiaozhiDeviceInfo: ") + line); }
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
} // namespace

XiaozhiDeviceInfo::XiaozhiDeviceInfo(std::shared_ptr<platform::SecureStore> secure,
                                     std::shared_ptr<platform::PreferencesStore> prefs, QObject *parent)
    : QObject(parent), secure_(std::move(secure)), prefs_(std::move(prefs))
{
    // The two empty values are cached and pending: nothing looked up yet and no look-up running.
    mac_ = Slot{kMacSecureKey, kMacPrefsKey, QStringLiteral("MAC"), {}, {}};
    clientId_ = Slot{kClientIdSecureKey, kClientIdPrefsKey, QStringLiteral("Client ID"), {}, {}};
}

QString XiaozhiDeviceInfo::macFromUuidText(const QString &uuidText)
{
    // For "abc" the digest starts 90 01 50 98 3c d2, so the result is "90:01:50:98:3c:d2".
    const QByteArray digest = QCryptographicHash::hash(uuidText.toUtf8(), QCryptographicHash::Md5);
    QStringList pairs;
    // The quint8 cast keeps bytes from 0x80 up from turning negative; width 2 with a '0' fill
    // keeps 0x01 as "01".
    for (int i = 0; i < 6; ++i)
        pairs.append(QStringLiteral("%1").arg(quint8(digest[i]), 2, 16, QLatin1Char('0')));
    return pairs.join(u':');
}

QFuture<QString> XiaozhiDeviceInfo::getDeviceMacAddress() { return value(mac_, true); }
QFuture<QString> XiaozhiDeviceInfo::getDeviceClientId() { return value(clientId_, false); }

QFuture<QString> XiaozhiDeviceInfo::value(Slot &slot, bool mac)
{
    if (slot.cached)
        return co::ready(*slot.cached);
    // Two callers at once share one look-up, so they cannot make two identities.
    if (slot.pending && !slot.pending->isFinished())
        return *slot.pending;
    // A finished look-up that left no cached value, such as one that ended in an exception, is not
    // shared: a new one starts here.
    QFuture<QString> f = lookUp(slot, mac);
    slot.pending = f;
    return f;
}

QFuture<QString> XiaozhiDeviceInfo::lookUp(Slot &slot, bool mac)
{
    // Tells "the store has no value" from "the store could not be asked"; only the first allows
    // the preferences copy to be written over it below.
    bool secureReadable = true;
    try {
        const std::optional<QString> stored = co_await co::on(secure_->read(slot.secureKey), this);
        if (stored && !stored->isEmpty()) {
            slot.cached = *stored;
            log(QStringLiteral("Using existing %1 from secure storage: ").arg(slot.label) + *stored);
            co_return *stored;
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("SecureStorage read failed: ") + platform::errorText(e));
        secureReadable = false;
    }
    std::optional<QString> copy;
    try {
        if (prefs_)
            copy = prefs_->getString(slot.prefsKey);
    } catch (const std::exception &e) {
        log(QStringLiteral("Preferences read failed: ") + platform::errorText(e));
    }
    if (copy && !copy->isEmpty()) {
        if (secureReadable) {
            // A failed write does not stop the caller: the copy is still returned, and the
            // preferences still hold it for a later run.
            try {
                co_await co::on(secure_->write(slot.secureKey, *copy), this);
            } catch (const std::exception &e) {
                log(QStringLiteral("SecureStorage write failed: ") + platform::errorText(e));
            }
            log(QStringLiteral("Migrated %1 to secure storage: ").arg(slot.label) + *copy);
        } else {
            // The secure copy may exist but cannot be read now: use the same identity, write nothing.
            log(QStringLiteral("Using %1 from preferences: ").arg(slot.label) + *copy);
        }
        slot.cached = *copy;
        co_return *copy;
    }
    const QString made = mac ? macFromUuidText(newUuid()) : newUuid();
    try {
        co_await co::on(secure_->write(slot.secureKey, made), this);
    } catch (const std::exception &e) {
        log(QStringLiteral("SecureStorage write failed: ") + platform::errorText(e));
    }
    // Written whatever became of the secure write, so that a later run can still find this
    // identity when that write failed.
    if (prefs_)
        prefs_->setString(slot.prefsKey, made);
    slot.cached = made;
    log(QStringLiteral("Generated new %1: ").arg(slot.label) + made + QStringLiteral(" (saved to secure storage)"));
    co_return made;
}

void XiaozhiDeviceInfo::setPlatformDescription(QString model, QString osVersion)
{
    model_ = std::move(model);
    osVersion_ = std::move(osVersion);
}

QFuture<QString> XiaozhiDeviceInfo::getDeviceModel()
{
    // A description that was set wins, even an empty one, because the test is on the optional and
    // not on the text.
    if (model_)
        return co::ready(*model_);
    if (platform::currentHostPlatform() == platform::HostPlatform::Ios)
        return co::ready(QStringLiteral("iPhone"));
    QFile dmi(QStringLiteral("/sys/class/dmi/id/product_name"));
    if (dmi.open(QIODevice::ReadOnly)) {
        // The kernel ends this text with a newline, hence trimmed(); a missing, unreadable or
        // blank file falls through to "Unknown".
        const QString name = QString::fromUtf8(dmi.readAll()).trimmed();
        if (!name.isEmpty())
            return co::ready(name);
    }
    return co::ready(QStringLiteral("Unknown"));
}

QFuture<QString> XiaozhiDeviceInfo::getOSVersion()
{
    if (osVersion_)
        return co::ready(*osVersion_);
    if (platform::currentHostPlatform() == platform::HostPlatform::Ios)
        return co::ready(QStringLiteral("iOS 17.0")); // the version our iOS stand-in reports
    const QString name = QSysInfo::prettyProductName();
    return co::ready(name.isEmpty() ? QStringLiteral("ios") : name);
}

QFuture<void> XiaozhiDeviceInfo::reset()
{
    for (const QString &key : {kMacSecureKey, kClientIdSecureKey}) {
        // Each key has its own try, so a failure on the first does not keep the second from being
        // removed.
        try {
            co_await co::on(secure_->remove(key), this);
        } catch (const std::exception &e) {
            log(QStringLiteral("SecureStorage delete failed: ") + platform::errorText(e));
        }
    }
    // lookUp() does not read the legacy key; it is only cleared away here.
    if (prefs_)
        for (const QString &key : {kLegacyDeviceIdKey, kMacPrefsKey, kClientIdPrefsKey})
            prefs_->remove(key);
    // Cleared after the waits above, so a getter called during them still answers with the old
    // cached text.
    mac_.cached.reset();
    mac_.pending.reset();
    clientId_.cached.reset();
    clientId_.pending.reset();
    log(QStringLiteral("Device info reset (including secure storage)"));
}

} // namespace vorlo
