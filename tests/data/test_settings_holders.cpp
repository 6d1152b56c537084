// The setting holders and app flags: what each starts from (stored value, or its default when
// the stored value is absent, malformed or of another type), that a change shows at once and
// is stored, and that the chat API key lives in the secure store, never in the preferences or
// the debug log, with an older record's key moved there.

#include "app/data/models/ai_persona.h"
#include "app/data/models/api_settings.h"
#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/provider.h"
#include "platform/kit/secure_store.h"
#include "support/standin_chat.h"
#include "support/standin_server.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using platform::MemorySecureStore;
using platform::PreferencesStore;
using platform::ProviderContainer;

// A test column or QFETCH of type ThemeMode goes through QMetaType, which needs this registration.
// The macro specialises a template of Qt's, so it must stand at global scope, before the anonymous
// namespace, and name the enum with its full path.
Q_DECLARE_METATYPE(vorlo::ThemeMode)
Q_DECLARE_METATYPE(vorlo::AIPersona)

namespace {

// The account every Fixture sets. The tests spell the per-user keys out as "u1_...", so a change
// here has to be made in those literals too.
const QString kUser = QStringLiteral("u1");
// A text distinctive enough that a search for it in stored values and log lines cannot match
// anything else by chance.
const QString kSecret = QStringLiteral("sk-user-9f8e7d");

// One test's device: a preferences file in its own folder, a secure store in memory and a log
// capture. The folder is declared first so that it is removed last, after the fixture's hold on
// the store is gone. The capture exists before the constructor's body runs, so lines logged while
// the storage starts are caught as well.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<StorageService> storage;
    // Shared by the containers made from one fixture: a key written through the first container is
    // there for the second, as it would be on the next launch.
    std::shared_ptr<MemorySecureStore> secure = std::make_shared<MemorySecureStore>();
    platform::DebugLogCapture log;

    // Opens the store, waits for init and then sets the account, so that the first read of a
    // holder already finds the keys of u1. A failed wait ends the program, because a QVERIFY would
    // leave only the constructor and the test would go on with a half-made fixture.
    Fixture()
    {
        storage = std::make_shared<StorageService>(
            std::shared_ptr<PreferencesStore>(PreferencesStore::open(dir.filePath(QStringLiteral("prefs.sqlite")))));
        if (!vorlo::testing::waitForFinished(storage->init()))
            qFatal("StorageService::init did not finish");
        storage->setUserId(kUser);
    }
    PreferencesStore &store() { return *storage->store(); }
    // Makes a new set of holders over the same two stores. Two calls stand for two launches: what
    // lives only in a holder is gone in the second container, and what was stored is read again.
    ProviderContainer container()
    {
        return ProviderContainer({storageServiceProvider.overrideWithValue(storage),
                                  platform::secureStoreProvider.overrideWithValue(secure)});
    }
    // Stores a value of the type the QVariant holds; an invalid QVariant stores nothing.
    void put(const QString &key, const QVariant &v)
    {
        // The type of the QVariant chooses the type of the row, which is what the wrong-type rows
        // of the data functions rely on. A whole number must be a qint64 to land in the LongLong
        // case; a plain int would fall through to the default and store nothing.
        switch (v.typeId()) {
        case QMetaType::QString:
            store().setString(key, v.toString());
            break;
        case QMetaType::LongLong:
            store().setInt(key, v.toLongLong());
            break;
        case QMetaType::Double:
            store().setDouble(key, v.toDouble());
            break;
        case QMetaType::Bool:
            store().setBool(key, v.toBool());
            break;
        default:
            break;
        }
    }
    // An absent record gives an empty text, so a comparison with the expected JSON fails instead
    // of throwing on an empty optional.
    QString recordText() { return store().getString(kUser + QStringLiteral("_api_settings")).value_or(QString()); }
    // No stored value and no log line may hold the secret.
    void verifyNoKeyOutsideTheSecureStore(const QString &key)
    {
        for (const QString &k : store().keys()) {
            // Only text rows are searched, since a number or a flag cannot contain the key's text.
            // The row's key, not its value, is the failure message.
            if (store().typeOf(k) == PreferencesStore::Type::String)
                QVERIFY2(!store().getString(k)->contains(key), qPrintable(k));
        }
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(key), qPrintable(line));
    }
};

// Waits until the holder's first read of the secure store has ended, whatever it found. On a
// timeout the QVERIFY returns from here and the caller continues, so the comparisons after the
// call may fail as well.
template <class N>
void waitForKey(const std::shared_ptr<N> &notifier)
{
    QVERIFY(vorlo::testing::waitForFinished(notifier->keyLoaded()));
}

