// The keyring module: KeyringBackend on the freedesktop Secret Service, spoken over Qt DBus on the
// session bus the app has open anyway. Entries are the ones QtKeychain keeps (its schema's
// attributes: "server" the service, "user" the key, "type" plaintext), so either finds the other's.
// Through libsecret the same two token reads at start brought GIO, GObject, libgcrypt's ciphers
// and three threads of GLib into the process, some 3.5 MiB resident for as long as it runs.
#include "platform/kit/keyring_module.h"
#include "platform/kit/lazy_module.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>

#include <memory>
#include <utility>

namespace vorlo::platform {

namespace {

using Answer = KeyringBackend::Answer;
using Outcome = KeyringBackend::Outcome;
using Attributes = QMap<QString, QString>;

constexpr auto kService = "org.freedesktop.secrets";
constexpr auto kServicePath = "/org/freedesktop/secrets";
constexpr auto kServiceInterface = "org.freedesktop.Secret.Service";
constexpr auto kItemInterface = "org.freedesktop.Secret.Item";
constexpr auto kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr auto kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr auto kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

// The (oayays) of the Secret Service: a value as one session hands it over.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &arg, const Secret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Secret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

} // namespace

} // namespace vorlo::platform

Q_DECLARE_METATYPE(vorlo::platform::Secret)

namespace vorlo::platform {

namespace {

bool isNone(const QDBusObjectPath &path) { return path.path().isEmpty() || path.path() == QLatin1String("/"); }

QList<QDBusObjectPath> pathsOf(const QVariant &v) { return qdbus_cast<QList<QDBusObjectPath>>(v); }

// Waits for one prompt's Completed signal (an unlock, a deletion the daemon asks the user about).
class PromptWait final : public QObject {
    Q_OBJECT
public:
    using Then = std::function<void(bool dismissed)>;
    PromptWait(QDBusObjectPath prompt, Then then, QObject *parent)
        : QObject(parent), prompt_(std::move(prompt)), then_(std::move(then))
    {
        QDBusConnection::sessionBus().connect(QString::fromLatin1(kService), prompt_.path(),
                                              QString::fromLatin1(kPromptInterface), QStringLiteral("Completed"), this,
                                              SLOT(completed(bool, QDBusVariant)));
    }

public slots:
    void completed(bool dismissed, const QDBusVariant &)
    {
        QDBusConnection::sessionBus().disconnect(QString::fromLatin1(kService), prompt_.path(),
                                                 QString::fromLatin1(kPromptInterface), QStringLiteral("Completed"),
                                                 this, SLOT(completed(bool, QDBusVariant)));
        if (auto then = std::exchange(then_, nullptr))
            then(dismissed);
        deleteLater();
    }

private:
    QDBusObjectPath prompt_;
    Then then_;
};

class SecretServiceBackend final : public KeyringBackend {
public:
    SecretServiceBackend()
    {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<Attributes>();
    }

    void read(const QString &service, const QString &key, Done done) override
    {
        withSession(done, [this, service, key, done](const QDBusObjectPath &session) {
            search(service, key, done,
                   [this, session, done](const QList<QDBusObjectPath> &unlocked, const QList<QDBusObjectPath> &locked) {
                       if (unlocked.isEmpty() && locked.isEmpty())
                           return done(Answer{Outcome::NotFound, {}, {}});
                       auto value = [this, session, done](const QDBusObjectPath &item) {
                           call(message(item.path(), kItemInterface, "GetSecret", {QVariant::fromValue(session)}), done,
                                [done](const QDBusMessage &reply) {
                                    const auto s = qdbus_cast<Secret>(reply.arguments().value(0));
                                    done(Answer{Outcome::Done, QString::fromUtf8(s.value), {}});
                                });
                       };
                       if (!unlocked.isEmpty())
                           return value(unlocked.first());
                       unlockThen(locked.first(), done, value);
                   });
        });
    }

    void write(const QString &service, const QString &key, const QString &value, Done done) override
    {
        withSession(done, [this, service, key, value, done](const QDBusObjectPath &session) {
            const Attributes attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                        {QStringLiteral("server"), service},
                                        {QStringLiteral("user"), key},
                                        {QStringLiteral("type"), QStringLiteral("plaintext")}};
            QVariantMap properties;
            properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Label"),
                              QStringLiteral("%1 (%2)").arg(key, service));
            properties.insert(QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                              QVariant::fromValue(attributes));
            const Secret secret{session, {}, value.toUtf8(), QStringLiteral("text/plain")};
            const QDBusMessage create = message(kDefaultCollection, kCollectionInterface, "CreateItem",
                                                {properties, QVariant::fromValue(secret), true});
            // An item made through a prompt is named only in the prompt's result: the others are
            // then left as they are.
            auto created = [this, service, key, done](const QDBusMessage &reply) {
                const auto item = qdbus_cast<QDBusObjectPath>(reply.arguments().value(0));
                const auto prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().value(1));
                if (isNone(prompt) && !isNone(item))
                    return dropOthers(service, key, item, done);
                promptThen(prompt, done, [done] { done(Answer{Outcome::Done, {}, {}}); });
            };
            // A collection found locked is unlocked, and the item made then.
            callOr(create, done, created, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                   [this, create, done, created] {
                       unlockThen(
                           QDBusObjectPath(QString::fromLatin1(kDefaultCollection)), done,
                           [this, create, done, created](const QDBusObjectPath &) { call(create, done, created); });
                   });
        });
    }

    void remove(const QString &service, const QString &key, Done done) override
    {
        search(service, key, done,
               [this, done](const QList<QDBusObjectPath> &unlocked, const QList<QDBusObjectPath> &locked) {
                   deleteAll(unlocked + locked, done);
               });
    }