// A secure store whose reads stay pending until the test answers or drops them.
class PendingSecureStore : public platform::SecureStore {
public:
    // The reads in the order they were asked for; the position is what answer() takes. They are
    // held by pointer so that a test can also destroy a promise that has not been answered, which
    // cancels its future.
    std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> reads;
    QFuture<std::optional<QString>> read(const QString &) override
    {
        // The promise is started but given no result, so the caller's future stays unfinished
        // until answer() is called. The name asked for is ignored: reads can be told apart only by
        // their order.
        auto p = std::make_shared<QPromise<std::optional<QString>>>();
        p->start();
        reads.push_back(p);
        return p->future();
    }
    // The values handed to write(), in order, without their names. A test can thus see that a key
    // was never written, even for a moment, and not just that it is absent at the end.
    QStringList written;
    QFuture<void> write(const QString &, const QString &value) override
    {
        written << value;
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> remove(const QString &) override { return QtFuture::makeReadyFuture(); }
    // Claims to be lasting, so that a key in an older record may be moved here.
    // olderRecordIsMigrated shows the other case, where the record is kept.
    bool isPersistent() const override { return true; }
    // Ends read number i; nullopt stands for no key stored under that name. The result has to be
    // added before finish(), since a finished future takes no more results. An index that has not
    // been read yet makes at() throw.
    void answer(size_t i, const std::optional<QString> &v)
    {
        reads.at(i)->addResult(v);
        reads.at(i)->finish();
    }
};

// An invalid QVariant, for which Fixture::put stores nothing: the "absent" row of a table.
QVariant none() { return QVariant(); }
QVariant text(const char *s) { return QVariant(QString::fromUtf8(s)); }
// Takes a qint64 so that the QVariant holds a LongLong, the only whole-number type Fixture::put
// stores.
QVariant integer(qint64 v) { return QVariant(v); }

} // namespace

class TestSettingsHolders : public QObject {
    Q_OBJECT

private slots:
    // The class name is used twice in the test: it chooses the holder to build, and it is the
    // start of the log line the failed write must leave.
    void saveToClosedStoreIsReported_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::newRow("theme") << "ThemeModeNotifier";
        QTest::newRow("vibration") << "VibrationIntensityNotifier";
        QTest::newRow("landscape") << "AutoLandscapeFocusNotifier";
        QTest::newRow("morning report") << "MorningReportEnabledNotifier";
    }
    // A store that was never opened: the change shows, and the failed write is reported.
    void saveToClosedStoreIsReported()
    {
        QFETCH(QString, holder);
        // The service gets a null store and init() is never called, so a write cannot succeed. The
        // holders are built directly, without a container, as nothing but this service matters to
        // them here.
        auto storage = std::make_shared<StorageService>(std::shared_ptr<PreferencesStore>());
        platform::DebugLogCapture log;
        if (holder == "ThemeModeNotifier") {
            ThemeModeNotifier n(storage);
            n.setThemeMode(ThemeMode::Dark);
            QCOMPARE(n.state(), ThemeMode::Dark);
        } else if (holder == "VibrationIntensityNotifier") {
            VibrationIntensityNotifier n(storage);
            n.setIntensity(0.25);
            QCOMPARE(n.state(), 0.25);
        } else if (holder == "AutoLandscapeFocusNotifier") {
            AutoLandscapeFocusNotifier n(storage);
            n.setEnabled(false);
            QCOMPARE(n.state(), false);
        } else {
            // With nothing to load the flag starts as false, so one toggle gives true.
            MorningReportEnabledNotifier n(storage);
            n.toggle();
            QCOMPARE(n.state(), true);
        }
        // The check is repeated while events are processed, so that a failure reported by a later
        // event still counts.
        QTRY_VERIFY2(log.contains(holder + ": could not store the value: "), qPrintable(log.lines().join('\n')));
    }

    // Sets the flags in one container and reads them from a second one over the same storage. The
    // second starts from the defaults again, which shows that these flags belong to a run of the
    // app and not to the stored settings.
    void flagsStartFromDefaults()
    {
        Fixture f;
        {
            ProviderContainer c = f.container();
            QCOMPARE(c.read(activeTaskIdProvider), std::optional<QString>());
            QCOMPARE(c.read(isBusyUIProvider), false);
            QCOMPARE(c.read(isRecordingProvider), false);
            QCOMPARE(c.read(mainTabIndexProvider), 0);
            QCOMPARE(c.read(debugLogEnabledProvider), false);
            c.set(activeTaskIdProvider, std::optional<QString>(QStringLiteral("t1")));
            c.set(isBusyUIProvider, true);
            c.set(mainTabIndexProvider, 2);
            QCOMPARE(c.read(activeTaskIdProvider), std::optional<QString>(QStringLiteral("t1")));
            QCOMPARE(c.read(isBusyUIProvider), true);
            QCOMPARE(c.read(mainTabIndexProvider), 2);
        }
        ProviderContainer next = f.container(); // the next launch
        QCOMPARE(next.read(activeTaskIdProvider), std::optional<QString>());
        QCOMPARE(next.read(isBusyUIProvider), false);
        QCOMPARE(f.store().keys().filter(QStringLiteral("busy")).size(), 0);
    }

    // The stored number is the position in the enum, 0 for system and 2 for dark. A number outside
    // the range falls back to light, the same as no value; the text "2" and the double 2.0 are not
    // converted to a number but count as unusable.
    void themeMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<ThemeMode>("expected");
        QTest::newRow("absent: light, not system") << none() << ThemeMode::Light;
        QTest::newRow("0 system") << integer(0) << ThemeMode::System;
        QTest::newRow("2 dark") << integer(2) << ThemeMode::Dark;
        QTest::newRow("3 out of range") << integer(3) << ThemeMode::Light;
        QTest::newRow("-1 out of range") << integer(-1) << ThemeMode::Light;
        QTest::newRow("text") << text("2") << ThemeMode::Light;
        QTest::newRow("double") << QVariant(2.0) << ThemeMode::Light;
    }
    void themeMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(ThemeMode, expected);
        Fixture f;
        f.put(QStringLiteral("theme_mode"), stored);
        ProviderContainer c = f.container();
        QCOMPARE(int(c.read(themeModeProvider)), int(expected));
        // The change is made after every kind of starting value. Where the row held the text "2"
        // or the double 2.0, the save must also turn it into a whole number, which the getInt
        // below checks.
        c.notifier(themeModeProvider)->setThemeMode(ThemeMode::Dark);
        QCOMPARE(int(c.read(themeModeProvider)), int(ThemeMode::Dark));
        QCOMPARE(f.store().getInt(QStringLiteral("theme_mode")), std::optional<qint64>(2));
    }

    // A stored 0.0 is a real choice, vibration off, and must not be mistaken for a missing value,
    // which gives 1.0. The flag false is not read as 0 either.
    void vibrationIntensity_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("expected");
        QTest::newRow("absent") << none() << 1.0;
        QTest::newRow("stored") << QVariant(0.3) << 0.3;
        QTest::newRow("zero") << QVariant(0.0) << 0.0;
        QTest::newRow("text") << text("0.5") << 1.0;
        QTest::newRow("bool") << QVariant(false) << 1.0;
    }
    void vibrationIntensity()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, expected);
        Fixture f;
        f.put(QStringLiteral("vibration_intensity"), stored);
        ProviderContainer c = f.container();
        QCOMPARE(c.read(vibrationIntensityProvider), expected);
        // Zero is stored as a double like any other intensity, so the next launch reads 0.0 and
        // not the default 1.0.
        c.notifier(vibrationIntensityProvider)->setIntensity(0);
        QCOMPARE(c.read(vibrationIntensityProvider), 0.0);
        QCOMPARE(f.store().getDouble(QStringLiteral("vibration_intensity")), std::optional<double>(0.0));
        c.notifier(vibrationIntensityProvider)->setIntensity(1.7); // not limited here
        QCOMPARE(f.store().getDouble(QStringLiteral("vibration_intensity")), std::optional<double>(1.7));
    }

    // The default is true, so the bad rows use "false" and 0: a reader that converted them would
    // give false and fail the test.
    void autoLandscapeFocus_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << none() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("text") << text("false") << true;
        QTest::newRow("int") << integer(0) << true;
    }
    void autoLandscapeFocus()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        Fixture f;
        f.put(QStringLiteral("auto_landscape_focus"), stored);
        ProviderContainer c = f.container();
        QCOMPARE(c.read(autoLandscapeFocusProvider), expected);
        // The opposite of the starting value is set, so the check cannot pass merely on what was
        // already there.
        c.notifier(autoLandscapeFocusProvider)->setEnabled(!expected);
        QCOMPARE(c.read(autoLandscapeFocusProvider), !expected);
        QCOMPARE(f.store().getBool(QStringLiteral("auto_landscape_focus")), std::optional<bool>(!expected));
    }

    // The flag belongs to an account. A true under u2's key, or under the name without any
    // account, must leave u1 at the default false.
    void morningReport_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << "u1_morning_report_enabled" << none() << false;
        QTest::newRow("this user's") << "u1_morning_report_enabled" << QVariant(true) << true;
        QTest::newRow("another user's") << "u2_morning_report_enabled" << QVariant(true) << false;
        QTest::newRow("device-wide key is not it") << "morning_report_enabled" << QVariant(true) << false;
        QTest::newRow("text") << "u1_morning_report_enabled" << text("true") << false;
    }
    void morningReport()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        Fixture f;
        f.put(key, stored);
        ProviderContainer c = f.container();
        QCOMPARE(c.read(morningReportEnabledProvider), expected);
        // The first toggle writes under u1's key even where the row stored another one. For
        // "another user's" the value goes from false to true, and u1_morning_report_enabled
        // appears. The second toggle writes the starting value back explicitly instead of removing
        // the row.
        c.notifier(morningReportEnabledProvider)->toggle();
        QCOMPARE(c.read(morningReportEnabledProvider), !expected);
        QCOMPARE(f.store().getBool(QStringLiteral("u1_morning_report_enabled")), std::optional<bool>(!expected));
        c.notifier(morningReportEnabledProvider)->toggle();
        QCOMPARE(f.store().getBool(QStringLiteral("u1_morning_report_enabled")), std::optional<bool>(expected));
    }

    // The stored text must match a known name exactly: "Relaxed" with a capital and the unknown
    // "fast" both end as Balanced, and so does a number.
    void persona_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AIPersona>("expected");
        QTest::newRow("absent") << none() << AIPersona::Balanced;
        QTest::newRow("relaxed") << text("relaxed") << AIPersona::Relaxed;
        QTest::newRow("rushed") << text("rushed") << AIPersona::Rushed;
        QTest::newRow("Relaxed: case counts") << text("Relaxed") << AIPersona::Balanced;
        QTest::newRow("fast: unknown") << text("fast") << AIPersona::Balanced;
        QTest::newRow("int") << integer(2) << AIPersona::Balanced;
    }
    void persona()
    {
        QFETCH(QVariant, stored);
        QFETCH(AIPersona, expected);
        Fixture f;
        f.put(QStringLiteral("u1_ai_persona"), stored);
        ProviderContainer c = f.container();
        QCOMPARE(toStorageString(c.read(aiPersonaProvider)), toStorageString(expected));
        c.notifier(aiPersonaProvider)->setPersona(AIPersona::Rushed);
        QCOMPARE(toStorageString(c.read(aiPersonaProvider)), QStringLiteral("rushed"));
        QCOMPARE(f.store().getString(QStringLiteral("u1_ai_persona")),
                 std::optional<QString>(QStringLiteral("rushed")));
    }

    // Loading from a service that was never initialised throws; each holder has to catch that and
    // begin with its default. A container read that threw here would keep the app from showing
    // anything.
    void holdersKeepDefaultsWithoutAnOpenStore()
    {
        auto closed = std::make_shared<StorageService>(std::shared_ptr<PreferencesStore>()); // never initialised
        ProviderContainer c({storageServiceProvider.overrideWithValue(closed),
                             platform::secureStoreProvider.overrideWithValue(std::make_shared<MemorySecureStore>())});
        QCOMPARE(int(c.read(themeModeProvider)), int(ThemeMode::Light));
        QCOMPARE(c.read(vibrationIntensityProvider), 1.0);
        QCOMPARE(c.read(autoLandscapeFocusProvider), true);
        QCOMPARE(c.read(morningReportEnabledProvider), false);
        QCOMPARE(toStorageString(c.read(aiPersonaProvider)), QStringLiteral("balanced"));
        QCOMPARE(c.read(apiSettingsProvider), ApiSettings::defaults());
        c.notifier(themeModeProvider)->setThemeMode(ThemeMode::Dark); // in memory only
        QCOMPARE(int(c.read(themeModeProvider)), int(ThemeMode::Dark));
        // The record cannot be stored, yet the holder must show the new settings, key included,
        // for the rest of the run.
        c.notifier(apiSettingsProvider)->update(ApiSettings(kSecret, QStringLiteral("http://x"), QStringLiteral("m")));
        QCOMPARE(c.read(apiSettingsProvider).apiKey(), kSecret);
    }

    // ---- API settings ----------------------------------------------------------------

    void apiSettingsFromStoredRecord_data()
    {
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<bool>("readable");
        QTest::newRow("absent") << none() << false;
        QTest::newRow("empty text") << text("") << false;
        // NOLINTBEGIN(modernize-raw-string-literal): moc takes the "//" in a raw string for a comment
        QTest::newRow("current form") << text(
            "{\"baseUrl\": \"http://h/openai/v1/chat/completions\", \"model\": \"m2\"}")
                                      << true;
        QTest::newRow("lacks model") << text("{\"baseUrl\": \"http://h/openai/v1/chat/completions\"}") << false;
        QTest::newRow("empty object") << text("{}") << false;
        QTest::newRow("model a number") << text("{\"baseUrl\": \"http://h/openai/v1/chat/completions\", \"model\": 3}")
                                        << false;
        QTest::newRow("a list") << text("[\"http://h\", \"m2\"]") << false;
        QTest::newRow("not JSON") << text("{\"baseUrl\": \"http://h") << false;
        // NOLINTEND(modernize-raw-string-literal)
        QTest::newRow("not text") << integer(5) << false;
    }
    void apiSettingsFromStoredRecord()
    {
        QFETCH(QVariant, record);
        QFETCH(bool, readable);
        Fixture f;
        f.put(QStringLiteral("u1_api_settings"), record);
        // A key is waiting in the secure store in every row, so that the rows with an unreadable
        // record prove it is left unused.
        f.secure->write(QStringLiteral("u1_api_key"), kSecret);
        ProviderContainer c = f.container();
        const ApiSettings defaults = ApiSettings::defaults();
        // The endpoint and model are known from the first read, before the secure store has
        // answered. Only the key may still change, so it is compared after the wait.
        const ApiSettings first = c.read(apiSettingsProvider);
        QCOMPARE(first.baseUrl(),
                 readable ? QStringLiteral("http://h/openai/v1/chat/completions") : defaults.baseUrl());
        QCOMPARE(first.model(), readable ? QStringLiteral("m2") : defaults.model());
        waitForKey(c.notifier(apiSettingsProvider));
        // The stored key goes with a readable record only: otherwise it would reach the default endpoint.
        QCOMPARE(c.read(apiSettingsProvider).apiKey(), readable ? kSecret : defaults.apiKey());
        QCOMPARE(c.read(apiSettingsProvider).model(), first.model());
        // An error is logged only for a record that is there and not empty. An absent one has an
        // invalid QVariant and "empty text" is cut out by the last condition, so both are silent;
        // "{}" and the number 5 are reported.
        const bool broken = record.isValid() && !readable
            && !(record.typeId() == QMetaType::QString && record.toString().isEmpty());
        QCOMPARE(f.log.contains(QStringLiteral("Error loading API settings: ")), broken);
        f.verifyNoKeyOutsideTheSecureStore(kSecret);
    }

    // The build's default key goes with the build's default endpoint only.
    void keyForEachEndpoint_data()
    {
        QTest::addColumn<QString>("endpoint"); // "", "default" or a URL of the user's
        QTest::addColumn<bool>("keyStored");
        QTest::addColumn<bool>("answered");    // whether the secure store has answered yet
        QTest::addColumn<QString>("expected"); // "default", "stored" or "none"
        const QString user = QStringLiteral("http://user.example/v1/chat/completions");
        QTest::newRow("no record") << QString() << false << true << "default";
        QTest::newRow("default endpoint, no stored key") << "default" << false << true << "default";
        QTest::newRow("default endpoint, stored key") << "default" << true << true << "stored";
        QTest::newRow("user endpoint, no stored key") << user << false << true << "none";
        QTest::newRow("user endpoint, stored key") << user << true << true << "stored";
        QTest::newRow("user endpoint, before the answer") << user << true << false << "none";
    }
    void keyForEachEndpoint()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, keyStored);
        QFETCH(bool, answered);
        QFETCH(QString, expected);
        // A build with a real default key (this one may have the placeholder).
        qputenv("VORLO_CHAT_KEY", "sk-build-default-7a6b");
        // Runs on every way out of the test, a failed comparison included, so the made-up default
        // key does not reach the tests that follow.
        const auto restore = qScopeGuard([] { qunsetenv("VORLO_CHAT_KEY"); });
        Fixture f;
        const ApiSettings defaults = ApiSettings::defaults();
        if (!endpoint.isEmpty()) {
            // The word "default" stands for the build's own endpoint, which is looked up here so
            // that the table need not repeat its address. An empty endpoint stores no record at
            // all.
            const QString url = endpoint == QLatin1String("default") ? defaults.baseUrl() : endpoint;
            f.store().setString(QStringLiteral("u1_api_settings"),
                                QString::fromStdString(Json{{"baseUrl", url.toStdString()}, {"model", "m"}}.dump()));
        }
        auto pending = std::make_shared<PendingSecureStore>();
        ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                             platform::secureStoreProvider.overrideWithValue(pending)});
        c.read(apiSettingsProvider);
        // Where the holder has started no read there is nothing to answer, and at(0) would throw.
        // The key is then compared as it stands.
        if (answered && !pending->reads.empty()) {
            pending->answer(0, keyStored ? std::optional<QString>(kSecret) : std::nullopt);
            waitForKey(c.notifier(apiSettingsProvider));
        }
        const QString key = c.read(apiSettingsProvider).apiKey();
        // Turns the table's word into the key itself. The placeholder text is what a holder shows
        // when it has no usable key.
        const QString want = expected == QLatin1String("default") ? defaults.apiKey()
            : expected == QLatin1String("stored")                 ? kSecret
                                                                  : QStringLiteral("YOUR_API_KEY_HERE");
        QCOMPARE(key, want);
        if (!endpoint.isEmpty() && endpoint != QLatin1String("default"))
            QVERIFY(!c.read(apiSettingsProvider).pairsDefaultKeyWithOtherEndpoint());
    }

    // A request made before the secure store answers waits for the user's key and sends it.
    void requestBeforeTheKeyWaitsForIt()
    {
        vorlo::testing::StandInServer server;
        QVERIFY(server.listen());
        vorlo::testing::ChatCompletionsStandIn chat(server);
        chat.setPlanner(true);
        Fixture f;
        f.store().setString(QStringLiteral("u1_api_settings"),
                            QString::fromStdString(Json{{"baseUrl", chat.url().toStdString()}, {"model", "m"}}.dump()));
        auto pending = std::make_shared<PendingSecureStore>();
        ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                             platform::secureStoreProvider.overrideWithValue(pending)});
        const std::shared_ptr<AIService> ai = c.read(aiServiceProvider);
        QFuture<AIEstimateResult> estimate = ai->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        // Gives a request that did not wait the chance to go out; without this the count of 0
        // below would prove little.
        QCoreApplication::processEvents();
        QCOMPARE(chat.requests().size(), 0);
        pending->answer(0, kSecret);
        QVERIFY(vorlo::testing::waitForFinished(estimate));
        // A cancelled or failed estimate also counts as finished. One result shows that the
        // request really succeeded.
        QCOMPARE(estimate.resultCount(), 1);
        QCOMPARE(chat.requests().size(), 1);
        QCOMPARE(chat.requests().at(0).header("authorization"), "Bearer " + kSecret.toUtf8());
    }

    // With neither a record nor a key, the settings must equal the defaults in every part. The
    // model's name is spelled out as well, so a changed default is noticed here.
    void apiSettingsWithoutAnyStoredKeyUseTheBuildDefault()
    {
        Fixture f;
        ProviderContainer c = f.container();
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider), ApiSettings::defaults());
        QCOMPARE(c.read(apiSettingsProvider).model(), QStringLiteral("LongCat-Flash-Chat"));
    }

    void updateKeepsTheKeyInTheSecureStore()
    {
        Fixture f;
        ProviderContainer c = f.container();
        // Declared before the listener that refers to it, so it outlives the handle. The test asks
        // for at least one call, not for an exact number.
        int changes = 0;
        auto handle = c.listen(apiSettingsProvider, [&] { ++changes; });
        const ApiSettings chosen(kSecret, QStringLiteral("http://h/v1/chat/completions"), QStringLiteral("m3"));
        c.notifier(apiSettingsProvider)->update(chosen);
        QCOMPARE(c.read(apiSettingsProvider), chosen); // at once
        QVERIFY(changes >= 1);
        // The whole text is compared, so a key member, or any other addition to the record, would
        // fail here.
        QCOMPARE(f.recordText(), QStringLiteral("{\"baseUrl\":\"http://h/v1/chat/completions\",\"model\":\"m3\"}"));
        QCOMPARE(f.secure->values().at(QStringLiteral("u1_api_key")), kSecret);
        f.verifyNoKeyOutsideTheSecureStore(kSecret);

        // The next launch reads it back.
        ProviderContainer next = f.container();
        waitForKey(next.notifier(apiSettingsProvider));
        QCOMPARE(next.read(apiSettingsProvider), chosen);

        // Going back to the build's default key leaves no copy of a key behind.
        next.notifier(apiSettingsProvider)->update(chosen.copyWith({.apiKey = ApiSettings::defaults().apiKey()}));
        QCOMPARE(f.secure->values().count(QStringLiteral("u1_api_key")), size_t(0));
    }

    // The first user's record and key stay stored while the account changes. The account is set
    // before the second container is made, because a holder picks its keys when it loads.
    void keysArePerUser()
    {
        Fixture f;
        {
            ProviderContainer c = f.container();
            c.notifier(apiSettingsProvider)
                ->update(ApiSettings(kSecret, QStringLiteral("http://h"), QStringLiteral("m")));
        }
        f.storage->setUserId(QStringLiteral("u2"));
        ProviderContainer c = f.container();
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider), ApiSettings::defaults());
        QCOMPARE(f.secure->values().count(QStringLiteral("u2_api_key")), size_t(0));
    }

    // The update comes right after the holder is made, before its read of "sk-older" has been
    // waited for. The older key must not replace the one just chosen when that read ends.
    void lateKeyReadDoesNotUndoAnUpdate()
    {
        Fixture f;
        f.secure->write(QStringLiteral("u1_api_key"), QStringLiteral("sk-older"));
        ProviderContainer c = f.container();
        auto notifier = c.notifier(apiSettingsProvider);
        const ApiSettings chosen(kSecret, QStringLiteral("http://h"), QStringLiteral("m"));
        notifier->update(chosen);
        waitForKey(notifier);
        QCOMPARE(c.read(apiSettingsProvider), chosen);
    }

    void keyArrivingLaterFillsInOrYieldsToAnUpdate()
    {
        Fixture f;
        f.store().setString(QStringLiteral("u1_api_settings"),
                            QStringLiteral("{\"baseUrl\":\"http://h\",\"model\":\"m\"}"));
        auto pending = std::make_shared<PendingSecureStore>();
        ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                             platform::secureStoreProvider.overrideWithValue(pending)});
        // Until the read ends the user's endpoint has no key: never the build's default one.
        QCOMPARE(c.read(apiSettingsProvider).apiKey(), QStringLiteral("YOUR_API_KEY_HERE"));
        pending->answer(0, kSecret);
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider).apiKey(), kSecret);

        // The next use of the provider makes a new holder, whose read is the second in the list.
        // It is answered after the update, with a key that is out of date by then, and must be
        // dropped.
        c.invalidate(apiSettingsProvider); // e.g. an account change: a new holder reads again
        const ApiSettings chosen(QStringLiteral("sk-typed-now"), QStringLiteral("http://h"), QStringLiteral("m"));
        c.notifier(apiSettingsProvider)->update(chosen);
        pending->answer(1, QStringLiteral("sk-stale"));
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider), chosen);
    }

    // An update made while an older record's key is being read wins over the migration.
    void updateDuringMigrationKeepsTheNewKey()
    {
        Fixture f;
        // An older record that still carries its key. The holder shows that key at once, without
        // waiting for the secure store.
        f.store().setString(QStringLiteral("u1_api_settings"),
                            QStringLiteral("{\"apiKey\":\"sk-legacy-2\",\"baseUrl\":\"http://h\",\"model\":\"m\"}"));
        auto pending = std::make_shared<PendingSecureStore>();
        ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                             platform::secureStoreProvider.overrideWithValue(pending)});
        QCOMPARE(c.read(apiSettingsProvider).apiKey(), QStringLiteral("sk-legacy-2"));
        const ApiSettings chosen(QStringLiteral("sk-typed-now"), QStringLiteral("http://h"), QStringLiteral("m"));
        c.notifier(apiSettingsProvider)->update(chosen);
        // The answer "nothing stored" is the one that would normally start the move of the old
        // key. Because of the update it must not: the new key is the only value ever written.
        pending->answer(0, std::nullopt);
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider), chosen);
        QCOMPARE(pending->written, (QStringList{QStringLiteral("sk-typed-now")}));
        QVERIFY(!f.recordText().contains(QStringLiteral("sk-")));
    }

    // A holder disposed while its key read is out is never called back, even when the read's
    // promise is dropped afterwards.
    void disposedHolderIgnoresItsRead()
    {
        Fixture f;
        f.store().setString(QStringLiteral("u1_api_settings"),
                            QStringLiteral("{\"baseUrl\":\"http://h\",\"model\":\"m\"}"));
        auto pending = std::make_shared<PendingSecureStore>();
        {
            // The container lives in its own block, so the holder is gone before the read is
            // answered. The secure store outlives it through the test's own pointer.
            ProviderContainer c({storageServiceProvider.overrideWithValue(f.storage),
                                 platform::secureStoreProvider.overrideWithValue(pending)});
            c.read(apiSettingsProvider);
            c.invalidate(apiSettingsProvider);
            QCoreApplication::processEvents();
        }
        pending->answer(0, kSecret);
        // Drops the promises themselves, after which the events are run once more. Nothing is
        // compared here: the test passes when no late callback reaches the deleted holder.
        pending->reads.clear();
        QCoreApplication::processEvents();
        // Objects given to deleteLater are not removed by processEvents outside a running event
        // loop, so they are flushed here, within the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A record from before the key moved: {"apiKey", "baseUrl", "model"}.
    void olderRecordIsMigrated_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::addColumn<bool>("writesFail");
        QTest::addColumn<QString>("alreadyMoved"); // a key already in the secure store
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<bool>("recordRewritten");
        QTest::newRow("keyring") << true << false << QString() << "sk-legacy-1" << true;
        QTest::newRow("memory only: record kept") << false << false << QString() << "sk-legacy-1" << false;
        QTest::newRow("secure write fails: record kept") << true << true << QString() << "sk-legacy-1" << false;
        QTest::newRow("moved before, rewrite lost") << true << false << "sk-newer"
                                                    << "sk-newer" << true;
    }
    void olderRecordIsMigrated()
    {
        QFETCH(bool, persistent);
        QFETCH(bool, writesFail);
        QFETCH(QString, alreadyMoved);
        QFETCH(QString, expectedKey);
        QFETCH(bool, recordRewritten);
        Fixture f;
        const QString legacy = QStringLiteral(
            "{\"apiKey\":\"sk-legacy-1\",\"baseUrl\":\"http://h/v1/chat/completions\",\"model\":\"m4\"}");
        f.store().setString(QStringLiteral("u1_api_settings"), legacy);
        if (!alreadyMoved.isEmpty())
            f.secure->write(QStringLiteral("u1_api_key"), alreadyMoved);
        // These switches come after the key is put in place above; with failing writes set first,
        // that key would never be stored.
        f.secure->setPersistent(persistent);
        f.secure->setFailWrites(writesFail);

        ProviderContainer c = f.container();
        QCOMPARE(c.read(apiSettingsProvider).baseUrl(), QStringLiteral("http://h/v1/chat/completions"));
        waitForKey(c.notifier(apiSettingsProvider));
        const ApiSettings s = c.read(apiSettingsProvider);
        QCOMPARE(s.apiKey(), expectedKey);
        QCOMPARE(s.model(), QStringLiteral("m4"));
        if (recordRewritten) {
            QCOMPARE(f.recordText(), QStringLiteral("{\"baseUrl\":\"http://h/v1/chat/completions\",\"model\":\"m4\"}"));
            QCOMPARE(f.secure->values().at(QStringLiteral("u1_api_key")), expectedKey);
            f.verifyNoKeyOutsideTheSecureStore(QStringLiteral("sk-legacy-1"));
        } else {
            QCOMPARE(f.recordText(), legacy); // the only lasting copy of the key is not thrown away
        }
        // Only the log is searched here, because in the rows that keep the record the old key is
        // rightly still in the preferences.
        for (const QString &line : f.log.lines())
            QVERIFY2(!line.contains(QStringLiteral("sk-legacy-1")), qPrintable(line));
    }

    // The text breaks off inside the key, so an error message quoting what was read would give the
    // key away. The search is for its beginning, which also catches a message that shows only a
    // part.
    void brokenRecordTextIsNotLogged()
    {
        Fixture f;
        f.store().setString(QStringLiteral("u1_api_settings"), QStringLiteral("{\"apiKey\": \"sk-half-written"));
        ProviderContainer c = f.container();
        waitForKey(c.notifier(apiSettingsProvider));
        QCOMPARE(c.read(apiSettingsProvider), ApiSettings::defaults());
        QVERIFY(f.log.contains(QStringLiteral("Error loading API settings: ")));
        for (const QString &line : f.log.lines())
            QVERIFY2(!line.contains(QStringLiteral("sk-half")), qPrintable(line));
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The class is
// declared in this source file, which is why the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestSettingsHolders)
#include "test_settings_holders.moc"