private:
    using Reply = std::function<void(const QDBusMessage &)>;

    static QDBusMessage message(const char *path, const char *interface, const char *method, const QVariantList &args)
    {
        return message(QString::fromLatin1(path), interface, method, args);
    }
    static QDBusMessage message(const QString &path, const char *interface, const char *method,
                                const QVariantList &args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                        QString::fromLatin1(interface), QString::fromLatin1(method));
        m.setArguments(args);
        return m;
    }

    // One asynchronous call; an error reply answers the job Unreachable with its name (never a
    // value: the daemon's texts carry none).
    void call(const QDBusMessage &m, const Done &done, Reply onReply) { callOr(m, done, std::move(onReply), {}, {}); }

    // As call, but the error named errorName runs orElse instead.
    void callOr(const QDBusMessage &m, const Done &done, Reply onReply, const QString &errorName,
                std::function<void()> orElse)
    {
        // Without a bus Qt hands back a call that never finishes: the job is answered now instead
        // of at the store's time limit.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return done(
                Answer{Outcome::Unreachable, {}, QStringLiteral("no session bus: ") + bus.lastError().message()});
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), context_.get());
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher,
            [done, onReply = std::move(onReply), errorName, orElse = std::move(orElse)](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    if (orElse && reply.errorName() == errorName)
                        return orElse();
                    return done(Answer{
                        Outcome::Unreachable, {}, reply.errorName() + QStringLiteral(": ") + reply.errorMessage()});
                }
                onReply(reply);
            });
    }

    // The plain session: the value crosses only the user's own session bus, to the daemon that
    // keeps it encrypted on disk. Opened once for the backend's life.
    void withSession(const Done &done, std::function<void(const QDBusObjectPath &)> then)
    {
        if (!isNone(session_))
            return then(session_);
        call(message(kServicePath, kServiceInterface, "OpenSession",
                     {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))}),
             done, [this, then = std::move(then)](const QDBusMessage &reply) {
                 session_ = qdbus_cast<QDBusObjectPath>(reply.arguments().value(1));
                 then(session_);
             });
    }

    void search(const QString &service, const QString &key, const Done &done,
                std::function<void(const QList<QDBusObjectPath> &, const QList<QDBusObjectPath> &)> then)
    {
        const Attributes attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
        call(message(kServicePath, kServiceInterface, "SearchItems", {QVariant::fromValue(attributes)}), done,
             [then = std::move(then)](const QDBusMessage &reply) {
                 then(pathsOf(reply.arguments().value(0)), pathsOf(reply.arguments().value(1)));
             });
    }

    // Unlocks an item or collection (asking the user through the daemon's prompt when it must).
    void unlockThen(const QDBusObjectPath &object, const Done &done, std::function<void(const QDBusObjectPath &)> then)
    {
        call(message(kServicePath, kServiceInterface, "Unlock", {QVariant::fromValue(QList<QDBusObjectPath>{object})}),
             done, [this, object, done, then = std::move(then)](const QDBusMessage &reply) {
                 const auto prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().value(1));
                 promptThen(prompt, done, [object, then] { then(object); });
             });
    }

    void promptThen(const QDBusObjectPath &prompt, const Done &done, std::function<void()> then)
    {
        if (isNone(prompt))
            return then();
        new PromptWait(
            prompt,
            [done, then = std::move(then)](bool dismissed) {
                if (dismissed)
                    return done(Answer{Outcome::Unreachable, {}, QStringLiteral("the keyring's prompt was dismissed")});
                then();
            },
            context_.get());
        call(message(prompt.path(), kPromptInterface, "Prompt", {QString()}), done, [](const QDBusMessage &) {});
    }

    // After a write, entries of the same server and user but other attributes (an older client's)
    // go, so that a read cannot find one of them instead.
    void dropOthers(const QString &service, const QString &key, const QDBusObjectPath &kept, const Done &done)
    {
        search(service, key, done,
               [this, kept, done](const QList<QDBusObjectPath> &unlocked, const QList<QDBusObjectPath> &locked) {
                   QList<QDBusObjectPath> others = unlocked + locked;
                   others.removeAll(kept);
                   deleteAll(others, done);
               });
    }

    void deleteAll(QList<QDBusObjectPath> items, const Done &done)
    {
        if (items.isEmpty())
            return done(Answer{Outcome::Done, {}, {}});
        const QDBusObjectPath item = items.takeFirst();
        call(message(item.path(), kItemInterface, "Delete", {}), done,
             [this, items = std::move(items), done](const QDBusMessage &reply) {
                 promptThen(qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)), done,
                            [this, items, done] { deleteAll(items, done); });
             });
    }

    QDBusObjectPath session_;
    // Replies and prompts that come after the backend is gone call nothing. Last member: it goes first.
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

class Keyring final : public KeyringModule {
public:
    std::unique_ptr<KeyringBackend> createBackend() override { return std::make_unique<SecretServiceBackend>(); }
};

} // namespace

} // namespace vorlo::platform

VORLO_MODULE_ENTRY(keyring, vorlo::platform::Keyring, vorlo::platform::kKeyringModuleAbi)

#include "secret_service_backend.moc"
