// The storage service over a real preferences store in a temporary folder: which key every
// load and save uses for which account, the defaults, the readers' tolerance of bad stored
// values, and that an unreadable stored list is kept rather than overwritten.

#include "app/data/services/first_tasks.h"
#include "app/data/services/storage_service.h"
#include "app/data/services/stored_list.h"
#include "app/ui/screens/home/home_screen.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

#include <sqlite3.h>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::platform::DebugLog;
using vorlo::platform::DebugLogCapture;
using vorlo::platform::PreferencesStore;

namespace {

// A fixed moment, so that two records built from the same id are equal and lists can be compared
// whole.
const QDateTime kWhen(QDate(2025, 3, 1), QTime(9, 30), Qt::LocalTime);

// Everything in the record follows from the id: "a" gives the title "Task a" and one step "a-s".
// Calling it twice gives equal tasks, which is how the tests write down what a load should return.
Task task(const QString &id)
{
    return Task(id, QStringLiteral("Task ") + id, 30min, kWhen,
                {SubTask(id + QStringLiteral("-s"), QStringLiteral("Step"), 30min)}, {.createdAt = kWhen});
}

// A routine without steps. The emoji takes several bytes in UTF-8, so each stored routine also
// tests that such text survives.
Routine routine(const QString &id)
{
    return Routine(id, QStringLiteral("Routine ") + id, 10min, {}, {.emoji = QStringLiteral("☕"), .createdAt = kWhen});
}

QStringList ids(const QList<Task> &tasks)
{
    QStringList out;
    for (const Task &t : tasks)
        out << t.id();
    return out;
}

// Builds the stored form of a list through the JSON tree. perUserKeys compares it with what
// saveTasks wrote, so the two ways of writing must give the same text to the byte.
QString listText(const QList<Task> &tasks)
{
    Json list = Json::array();
    for (const Task &t : tasks)
        list.push_back(t.toJson());
    return QString::fromStdString(list.dump());
}

// The same for routines, used to put a list in the store without going through a save.
QString routineText(const QList<Routine> &routines)
{
    Json list = Json::array();
    for (const Routine &r : routines)
        list.push_back(r.toJson());
    return QString::fromStdString(list.dump());
}

// A store in a temporary folder and a service over it.
struct Fixture {
    // The order of the members matters: the store opens a file inside the folder, and on the way
    // out the service goes first, then the store, and the folder last.
    QTemporaryDir dir;
    std::shared_ptr<PreferencesStore> store;
    std::unique_ptr<StorageService> service;

    // The store is open but no service exists yet, so a test can put rows in place before start().
    // Rows such as the account id are read during init and would come too late afterwards.
    Fixture() : store(PreferencesStore::open(dir.filePath(QStringLiteral("prefs.sqlite")))) {}
    // Waits for writes still under way, so that none is running while the store is closed and the
    // folder removed.
    ~Fixture()
    {
        if (store)
            store->waitForWrites();
    }
    // Builds the service over the fixture's store and waits for init. A second call replaces the
    // service, and a reference from the first call is then no longer valid.
    StorageService &start()
    {
        service = std::make_unique<StorageService>(store);
        service->init().waitForFinished();
        return *service;
    }
    // Started, with the lists decoded ahead ready: a load takes them only then.
    StorageService &startDecodedAhead()
    {
        start();
        // Waits by running events, for at most 20 seconds. Without the wait a test of the decoded
        // lists would depend on how fast the other thread is.
        if (!QTest::qWaitFor([this] { return !service->isDecodingAhead(); }, 20000))
            qFatal("the decode ahead did not finish");
        return *service;
    }
};

// Turns the outcome of a call into a text, so that one QCOMPARE covers the type and the message.
// No exception, or one of another type, gives a text in angle brackets that cannot equal a real
// message.
QString stateErrorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const StateError &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("<other exception>");
    }
    return QStringLiteral("<no exception>");
}

// The list as the library's whole-tree reader and Task::fromJson read it: the store's own
// reader must give the same records, or fail with the same error.
std::pair<QList<Task>, QString> wholeTreeRead(const std::string &text)
{
    try {
        const Json top = Json::parse(text);
        if (!top.is_array())
            return {{}, QStringLiteral("expected a list, got ") + QLatin1String(top.type_name())};
        QList<Task> tasks;
        for (const Json &element : top)
            tasks.append(Task::fromJson(element));
        return {tasks, {}};
    } catch (const Json::parse_error &e) {
        // The parse error is caught before its base class, and only its position is reported. The
        // library's own message would quote a part of the text, which the store's reader does not
        // do.
        return {{}, QStringLiteral("not well-formed JSON (at byte %1)").arg(e.byte)};
    } catch (const std::exception &e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}

// The reference as the tests with QString texts need it; the conversion to UTF-8 is the same step
// the store's text goes through.
std::pair<QList<Task>, QString> wholeTreeRead(const QString &text) { return wholeTreeRead(text.toStdString()); }

// The list read as the file hands it over in pieces of `piece` bytes.
QList<Task> readInPieces(const QByteArray &utf8, qsizetype piece)
{
    qsizetype at = 0;
    // Each call hands out a view of the next bytes, with no copy. For 20 bytes in pieces of 7 the
    // sizes are 7, 7 and 6; a further call gives an empty view, since nothing is left.
    return decodeStoredListInPieces<Task>(utf8.size(), [&] {
        const QByteArrayView next = QByteArrayView(utf8).sliced(at, std::min(piece, utf8.size() - at));
        at += next.size();
        return next;
    });
}

// Whether reading in pieces of 1, 7 and 64 KiB bytes gives what the whole-tree reader gives:
// the same records, or an error that says the same.
void checkReadInPieces(const QByteArray &utf8, const QList<Task> &expected, const QString &error)
{
    // Pieces of one byte put a cut inside every multi-byte character, escape and number. Pieces of
    // 7 shift the cuts along the text, and 64 KiB takes a short text in one go and cuts only a
    // long one.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(64) * 1024}) {
        try {
            const QList<Task> got = readInPieces(utf8, piece);
            QVERIFY2(
                error.isEmpty(),
                qPrintable(QStringLiteral("read in pieces of %1, where the library says: %2").arg(piece).arg(error)));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
        } catch (const std::exception &e) {
            // The reader may say more than the reference does, so the reference's text has to be
            // contained in its message, not equal to it. An error where the reference has none
            // fails as well.
            QVERIFY2(!error.isEmpty() && QString::fromUtf8(e.what()).contains(error),
                     qPrintable(QStringLiteral("pieces of %1: %2 / %3").arg(piece).arg(error, e.what())));
        }
    }
}

// Twice the 1000 records at which openRecordsOfALongList starts to treat a list as long.
constexpr int kGenerationTasks = 2000;

// The ids are the same in every generation while the title of each task and of its step names the
// generation. A list mixed from two saves would therefore show different numbers in its titles.
QList<Task> generation(int g)
{
    QList<Task> tasks;
    for (int i = 0; i < kGenerationTasks; ++i)
        tasks.append(
            Task(QStringLiteral("t%1").arg(i), QStringLiteral("generation %1").arg(g), 30min, kWhen,
                 {SubTask(QStringLiteral("s%1").arg(i), QStringLiteral("Step of generation %1").arg(g), 30min)},
                 {.createdAt = kWhen}));
    return tasks;
}

// A long list as a user with a history has it: today's tasks spread over the day among older
// ones finished or abandoned, and some open on other days; generation g tells lists apart.
QList<Task> todaysAndEarlier(const QDateTime &now, int g)
{
    QList<Task> tasks = generation(g);
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        // The starts run a minute apart from now, and every third one is moved a day back. With
        // now at 12:00, record 1 starts at 12:01 and is finished, record 2 at 12:02 and is
        // abandoned, record 3 at 12:03 the day before, and record 721 at 00:01 the day after.
        Task::Changes c{.scheduledStart = now.addSecs(i * 60 - (i % 3 == 0 ? 86400 : 0))};
        if (i % 5 == 1)
            c.isCompleted = true;
        if (i % 7 == 2)
            c.isAbandoned = true;
        tasks[i] = tasks[i].copyWith(c);
    }
    return tasks;
}

// A store at path holding tasks as u1's list, saved by this service (with its open records
// beside it) and on disk.
void saveAsU1(const QString &path, const QList<Task> &tasks)
{
    auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(path));
    // The account id is written before init, which is where the service learns whose list it
    // saves.
    store->setString("current_user_id", "u1");
    StorageService s(store);
    s.init().waitForFinished();
    s.saveTasks(tasks);
    // The store and the service end with this function, so the writes have to be on disk before it
    // returns; the tests then open the same file anew.
    store->waitForWrites();
}

// Runs sql straight on the store's file, as another program would (?1: value, when given).
void writeInFile(const QString &path, const QString &sql, const QByteArray &value)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const QByteArray all = sql.toUtf8();
    // SQLite compiles one statement at a time and moves rest to the start of the next, so a text
    // with a DELETE and an INSERT takes two rounds. The array rest points into has to live as long
    // as the loop.
    const char *rest = all.constData();
    while (rest && *rest) {
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, rest, -1, &st, &rest), SQLITE_OK);
        // No statement comes back for what is only white space or a comment, and the loop ends
        // there.
        if (!st)
            break;
        // Only a statement with a parameter gets the value, so in a pair where just one uses ?1
        // the other is run as it is. The bytes are bound as text even if they are not UTF-8, which
        // lets the tests store damaged texts.
        if (sqlite3_bind_parameter_count(st) > 0)
            sqlite3_bind_text(st, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// Child process: saves generation after generation of the task list without waiting, as the
// app does on every change, and reports every fifth one once it is on disk, until killed.
int childSaver(const QString &path)
{
    StorageService service(std::shared_ptr<PreferencesStore>(PreferencesStore::open(path)));
    service.init().waitForFinished();
    service.setUserId(QStringLiteral("u1"));
    for (int g = 1;; ++g) {
        QFuture<void> saved = service.saveTasks(generation(g));
        // Waits only at every fifth save, so several saves are usually under way when the kill
        // arrives, while a reported generation is known to be on disk.
        if (g % 5 == 0) {
            saved.waitForFinished();
            std::printf("gen %d\n", g);
            // The output is a pipe, which is buffered in blocks. Without the flush the parent
            // would wait for lines that have not left this process.
            std::fflush(stdout);
        }
    }
}

// A stored list that cannot be read, loaded with the account set after start or known at
// start (decoded ahead): the same outcome.
void checkUnreadableList(bool routines, const QString &text, const QString &error, bool knownAtStart)
{
    Fixture f;
    const QString key = routines ? QStringLiteral("u1_routines") : QStringLiteral("u1_tasks");
    f.store->setString(key, text);
    if (knownAtStart)
        f.store->setString(QStringLiteral("current_user_id"), QStringLiteral("u1"));
    StorageService &s = knownAtStart ? f.startDecodedAhead() : f.start();
    if (!knownAtStart)
        s.setUserId(QStringLiteral("u1"));

    DebugLogCapture log;
    const bool empty = routines ? s.loadRoutines().isEmpty() : s.loadTasks().isEmpty();
    QVERIFY(empty);
    // A list that failed to decode ahead still counts as taken from there: the load reports the
    // error found then and does not read the text a second time.
    QCOMPARE(s.loadsDecodedAhead(), knownAtStart ? 1 : 0);
    const QString lead = routines ? QStringLiteral("Error loading routines: ")
                                  : QStringLiteral("Error loading tasks: ");
    // The capture was made after the start, so this line was logged by the load. That is also true
    // for a list decoded ahead, whose error waits until someone asks for the list.
    QVERIFY2(log.lines().value(0).startsWith(lead) && log.lines().value(0).contains(error),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(f.store->getString(key), std::optional<QString>(text)); // the load leaves it
    QCOMPARE(f.store->getString(key + "_unreadable"), std::optional<QString>(text));
    QVERIFY(log.contains(key + "_unreadable"));

    // The next save replaces the list, but the broken text stays kept.
    if (routines)
        s.saveRoutines({routine("r2")});
    else
        s.saveTasks({task("t2")});
    // By now the list itself has been replaced by a good one, and only the copy still has the
    // broken text. A copy written again at the save would hold the new list instead.
    QCOMPARE(f.store->getString(key + "_unreadable"), std::optional<QString>(text));
    QVERIFY(routines ? s.loadRoutines().size() == 1 : s.loadTasks().size() == 1);
}

} // namespace

class StorageServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other tests. Many of them compare logged lines, so logging has to be on
    // whatever the build's default is.
    void initTestCase() { DebugLog::setEnabled(true); }

    // Reads everything from a store with no rows at all. The capture is made before start(), so an
    // error logged during init would be noticed too.
    void defaultsOfEveryLoad()
    {
        Fixture f;
        DebugLogCapture log;
        StorageService &s = f.start();
        QVERIFY(!s.currentUserId());
        QVERIFY(s.loadTasks().isEmpty());
        QVERIFY(s.loadRoutines().isEmpty());
        QVERIFY(s.loadApiSettings() == ApiSettings::defaults());
        QCOMPARE(s.loadAIPersona(), QStringLiteral("balanced"));
        QCOMPARE(s.loadThemeMode(), ThemeMode::Light);
        QVERIFY(!s.loadLocale());
        QCOMPARE(s.loadVibrationIntensity(), 1.0);
        QVERIFY(s.loadAutoLandscapeFocus());
        QVERIFY(!s.loadMorningReportEnabled());
        QVERIFY(s.loadIsFirstLaunch());
        QVERIFY(!s.loadGamificationState());
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n'))); // absent is not an error
        QVERIFY(f.store->keys().isEmpty());                                  // loading writes nothing

        // The first-launch flag is true while its row is absent; completing the launch stores
        // false.
        s.setFirstLaunchCompleted();
        QVERIFY(!s.loadIsFirstLaunch());
    }

    // How the account is known, and the prefix its keys get.
    void perUserKeys_data()
    {
        QTest::addColumn<int>("how"); // 0 nothing stored, 1 stored id read by init, 2 setUserId
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("no user id") << 0 << QString() << "anonymous_";
        QTest::newRow("empty id") << 2 << ""
                                  << "anonymous_";
        QTest::newRow("stored empty id") << 1 << ""
                                         << "anonymous_";
        QTest::newRow("stored id") << 1 << "abc123"
                                   << "abc123_";
        QTest::newRow("set id") << 2 << "u1"
                                << "u1_";
    }
    void perUserKeys()
    {
        QFETCH(int, how);
        QFETCH(QString, id);
        QFETCH(QString, prefix);
        Fixture f;
        if (how == 1)
            f.store->setString(QStringLiteral("current_user_id"), id);
        StorageService &s = f.start();
        if (how == 2)
            s.setUserId(id);
        // Each per-user key is the prefix followed by the name, for instance "u1_" and "tasks".
        QCOMPARE(s.userKey(QStringLiteral("tasks")), prefix + "tasks");

        // None of the saves is waited for. The store gives back a new value as soon as the call
        // returns, and the checks below rely on that.
        s.saveTasks({task("t1")});
        s.saveRoutines({routine("r1")});
        s.saveApiSettings(ApiSettings(QStringLiteral("k"), QStringLiteral("https://x/y"), QStringLiteral("m")));
        s.saveAIPersona(QStringLiteral("relaxed"));
        s.saveMorningReportEnabled(true);
        s.setFirstLaunchCompleted();
        s.saveGamificationState(Json::parse(R"({"currentXp":5,"level":2})"));
        s.saveThemeMode(ThemeMode::Dark);
        s.saveLocale(QStringLiteral("zh"));
        s.saveVibrationIntensity(0.5);
        s.saveAutoLandscapeFocus(false);

        QStringList expected;
        // These names depend on the account; the four added below the list's open records hold for
        // the whole device and have no prefix.
        for (const char *k : {"tasks", "routines", "api_settings", "ai_persona", "morning_report_enabled",
                              "is_first_launch", "gamification"})
            expected << prefix + QLatin1String(k);
        expected << PreferencesStore::derivedKey(prefix + "tasks"); // the list's open records
        expected << "theme_mode"
                 << "locale"
                 << "vibration_intensity"
                 << "auto_landscape_focus";
        // The account id is itself a row once it was stored or set, even when it is empty.
        if (how != 0)
            expected << "current_user_id";
        QStringList keys = f.store->keys();
        keys.sort();
        expected.sort();
        // The complete set of keys is compared, after sorting both sides. A save that used a wrong
        // or an additional key is found this way, not only one that is missing.
        QCOMPARE(keys, expected);

        QCOMPARE(*f.store->getString(prefix + "tasks"), listText({task("t1")}));
        QCOMPARE(*f.store->getString(prefix + "ai_persona"), QStringLiteral("relaxed"));
        // The theme is stored as its number, 2 for dark.
        QCOMPARE(*f.store->getInt("theme_mode"), 2);
        QCOMPARE(*f.store->getBool(prefix + "is_first_launch"), false);

        // And every load reads those keys back.
        QCOMPARE(ids(s.loadTasks()), QStringList{"t1"});
        QVERIFY(s.loadTasks().first() == task("t1"));
        QCOMPARE(s.loadRoutines().size(), 1);
        QVERIFY(s.loadRoutines().first() == routine("r1"));
        QCOMPARE(s.loadApiSettings().model(), QStringLiteral("m"));
        // The key is a secret: the stored record never holds it.
        QCOMPARE(*f.store->getString(prefix + "api_settings"),
                 QString::fromUtf8("{\"baseUrl\":\"https:"
                                   "//x/y\",\"model\":\"m\"}"));
        // The record has no key in it, so the service can only give the default one. Fetching the
        // user's key from the secure store is the work of the holder, not of this service.
        QCOMPARE(s.loadApiSettings().apiKey(), ApiSettings::defaults().apiKey());
        QCOMPARE(s.loadAIPersona(), QStringLiteral("relaxed"));
        QVERIFY(s.loadMorningReportEnabled());
        QVERIFY(!s.loadIsFirstLaunch());
        QCOMPARE(s.loadGamificationState()->dump(), R"({"currentXp":5,"level":2})");
        QCOMPARE(s.loadThemeMode(), ThemeMode::Dark);
        QCOMPARE(s.loadLocale(), std::optional<QString>(QStringLiteral("zh")));
        QCOMPARE(s.loadVibrationIntensity(), 0.5);
        QVERIFY(!s.loadAutoLandscapeFocus());
    }

    // Goes through three accounts, none of which may see another's list or first-launch flag.
    // Switching back finds the lists as they were left, so a switch must not clear or carry over
    // anything.
    void accountsAreIsolated()
    {
        Fixture f;
        StorageService &s = f.start();
        s.saveTasks({task("anon")});
        s.setUserId(QStringLiteral("u1"));
        QVERIFY(s.loadTasks().isEmpty());
        QVERIFY(s.loadIsFirstLaunch());
        s.saveTasks({task("a"), task("b")});
        s.setFirstLaunchCompleted();
        s.setUserId(QStringLiteral("u2"));
        QVERIFY(s.loadTasks().isEmpty());
        QVERIFY(s.loadIsFirstLaunch());
        s.saveTasks({task("c")});
        s.setUserId(QStringLiteral("u1"));
        QCOMPARE(ids(s.loadTasks()), QStringList({"a", "b"}));
        QVERIFY(!s.loadIsFirstLaunch());
        // A null id means signed out: the service returns to the anonymous list saved at the
        // start.
        s.setUserId(QString());
        QCOMPARE(ids(s.loadTasks()), QStringList{"anon"});
    }

    void userIdTakesEffectAtOnce()
    {
        Fixture f;
        StorageService &s = f.start();
        QFuture<void> idWrite = s.setUserId(QStringLiteral("u1"));
        // Not waited for: the next save already goes to the new account.
        QCOMPARE(s.currentUserId(), std::optional<QString>(QStringLiteral("u1")));
        s.saveTasks({task("t1")});
        // A save started before a later change stays with the account of its call.
        QFuture<void> tasksWrite = s.saveTasks({task("t2")});
        s.setUserId(QStringLiteral("u2"));
        QVERIFY(f.store->contains("u1_tasks"));
        QVERIFY(!f.store->contains("u2_tasks"));
        QVERIFY(!f.store->contains("anonymous_tasks"));
        idWrite.waitForFinished();
        tasksWrite.waitForFinished();
        // The second store below reads the file on its own, so what it should see has to be
        // written first.
        f.store->waitForWrites();

        // init of a later run reads the last id written.
        auto reopened = std::shared_ptr<PreferencesStore>(PreferencesStore::open(f.store->path()));
        StorageService next(reopened);
        QVERIFY(!next.isInitialized());
        next.init().waitForFinished();
        QCOMPARE(next.currentUserId(), std::optional<QString>(QStringLiteral("u2")));
        next.setUserId(QStringLiteral("u1"));
        // Of the two lists saved for u1, the later one is on disk.
        QCOMPARE(ids(next.loadTasks()), QStringList{"t2"});
    }

    // The value -100 marks an absent row, as -1 is itself one of the numbers to be tested.
    void themeMode_data()
    {
        QTest::addColumn<int>("stored"); // -100: absent
        QTest::addColumn<int>("mode");
        QTest::newRow("absent") << -100 << int(ThemeMode::Light);
        QTest::newRow("0") << 0 << int(ThemeMode::System);
        QTest::newRow("1") << 1 << int(ThemeMode::Light);
        QTest::newRow("2") << 2 << int(ThemeMode::Dark);
        QTest::newRow("3") << 3 << int(ThemeMode::Light);
        QTest::newRow("-1") << -1 << int(ThemeMode::Light);
    }
    void themeMode()
    {
        QFETCH(int, stored);
        QFETCH(int, mode);
        Fixture f;
        // Written before start(), as a value left by an earlier run would be.
        if (stored != -100)
            f.store->setInt("theme_mode", stored);
        StorageService &s = f.start();
        QCOMPARE(int(s.loadThemeMode()), mode);
    }

    // A value of another type under a typed key: the load throws, the holders keep defaults.
    void wrongTypesThrow_data()
    {
        // The end of the row's name chooses the type that gets stored, and the number in load
        // chooses the reader to call. A new row has to follow both conventions.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("load");
        QTest::newRow("theme_mode a text") << "theme_mode" << 0;
        QTest::newRow("theme_mode a double") << "theme_mode" << 0;
        QTest::newRow("vibration_intensity a text") << "vibration_intensity" << 1;
        QTest::newRow("locale an int") << "locale" << 2;
        QTest::newRow("auto_landscape_focus a text") << "auto_landscape_focus" << 3;
        QTest::newRow("morning_report_enabled an int") << "anonymous_morning_report_enabled" << 4;
        QTest::newRow("is_first_launch a text") << "anonymous_is_first_launch" << 5;
        QTest::newRow("ai_persona an int") << "anonymous_ai_persona" << 6;
    }
    void wrongTypesThrow()
    {
        QFETCH(QString, key);
        QFETCH(int, load);
        Fixture f;
        // The name of the row decides: "a text" stores a string, "a double" a double, and anything
        // else a whole number.
        if (QString(QTest::currentDataTag()).endsWith("a text"))
            f.store->setString(key, QStringLiteral("1"));
        else if (QString(QTest::currentDataTag()).endsWith("a double"))
            f.store->setDouble(key, 1.0);
        else
            f.store->setInt(key, 1);
        StorageService &s = f.start();
        // The position in this array is the number in the load column: 0 theme, 1 vibration, 2
        // locale, 3 landscape, 4 morning report, 5 first launch, 6 persona. Changing the order
        // means changing the table.
        const std::function<void()> loads[] = {
            [&] { s.loadThemeMode(); },          [&] { s.loadVibrationIntensity(); },   [&] { s.loadLocale(); },
            [&] { s.loadAutoLandscapeFocus(); }, [&] { s.loadMorningReportEnabled(); }, [&] { s.loadIsFirstLaunch(); },
            [&] { s.loadAIPersona(); },
        };
        QVERIFY_THROWS_EXCEPTION(platform::TypeError, loads[load]());
    }

    // A whole number is accepted where a double is expected, unlike a text, so an intensity stored
    // as 0 is read as 0.0 and does not throw.
    void storedIntReadsAsIntensity()
    {
        Fixture f;
        f.store->setInt("vibration_intensity", 0);
        QCOMPARE(f.start().loadVibrationIntensity(), 0.0);
    }

    // A stored list that cannot be read: empty, one log line, and its text kept aside.
    void unreadableList_data()
    {
        QTest::addColumn<bool>("routines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // a part of the logged error
        Json noTitle = Json::parse(listText({task("a"), task("b")}).toStdString());
        // Only the second of two records is damaged. The list counts as unreadable as a whole:
        // returning just the first record would lose the second at the next save.
        noTitle[1].erase("title");
        QTest::newRow("tasks: one record without title")
            << false << QString::fromStdString(noTitle.dump()) << "\"title\"";
        Json textFlag = Json::parse(listText({task("a")}).toStdString());
        textFlag[0]["isCompleted"] = "true";
        QTest::newRow("tasks: a text flag") << false << QString::fromStdString(textFlag.dump()) << "\"isCompleted\"";
        QTest::newRow("tasks: bad JSON") << false << R"([{"id":"a",)"
                                         << "not well-formed JSON";
        QTest::newRow("tasks: not a list") << false << R"({"id":"a"})"
                                           << "expected a list";
        QTest::newRow("tasks: element not a map") << false << R"([1])"
                                                  << "must be a map";
        QTest::newRow("routines: fraction budget")
            << true << R"([{"id":"r","title":"R","totalDurationSeconds":60.5,"subTasks":[]}])"
            << "\"totalDurationSeconds\"";
        QTest::newRow("routines: bad JSON") << true << "not json"
                                            << "not well-formed JSON";
        // A reader that called itself for each level could run out of stack here. The depth has to
        // be refused with an ordinary error.
        QTest::newRow("tasks: nested 100k deep")
            << false << QString(100000, u'[') + QString(100000, u']') << "nested deeper";
        // The same depth inside a record's member, with none of the inner maps closed. The error
        // speaks of the nesting, so the reader stops at its limit and never gets to the missing
        // brackets.
        QTest::newRow("tasks: deep inside a task")
            << false << R"([{"id":"a","title":)" + QStringLiteral("{\"k\":").repeated(50000) + "}]"
            << "nested deeper";
    }
    void unreadableList()
    {
        QFETCH(bool, routines);
        QFETCH(QString, text);
        QFETCH(QString, error);
        checkUnreadableList(routines, text, error, false);
    }
    // The same with the account known at start, so that the list is decoded ahead of the load.
    void unreadableListDecodedAhead_data() { unreadableList_data(); }
    void unreadableListDecodedAhead()
    {
        QFETCH(bool, routines);
        QFETCH(QString, text);
        QFETCH(QString, error);
        checkUnreadableList(routines, text, error, true);
    }

    // The lists of the account known at start are decoded ahead: the first load gives what a
    // decode of the stored text gives, the loads after it read the store as before.
    // A long list comes later, read on another thread (first the records today's list begins
    // with), whether it was decoded ahead or not: the same records, or for an unreadable one
    // the same empty list, error line and copy aside as a load gives, and no first records.
    // Beside the list, each save keeps its open records, whatever the change was: in the
    // store at once and in the file, for the account whose list it is.
    void openRecordsKeptBesideTheList_data()
    {
        QTest::addColumn<QString>("change");
        for (const char *change : {"add", "complete", "abandon", "delete", "reopen", "clear", "account switch"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void openRecordsKeptBesideTheList()
    {
        QFETCH(QString, change);
        Fixture f;
        f.store->setString("current_user_id", "u1");
        StorageService &s = f.start();
        // Of these four, a and d are open, b is finished and c abandoned. Completing a leaves only
        // d open; reopening b gives a, b and d.
        const QList<Task> before = {task("a"), task("b").copyWith({.isCompleted = true}),
                                    task("c").copyWith({.isAbandoned = true}), task("d")};
        s.saveTasks(before);
        QList<Task> after = before;
        if (change == "add")
            after.append(task("e"));
        else if (change == "complete")
            after[0] = after[0].copyWith({.isCompleted = true});
        else if (change == "abandon")
            after[3] = after[3].copyWith({.isAbandoned = true});
        else if (change == "delete")
            after.removeAt(0);
        else if (change == "reopen")
            after[1] = after[1].copyWith({.isCompleted = false});
        else if (change == "clear")
            after.clear();
        else if (change == "account switch") {
            s.setUserId(QStringLiteral("u2"));
            after = {task("x"), task("y").copyWith({.isCompleted = true})};
        }
        s.saveTasks(after);
        // An absent row gives "<absent>", so it cannot be taken for an empty list of open records,
        // which is what "clear" expects.
        const auto openIds = [](const std::optional<QByteArray> &text) {
            return text ? ids(decodeStoredList<Task>(*text)) : QStringList{"<absent>"};
        };
        const QString key = s.userKey(QStringLiteral("tasks"));
        // Checked first in the open store, before any wait, and below once more through a second
        // store that reads the file.
        QCOMPARE(openIds(f.store->getUtf8(PreferencesStore::derivedKey(key))), ids(openTasks(after)));
        f.store->waitForWrites();
        const auto file = PreferencesStore::open(f.store->path());
        QCOMPARE(openIds(file->getUtf8(PreferencesStore::derivedKey(key))), ids(openTasks(after)));
        QCOMPARE(decodeStoredList<Task>(*file->getUtf8(key)), after);
        // The first account's open records must be those of its own last list, untouched by the
        // save made for u2.
        if (change == "account switch")
            QCOMPARE(openIds(file->getUtf8(PreferencesStore::derivedKey("u1_tasks"))), ids(openTasks(before)));
    }

    // A long list that is mostly open keeps nothing beside it (start looks through the whole),
    // one that is mostly finished keeps its open records.
    void openRecordsOfALongList_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("finishedEvery");
        QTest::addColumn<bool>("kept");
        QTest::newRow("long, all open") << 1000 << 0 << false;
        QTest::newRow("long, two in three open") << 1200 << 3 << false;
        QTest::newRow("long, one in ten open") << 1000 << -10 << true;
        QTest::newRow("short, all open") << 999 << 0 << true;
    }
    void openRecordsOfALongList()
    {
        QFETCH(int, count);
        QFETCH(int, finishedEvery);
        QFETCH(bool, kept);
        Fixture f;
        f.store->setString("current_user_id", "u1");
        StorageService &s = f.start();
        QList<Task> tasks;
        for (int i = 0; i < count; ++i) {
            // finishedEvery n: every n-th finished; -n: all but every n-th finished.
            const bool finished = finishedEvery > 0 ? i % finishedEvery == 0
                                                    : finishedEvery < 0 && i % -finishedEvery != 0;
            tasks.append(task(QString::number(i)).copyWith({.isCompleted = finished}));
        }
        s.saveTasks(tasks);
        f.store->waitForWrites();
        const QString key = s.userKey(QStringLiteral("tasks"));
        const auto file = PreferencesStore::open(f.store->path());
        const std::optional<QByteArray> derived = file->getUtf8(PreferencesStore::derivedKey(key));
        if (kept) {
            QVERIFY(derived && !derived->isEmpty());
            QCOMPARE(ids(decodeStoredList<Task>(*derived)), ids(openTasks(tasks)));
        } else {
            // An absent row and an empty one mean the same here: there are no open records to
            // take.
            QVERIFY(!derived || derived->isEmpty());
        }
        QCOMPARE(decodeStoredList<Task>(*file->getUtf8(key)), tasks);
    }

    // A list written without its open records (another program, an older build, straight into
    // the file) leaves none beside it, and the first cards come from the whole list, the same
    // ones.
    void listWrittenWithoutItsOpenRecords_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("updated") << "UPDATE prefs SET value = ?1 WHERE key = 'u1_tasks'";
        QTest::newRow("replaced") << "INSERT OR REPLACE INTO prefs(key, type, value) VALUES('u1_tasks', 1, ?1)";
        QTest::newRow("removed and written anew") << "DELETE FROM prefs WHERE key = 'u1_tasks'; "
                                                     "INSERT INTO prefs(key, type, value) VALUES('u1_tasks', 1, ?1)";
    }
    void listWrittenWithoutItsOpenRecords()
    {
        QFETCH(QString, sql);
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime);
        // What counts as today is taken from the clock, so it is fixed at noon of the day the
        // lists are built around.
        platform::FakeClock clock(now);
        const QList<Task> old = todaysAndEarlier(now, 1);
        const QList<Task> newer = todaysAndEarlier(now, 2);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        saveAsU1(path, old);
        // The open records are there before the foreign write, so their absence afterwards is
        // caused by that write. This store is a temporary and is closed again at the end of the
        // line.
        QVERIFY(PreferencesStore::open(path)->contains(PreferencesStore::derivedKey("u1_tasks")));
        writeInFile(path, sql, listText(newer).toUtf8());
        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(path));
        // Checked on the freshly opened store, before any service exists that could have removed
        // the row.
        QVERIFY(!store->contains(PreferencesStore::derivedKey("u1_tasks")));
        StorageService s(store);
        s.init().waitForFinished();
        const StorageService::LaterTasks later = s.loadTasksLater();
        QTRY_VERIFY_WITH_TIMEOUT(later.all.isFinished(), 20000);
        QCOMPARE(later.first.resultCount(), 1);
        // The reference is the reader run over the whole new list for the same day. The ids have
        // to match in order too, since they are the cards shown first.
        const auto scanned = readTodaysFirstTasks(listText(newer).toUtf8(), now.date(), 48);
        QVERIFY(scanned);
        QCOMPARE(ids(later.first.result()), ids(*scanned));
        QVERIFY(later.all.result() == newer);
    }

    // Open records kept beside the list that do not read never show cards of their own nor cost
    // the list: the first cards come from the whole list, which reads whole; ones that read are
    // where the first cards come from.
    void openRecordsThatDoNotRead_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");
        // The key is written out because it stands inside SQL; it has to match what
        // PreferencesStore::derivedKey gives for u1_tasks.
        const QByteArray text = "INSERT OR REPLACE INTO prefs(key, type, value) VALUES('u1_tasks~derived', 1, ?1)";
        QTest::newRow("not JSON") << text << QByteArray(R"([{"id":)") << false;
        QTest::newRow("not a list") << text << QByteArray(R"({"id":"a"})") << false;
        QTest::newRow("a record that does not read") << text << QByteArray(R"([{"id":"a"}])") << false;
        QTest::newRow("not UTF-8") << text << QByteArray("[\xff\xfe]") << false;
        QTest::newRow("empty") << text << QByteArray() << false;
        QTest::newRow("of another type") << QByteArray(
            "INSERT OR REPLACE INTO prefs(key, type, value) VALUES('u1_tasks~derived', 2, 7)")
                                         << QByteArray() << false;
        // An empty but valid list, although the real list has open tasks. No first cards at all is
        // then the proof that this row was used.
        QTest::newRow("readable") << text << QByteArray("[]") << true;
    }
    void openRecordsThatDoNotRead()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime);
        platform::FakeClock clock(now);
        const QList<Task> tasks = todaysAndEarlier(now, 1);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        saveAsU1(path, tasks);
        // Only the row beside the list is changed; the list saved a moment ago stays good, so any
        // trouble in this test comes from the open records.
        writeInFile(path, QString::fromUtf8(sql), value);
        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(path));
        QCOMPARE(store->contains("u1_tasks"), true);
        DebugLogCapture log;
        StorageService s(store);
        s.init().waitForFinished();
        const StorageService::LaterTasks later = s.loadTasksLater();
        QTRY_VERIFY_WITH_TIMEOUT(later.all.isFinished(), 20000);
        QCOMPARE(later.first.resultCount(), 1);
        if (taken) {
            QVERIFY(later.first.result().isEmpty()); // what it holds: no open task
        } else {
            const auto scanned = readTodaysFirstTasks(listText(tasks).toUtf8(), now.date(), 48);
            QVERIFY(scanned && !scanned->isEmpty());
            QCOMPARE(ids(later.first.result()), ids(*scanned));
        }
        QVERIFY(later.all.result() == tasks);
        // Damaged open records are only a shortcut that failed. Nothing is lost, so nothing is
        // logged and no copy is put aside.
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        QVERIFY(!store->contains("u1_tasks_unreadable"));
    }

    // A long list read from the file as it comes, its open records beside it read: a text that
    // does not read so is what it is read whole: bytes that are not UTF-8 replaced as a read of
    // the text replaces them and the row kept aside, a text that does not read an empty list,
    // logged, the row kept aside.
    void listThatDoesNotReadAsItComes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("exact");
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime);
        const QByteArray text = listText(todaysAndEarlier(now, 1)).toUtf8();
        QByteArray broken = text;
        // Looks for a "title" member after the middle of the text. Eight bytes on, past title and
        // the three marks \":\", begins the value, and the stray byte lands there: the JSON stays
        // well-formed, only the UTF-8 is broken.
        broken.insert(broken.indexOf("title", broken.size() / 2) + 8, "\xFF"); // into the text of a title
        QTest::newRow("as written") << text << true << true;
        QTest::newRow("not UTF-8 in a title") << broken << true << false;
        // Without its last 40 bytes the text ends inside a record, so the fault shows only when
        // nearly everything has been read.
        QTest::newRow("cut short") << text.left(text.size() - 40) << false << false;
    }
    void listThatDoesNotReadAsItComes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        QFETCH(bool, exact);
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime);
        platform::FakeClock clock(now);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        saveAsU1(path, todaysAndEarlier(now, 1));
        writeInFile(path,
                    "UPDATE prefs SET value = ?1 WHERE key = 'u1_tasks'; "
                    "INSERT INTO prefs(key, type, value) VALUES('u1_tasks~derived', 1, '[]')",
                    bytes);
        auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(path));
        QVERIFY(store->contains(PreferencesStore::derivedKey("u1_tasks")));
        DebugLogCapture log;
        StorageService s(store);
        s.init().waitForFinished();
        const StorageService::LaterTasks later = s.loadTasksLater();
        QTRY_VERIFY_WITH_TIMEOUT(later.all.isFinished(), 20000);
        QCOMPARE(later.first.resultCount(), 1);
        QVERIFY(later.first.result().isEmpty()); // from the open records kept beside it
        if (readable)
            QVERIFY(later.all.result() == decodeStoredList<Task>(QString::fromUtf8(bytes)));
        else
            QVERIFY(later.all.result().isEmpty());
        // A copy is put aside whenever the records differ from the stored bytes, even if the list
        // could be used: the next save would otherwise destroy the original bytes.
        QCOMPARE(store->contains("u1_tasks_unreadable"), !exact);
        QCOMPARE(log.lines().join('\n').contains(QLatin1String("Error loading tasks")), !readable);
        // The repaired list is logged as well, though not as an error in loading; only the exact
        // one is silent.
        QCOMPARE(log.lines().isEmpty(), exact);
    }

    // Crosses the two ways a long list is read with a good and a damaged text. The outcome may
    // depend only on the text, not on when the decoding began.
    void longListComesLater_data()
    {
        QTest::addColumn<bool>("knownAtStart");
        QTest::addColumn<bool>("readable");
        QTest::newRow("decoded ahead") << true << true;
        QTest::newRow("decoded for the load") << false << true;
        QTest::newRow("decoded ahead, unreadable") << true << false;
        QTest::newRow("decoded for the load, unreadable") << false << false;
    }
    void longListComesLater()
    {
        QFETCH(bool, knownAtStart);
        QFETCH(bool, readable);
        Fixture f;
        // Today's tasks early in the list, the last ones another day's.
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), Qt::LocalTime);
        platform::FakeClock clock(now);
        QList<Task> tasks = generation(1);
        for (qsizetype i = 0; i < tasks.size(); ++i)
            tasks[i] = tasks[i].copyWith({.scheduledStart = now.addSecs(i * 60 - (i % 3 == 0 ? 86400 : 0))});
        QString text = listText(tasks);
        // Puts a stray letter in front of a member past the middle of the text. The records before
        // it are fine, so a reader that showed the first ones too early would be caught.
        if (!readable)
            text.insert(text.indexOf(QStringLiteral("\"isCompleted\""), text.size() / 2), u'x');
        f.store->setString("u1_tasks", text);
        if (knownAtStart)
            f.store->setString("current_user_id", "u1");
        // Starts without waiting for the decode ahead, which may therefore still be running when
        // the load below is called.
        StorageService &s = f.start();
        if (!knownAtStart)
            s.setUserId(QStringLiteral("u1"));
        DebugLogCapture log;
        const StorageService::LaterTasks later = s.loadTasksLater();
        // The call must return before the list is complete; it hands out futures and does not hold
        // up the caller.
        QVERIFY(!later.all.isFinished());
        // Joining a decode that started with init counts as taking its result, even if it had not
        // ended yet.
        QCOMPARE(s.loadsDecodedAhead(), knownAtStart ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(later.all.isFinished(), 20000);
        QVERIFY(later.first.isFinished());
        if (readable) {
            // Today's list begins with them as with the whole list.
            QCOMPARE(later.first.resultCount(), 1);
            const QList<Task> first = later.first.result();
            // The first records are a small part of the list, under 200 of the 2000 here, so they
            // can be there long before the rest.
            QVERIFY(!first.isEmpty() && first.size() < tasks.size() / 10);
            const QList<Task> listed = HomeScreen::tasksListed(tasks, false, now);
            // Put through the home screen's own selection, the first records must give the
            // beginning of what the whole list gives. The cards shown first then stay where they
            // are when the rest arrives.
            QVERIFY(HomeScreen::tasksListed(first, false, now) == listed.mid(0, first.size()));
            QVERIFY(later.all.result() == tasks);
            QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
            QVERIFY(!f.store->contains("u1_tasks_unreadable"));
        } else {
            QCOMPARE(later.first.resultCount(), 0); // no cards that then go
            QVERIFY(later.all.result().isEmpty());
            QVERIFY2(log.lines().value(0).startsWith("Error loading tasks: ")
                         && log.lines().value(0).contains("not well-formed"),
                     qPrintable(log.lines().join('\n')));
            // The copy has the damaged text exactly as it was stored, stray letter included.
            QCOMPARE(f.store->getString("u1_tasks_unreadable"), std::optional<QString>(text));
        }
    }

    // The counter tells where a list came from: it goes to 1 with the tasks and to 2 with the
    // routines, and stays at 2 when the tasks are loaded again.
    void listsDecodedAhead()
    {
        Fixture f;
        const QList<Task> tasks = generation(3).mid(0, 300);
        f.store->setString("current_user_id", "u1");
        f.store->setString("u1_tasks", listText(tasks));
        f.store->setString("u1_routines", routineText({routine("r1"), routine("r2")}));
        StorageService &s = f.startDecodedAhead();
        const QList<Task> loaded = s.loadTasks();
        QCOMPARE(s.loadsDecodedAhead(), 1);
        QVERIFY(!s.isDecodingTasksAhead()); // taken: nothing left to wait for
        QCOMPARE(loaded.size(), tasks.size());
        // Compared with two other ways of reading the same text: the store's reader run directly,
        // and the library's tree.
        QVERIFY(loaded == decodeStoredList<Task>(*f.store->getString("u1_tasks")));
        QVERIFY(loaded == wholeTreeRead(*f.store->getString("u1_tasks")).first);
        const QList<Routine> loadedRoutines = s.loadRoutines();
        QCOMPARE(s.loadsDecodedAhead(), 2);
        QVERIFY(loadedRoutines == decodeStoredList<Routine>(*f.store->getString("u1_routines")));
        QCOMPARE(loadedRoutines.size(), 2);

        QVERIFY(s.loadTasks() == loaded); // read again, not taken from the decode ahead
        QCOMPARE(s.loadsDecodedAhead(), 2);
    }

    // What changed between the decode ahead and the load is what the load gives: a save, a
    // write to the store by someone else, another account.
    void changesBeforeTheLoadWin_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a save") << "save" << QStringList{"saved"};
        QTest::newRow("a save of an empty list") << "save empty" << QStringList{};
        QTest::newRow("the store written directly") << "store" << QStringList{"direct"};
        QTest::newRow("the store's row removed") << "remove" << QStringList{};
        QTest::newRow("another account") << "account" << QStringList{"other"};
    }
    void changesBeforeTheLoadWin()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        Fixture f;
        f.store->setString("current_user_id", "u1");
        f.store->setString("u1_tasks", listText(generation(1)));
        f.store->setString("u2_tasks", listText({task("other")}));
        // The long list is still being decoded or has just been, as the start does not wait for
        // it. The change must win in both cases.
        StorageService &s = f.start();
        if (change == "save")
            s.saveTasks({task("saved")});
        else if (change == "save empty")
            s.saveTasks({});
        else if (change == "store")
            f.store->setString("u1_tasks", listText({task("direct")}));
        else if (change == "remove")
            f.store->remove("u1_tasks");
        else if (change == "account") {
            s.setUserId(QStringLiteral("u2"));
            QVERIFY(!s.isDecodingTasksAhead()); // the decode still running is the other account's
        }
        QCOMPARE(ids(s.loadTasks()), expected);
        // None of the rows may use the decoded records, not even the one where the list became
        // empty.
        QCOMPARE(s.loadsDecodedAhead(), 0);
        // The account's list as it was stays readable when the account comes back.
        if (change == "account") {
            s.setUserId(QStringLiteral("u1"));
            QCOMPARE(s.loadTasks().size(), kGenerationTasks);
        }
    }

    // What happens to other keys between the decode ahead and the load leaves the list as it
    // was, and the load takes the records decoded ahead; a reload reads the list anew.
    void otherKeysChangedBeforeTheLoad_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("decodedAhead");
        QTest::newRow("nothing") << "" << 1;
        QTest::newRow("the user id written again") << "user" << 1;
        QTest::newRow("another key") << "other" << 1;
        QTest::newRow("the routines saved") << "routines" << 1;
        // The reload finds the same text for the list, so the records decoded from it are still
        // right and are taken.
        QTest::newRow("a reload, the list unchanged") << "reload" << 1;
    }
    void otherKeysChangedBeforeTheLoad()
    {
        QFETCH(QString, change);
        QFETCH(int, decodedAhead);
        Fixture f;
        f.store->setString("current_user_id", "u1");
        f.store->setString("u1_tasks", listText(generation(1)));
        StorageService &s = f.startDecodedAhead();
        if (change == "user")
            s.setUserId(QStringLiteral("u1"));
        else if (change == "other")
            f.store->setString("theme_mode", "dark");
        else if (change == "routines")
            s.saveRoutines({});
        else if (change == "reload") {
            // A reload reads the file, so the rows set above have to be in it first.
            f.store->waitForWrites();
            f.store->reload();
        }
        const QList<Task> loaded = s.loadTasks();
        QCOMPARE(loaded.size(), kGenerationTasks);
        QCOMPARE(ids(loaded), ids(generation(1)));
        QCOMPARE(s.loadsDecodedAhead(), decodedAhead);
    }

    // Tricky stored lists read record by record give what the whole tree gives.
    // Records that repeat a title, a step or a note (a routine done every day) hold one copy of
    // each such text, whichever way the list is read; they compare and write as before.
    void repeatedTextsAreShared_data()
    {
        QTest::addColumn<int>("piece"); // 0: the text whole
        QTest::newRow("whole") << 0;
        QTest::newRow("as it comes, 7 bytes at a time") << 7;
        QTest::newRow("as it comes, 64 KiB at a time") << 64 * 1024;
    }
    void repeatedTextsAreShared()
    {
        QFETCH(int, piece);
        // The routine is built for several days with the same title and steps but its own ids.
        // Only the first two days have the same note.
        const QDateTime at(QDate(2026, 3, 2), QTime(7, 0));
        const auto routine = [&](int day, const QString &note) {
            return Task(QStringLiteral("r%1").arg(day), QStringLiteral("晨间例程"), 20min, at.addDays(day),
                        {SubTask(QStringLiteral("r%1-a").arg(day), QStringLiteral("Stretch"), 5min),
                         SubTask(QStringLiteral("r%1-b").arg(day), QStringLiteral("整理房间"), 15min)},
                        {.isCompleted = true, .createdAt = at, .journalNote = note});
        };
        const QList<Task> tasks{
            routine(0, QStringLiteral("Felt good")), routine(1, QStringLiteral("Felt good")),
            routine(2, QStringLiteral("Slept late")),
            Task(QStringLiteral("other"), QStringLiteral("Stretch"), 5min, at, {}, {.createdAt = at})};
        // Writes the list with appendJson, member by member, without a JSON tree. The text read
        // back and written again must be the same, so sharing leaves no trace in what is stored.
        const auto write = [](const QList<Task> &list) {
            std::string out = "[";
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i > 0)
                    out.push_back(',');
                list[i].appendJson(out);
            }
            return out + "]";
        };
        const QByteArray text = QByteArray::fromStdString(write(tasks));
        const QList<Task> read = piece == 0 ? decodeStoredList<Task>(text) : readInPieces(text, piece);
        QCOMPARE(read, tasks);
        QCOMPARE(QByteArray::fromStdString(write(read)), text);
        // Equal texts are not enough: both strings must point at the same characters. QString
        // shares its data between copies, so one stored text can serve many records until one of
        // them is changed.
        const auto shared = [](const QString &a, const QString &b) { return a == b && a.constData() == b.constData(); };
        QVERIFY(shared(read[0].title(), read[1].title()));
        QVERIFY(shared(read[0].subTasks()[1].title(), read[2].subTasks()[1].title()));
        QVERIFY(shared(read[0].subTasks()[0].title(), read[3].title())); // the same text in another member
        QVERIFY(shared(*read[0].journalNote(), *read[1].journalNote()));
        QVERIFY(!shared(*read[0].journalNote(), *read[2].journalNote()));
        QVERIFY(read[0].id().constData() != read[1].id().constData());
    }

    // A table of texts with no expected result: the reference reader supplies it. A new row
    // therefore needs nothing but a name and a text, but names beginning with "long list" get an
    // additional check in the test.
    void listReadsAsTheWholeTree_data()
    {
        QTest::addColumn<QString>("text");
        // Sets every optional member, with escapes in the note and a duration that differs from
        // the planned one, so that a member left out or mixed up by the reader makes the
        // comparison fail.
        const Task full(QStringLiteral("f"), QStringLiteral("Full"), 25min, kWhen,
                        {SubTask(QStringLiteral("s1"), QStringLiteral("One"), 5min, true),
                         SubTask(QStringLiteral("s2"), QStringLiteral("Two"), 20min)},
                        {.isCompleted = true,
                         .repeatDays = {1, 3, 7},
                         .createdAt = kWhen.addSecs(-60),
                         .completedAt = kWhen.addSecs(1500),
                         .actualDuration = 1490s,
                         .journalNote = QStringLiteral("Went \"well\"\n"),
                         .isDecision = true});
        QTest::newRow("every field") << listText({full, task("b"), full});
        QTest::newRow("empty list") << " [ ] ";
        // The smallest complete record. Several of the faulty texts below are made from it by
        // adding a single fault.
        const QString required =
            R"({"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]})";
        QTest::newRow("required fields only") << "[" + required + "]";
        QTest::newRow("nulls for the optional fields")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000",)"
               R"("subTasks":[],"isCompleted":null,"repeatDays":null,"createdAt":null,"journalNote":null}])";
        QTest::newRow("missing title")
            << R"([{"id":"a","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        QTest::newRow("title a number")
            << R"([{"id":"a","title":7,"totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        // 6e1 is 60 in value but is a floating-point number to the JSON reader. Whether it is
        // allowed for a duration must be decided as the reference decides it.
        QTest::newRow("fraction duration")
            << R"([{"id":"a","title":"A","totalDurationSeconds":6e1,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        // This is the largest unsigned 64-bit number, which no signed one can hold. It must not
        // turn into -1 on the way.
        QTest::newRow("huge unsigned duration")
            << R"([{"id":"a","title":"A","totalDurationSeconds":18446744073709551615,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        QTest::newRow("text in repeat days")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000",)"
               R"("subTasks":[],"repeatDays":[1,"2"]}])";
        QTest::newRow("step not a map")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[3]}])";
        // The title and the id appear twice. The later value counts, while the member keeps its
        // first place.
        QTest::newRow("a repeated key: first place, last value")
            << R"([{"title":"first","id":"a","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000",)"
               R"("subTasks":[],"title":"second","id":"b"}])";
        QTest::newRow("unknown members, nested")
            << R"([{"x":{"y":[1,{"z":null}]},"id":"a","title":"A","totalDurationSeconds":60,)"
               R"("scheduledStart":"2025-03-01T09:30:00Z","subTasks":[],"w":[[]]}])";
        QTest::newRow("instants with zones")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00+05:30",)"
               R"("createdAt":"2025-03-01T09:30:00.123456","subTasks":[]}])";
        // Mixes characters written directly with escapes for the same kind of characters, a
        // surrogate pair and a zero character among them. In the raw strings the backslashes reach
        // the JSON reader as they are.
        QTest::newRow("unicode and escapes")
            << QStringLiteral(
                   R"([{"id":"\u4efb\u52a1","title":"任务 ☕ 😀 \ud83d\ude00 \u0000 \t","totalDurationSeconds":60,)")
                + R"("scheduledStart":"2025-03-01T09:30:00.000","subTasks":[{"id":"s","title":"é\/","estimatedDurationSeconds":60}]}])";
        QTest::newRow("lone surrogate escape")
            << R"([{"id":"a","title":"\ud800","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        // Two million plain characters and one of three bytes at the end, so the value spans many
        // pieces and its length in bytes differs from its length in characters.
        Task huge(QStringLiteral("h"), QString(qsizetype(2) * 1024 * 1024, u'x') + QStringLiteral("终"), 1min, kWhen,
                  {});
        QTest::newRow("a 2 MB title") << listText({task("a"), huge});
        QTest::newRow("not a list") << R"({"id":"a"})";
        QTest::newRow("a number") << "12";
        QTest::newRow("null") << "null";
        QTest::newRow("trailing text") << "[] x";
        QTest::newRow("cut short") << "[" + required + ",";
        QTest::newRow("number overflow") << "[1e999]";
        // Numbers and texts at the edges: the signed and unsigned kinds, the digit limits, escapes.
        const auto withDuration = [](const QString &seconds) {
            return QStringLiteral(R"([{"id":"a","title":"A","totalDurationSeconds":%1,)"
                                  R"("scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])")
                .arg(seconds);
        };
        // A signed 64-bit number holds any value of 18 digits, some of 19 and none of 20. The rows
        // walk over these limits, where a reader that adds up digits by itself could overflow
        // without notice.
        QTest::newRow("duration of 18 digits") << withDuration(QStringLiteral("999999999999999999"));
        QTest::newRow("duration of 19 digits") << withDuration(QStringLiteral("1000000000000000000"));
        QTest::newRow("duration of 20 digits") << withDuration(QStringLiteral("18446744073709551616"));
        QTest::newRow("duration -0") << withDuration(QStringLiteral("-0"));
        QTest::newRow("negative duration") << withDuration(QStringLiteral("-60"));
        // The smallest signed 64-bit number. Its positive counterpart does not fit, so it cannot
        // be read as a positive number and then negated.
        QTest::newRow("negative duration of 19 digits") << withDuration(QStringLiteral("-9223372036854775808"));
        QTest::newRow("duration with a leading zero") << withDuration(QStringLiteral("060"));
        QTest::newRow("duration 60.0") << withDuration(QStringLiteral("60.0"));
        QTest::newRow("duration 6E1") << withDuration(QStringLiteral("6E1"));
        QTest::newRow("duration a lone minus") << withDuration(QStringLiteral("-"));
        QTest::newRow("duration true") << withDuration(QStringLiteral("true"));
        QTest::newRow("duration nul") << withDuration(QStringLiteral("nul"));
        QTest::newRow("a fraction in an unknown member")
            << R"([{"id":"a","x":[1.5,-2e-3],"title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])";
        // The last two values lie on both sides of the largest 32-bit int, as the days are held as
        // small numbers and a conversion must not wrap.
        QTest::newRow("repeat days signed and unsigned")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000",)"
               R"("subTasks":[],"repeatDays":[0,-1,7,2147483647,2147483648]}])";
        const auto withTitle = [](const QString &title) {
            return QStringLiteral(R"([{"id":"a","title":"%1","totalDurationSeconds":60,)"
                                  R"("scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])")
                .arg(title);
        };
        QTest::newRow("escapes in capitals") << withTitle(QStringLiteral(R"(\u00C9\uD83D\uDE00\u4E2D)"));
        // The escape stands for the letter i, so this is the member id. Comparing the raw bytes of
        // the key would miss it.
        QTest::newRow("a key escaped") << QStringLiteral(
            R"([{"\u0069d":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[]}])");
        QTest::newRow("high surrogate, then no low one") << withTitle(QStringLiteral(R"(\ud83d\u0041)"));
        QTest::newRow("high surrogate at the end") << withTitle(QStringLiteral(R"(\ud83d)"));
        QTest::newRow("escape cut short") << withTitle(QStringLiteral(R"(\u12)"));
        QTest::newRow("unknown escape") << withTitle(QStringLiteral(R"(\x41)"));
        // The first tab is an escape and allowed; the second is the control character itself,
        // which JSON forbids inside a text.
        QTest::newRow("a raw tab in a text") << withTitle(QStringLiteral("a\\tb\tc"));
        // The delete character may stand in a JSON text unescaped, unlike the characters below
        // 0x20, so this row is a good one.
        QTest::newRow("a raw delete in a text") << withTitle(QStringLiteral("a\\u007f\x7f"));
        QTest::newRow("byte-order mark first") << QChar(0xFEFF) + withTitle(QStringLiteral("A"));
        // Puts each of the four kinds of JSON white space around commas, colons and brackets.
        // Nothing in the record's values contains a comma, so the replacement touches only the
        // marks between members.
        QTest::newRow("white space of every kind") << "\r\n\t [ \r\n\t"
                + QString(required)
                      .replace(u',', QStringLiteral(" \r\n\t,\t\r\n "))
                      .replace(QStringLiteral("\":"), QStringLiteral("\"\n:\t"))
                + "\t\r\n ] \n";
        QTest::newRow("a comma too many in a map")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks":[],}])";
        QTest::newRow("a comma too many in the list") << "[" + required + ",]";
        QTest::newRow("a key without its value")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000","subTasks"}])";
        QTest::newRow("a key not a text")
            << R"([{"id":"a","title":"A","totalDurationSeconds":60,"scheduledStart":"2025-03-01T09:30:00.000",7:[]}])";

        // Long lists are read in pieces at once: the same records in the same order, and the
        // same refusal, wherever the fault sits.
        QList<Task> many;
        for (int i = 0; i < 3000; ++i)
            many << (i % 7 == 3 ? full : task(QStringLiteral("t%1").arg(i)));
        const QString longList = listText(many);
        // Guards the rows below: if the records ever got shorter, the list might no longer be long
        // enough to be split, and the rows would test nothing new.
        QVERIFY(longList.size() > qsizetype(512) * 1024);
        QTest::newRow("long list") << longList;
        QTest::newRow("long list, spaced out") << QStringLiteral("\n [ ")
                + longList.mid(1).replace(QStringLiteral("},{"), QStringLiteral("} ,\n\t{")) + " \n";
        // Commas, brackets, quotes and escapes inside texts are no places to cut.
        QList<Task> tricky = many;
        // Every fifth title contains the very marks that separate records. A splitter that looked
        // for them without knowing whether it is inside a text would cut a record in two.
        for (int i = 0; i < tricky.size(); i += 5)
            tricky[i] = tricky[i].copyWith({.title = QStringLiteral(R"(a "quoted" ], {title}, \ [,] \")")});
        QTest::newRow("long list, texts like the list's own marks") << listText(tricky);
        Json bad = Json::parse(longList.toStdString());
        // The fault sits at record 2500 of 3000, so the parts read before it are good and still
        // must not be returned.
        bad[2500].erase("title");
        QTest::newRow("long list, a record without title near its end") << QString::fromStdString(bad.dump());
        QTest::newRow("long list, cut short") << longList.left(longList.size() - 40);
        QTest::newRow("long list, trailing text") << longList + " x";
        QTest::newRow("long list, a stray closing bracket")
            << longList.left(longList.size() / 2) + "]" + longList.mid(longList.size() / 2);
        QTest::newRow("long list, an empty element") << longList.left(longList.size() - 1) + ",,1]";
        QTest::newRow("long list, an element not a map") << longList.left(longList.size() - 1) + ",7]";
        // A piece of nothing but white space is no list of nothing: the whole text is refused.
        QTest::newRow("long list, a comma too many at its end") << longList.left(longList.size() - 1) + ",]";
        QTest::newRow("long list, a comma too many, then white space") << longList.left(longList.size() - 1) + ", \n]";
        // The white space is as long as the list itself, so a part that has nothing else in it is
        // certain to arise when the text is split.
        QTest::newRow("long list, a comma too many, then a piece of white space")
            << longList.left(longList.size() - 1) + "," + QString(longList.size(), u' ') + "]";
        // Where the last record is long, the comma after it is a place to cut.
        const QString longLast = listText(
            many.mid(0, 300) << task(QStringLiteral("long")).copyWith({.title = QString(qsizetype(400) * 1024, u'x')}));
        QTest::newRow("long list, its last record long") << longLast;
        QTest::newRow("long list, its last record long, a comma too many") << longLast.left(longLast.size() - 1) + ",]";
        QTest::newRow("long list, its last record long, a comma too many, then white space")
            << longLast.left(longLast.size() - 1) + ", \n]";
        QTest::newRow("long list, a piece of white space, then a comma")
            << "[" + QString(longList.size(), u' ') + "," + longList.mid(1);
        QString fraction = longList;
        // Adds a floating-point number under an unknown name at the start of a map. It should be
        // skipped like any other unknown member, in a middle part too.
        fraction.insert(fraction.indexOf(u'{', fraction.size() / 3) + 1, QStringLiteral(R"("x":0.5,)"));
        QTest::newRow("long list, a fraction a third of the way in") << fraction;
    }
    void listReadsAsTheWholeTree()
    {
        QFETCH(QString, text);
        platform::FakeClock clock(kWhen); // a record without its creation time is made now
        const auto [expected, error] = wholeTreeRead(text);
        // Splitting needs a second thread, so the check is left out on a machine with a single
        // one. There the list is read whole, which is covered by the rest of the test.
        if (QByteArray(QTest::currentDataTag()).startsWith("long list") && std::thread::hardware_concurrency() > 1) {
            // Read in pieces exactly when the whole is readable; otherwise read whole, for its error.
            const auto pieces = detail::readListInPieces<Task>(text.toUtf8());
            // The split read gives either the complete list or nothing. It carries no error of its
            // own, which is why an unreadable text is read again as a whole.
            QCOMPARE(pieces.has_value(), error.isEmpty());
            if (pieces)
                QVERIFY(*pieces == expected);
        }
        checkReadInPieces(text.toUtf8(), expected, error);
        Fixture f;
        f.store->setString(QStringLiteral("u1_tasks"), text);
        StorageService &s = f.start();
        s.setUserId(QStringLiteral("u1"));
        DebugLogCapture log;
        const QList<Task> loaded = s.loadTasks();
        if (error.isEmpty()) {
            QCOMPARE(loaded, expected);
            QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join('\n')));
        } else {
            QVERIFY(loaded.isEmpty());
            // The failure message joins the expected error and the log, since the log alone would
            // not show what was missing from it.
            QVERIFY2(log.lines().value(0).contains(error), qPrintable(error + " / " + log.lines().join('\n')));
        }
    }

    // The reader as given bytes, which the store never hands it unchecked: what is not UTF-8
    // is refused as the library refuses it, wherever it sits.
    void bytesReadAsTheWholeTree_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const auto withTitle = [](const QByteArray &title) {
            // NOLINTBEGIN(modernize-raw-string-literal): moc misreads a raw string with an odd count of quotes
            return "[{\"id\":\"a\",\"title\":\"" + title
                + "\",\"totalDurationSeconds\":60,\"scheduledStart\":\"2025-03-01T09:30:00.000\",\"subTasks\":[]}]";
            // NOLINTEND(modernize-raw-string-literal)
        };
        // One character of each length, and last U+10FFFF, the highest there is. This row has to
        // be accepted.
        QTest::newRow("two, three and four bytes")
            << withTitle("\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF");
        // C0 80 writes the zero character in two bytes where one is enough. UTF-8 allows only the
        // shortest form, and the next two rows do the same with U+07FF in three bytes and U+FFFF
        // in four.
        QTest::newRow("overlong") << withTitle("\xC0\x80");
        QTest::newRow("overlong of three") << withTitle("\xE0\x9F\xBF");
        QTest::newRow("overlong of four") << withTitle("\xF0\x8F\xBF\xBF");
        // ED A0 80 would be U+D800, half of a surrogate pair, which is no character of its own.
        // The row after it is U+110000, one past the end of the range.
        QTest::newRow("a surrogate") << withTitle("\xED\xA0\x80");
        QTest::newRow("past U+10FFFF") << withTitle("\xF4\x90\x80\x80");
        QTest::newRow("a lead byte F5") << withTitle("\xF5\x80\x80\x80");
        QTest::newRow("a lone continuation byte") << withTitle("\x80");
        QTest::newRow("cut short before the quote") << withTitle("\xE4\xB8");
        // Here the text itself ends within the character, so the reader must notice the end of its
        // input and not look for a third byte.
        QTest::newRow("cut short at the end") << QByteArray("[{\"id\":\"a\",\"title\":\"\xE4\xB8");
        // The length is given because the literal would otherwise end at the zero byte.
        QTest::newRow("a zero byte") << withTitle(QByteArray("a\0b", 3));
        QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + withTitle("A");
        // Two of the three bytes of the mark: not a mark to be skipped, and not the start of a
        // list either.
        QTest::newRow("half a byte-order mark") << "\xEF\xBB" + withTitle("A");
    }
    void bytesReadAsTheWholeTree()
    {
        QFETCH(QByteArray, bytes);
        platform::FakeClock clock(kWhen);
        const auto [expected, error] = wholeTreeRead(bytes.toStdString());
        checkReadInPieces(bytes, expected, error);
        try {
            // The reader gets the bytes directly, after the same bytes were already tried in
            // pieces above. Its message must contain the reference's error, including the position
            // of the bad byte.
            const QList<Task> got = decodeStoredList<Task>(bytes);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("read, where the library says: ") + error));
            QCOMPARE(got, expected);
        } catch (const std::exception &e) {
            QVERIFY2(!error.isEmpty(), e.what());
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), qPrintable(error + " / " + e.what()));
        }
    }

    // Rows the store does not read back exactly, written straight into the file: whatever
    // loads (at once, or later as the app does, a long list on another thread) or saves
    // first, the row is kept aside byte for byte before the save replaces it.
    void oddRowsAreKeptAsideExactly_data()
    {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<QString>("storage"); // "blob", "text", "int", "real"
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("first"); // "load", "load later", "save only"
        const QByteArray good = listText({task("a")}).toUtf8();
        const QByteArray longList = listText(generation(1)).toUtf8();
        // Each odd row is tried with a load before the save, with a load on another thread, and
        // with no load at all. In the last case the save is the first to see the row and has to
        // put it aside itself.
        for (const char *first : {"load", "load later", "save only"}) {
            QTest::addRow("BLOB of a list, %s", first) << 1 << "blob" << good << first;
            QTest::addRow("BLOB of binary, %s", first) << 1 << "blob" << QByteArray("\x00\x01\xff\xfe", 4) << first;
            QTest::addRow("unknown type code, %s", first) << 9 << "text" << good << first;
            QTest::addRow("an int, %s", first) << 2 << "int" << QByteArray("42") << first;
            QTest::addRow("a double, %s", first) << 3 << "real" << QByteArray("2.5") << first;
            QTest::addRow("bad UTF-8 in a title, %s", first)
                << 1 << "text" << QByteArray(good).replace("Task a", "Task \xff\xfe a") << first;
            // C3 announces a two-byte character, but 28 is an ordinary bracket and cannot follow
            // it.
            QTest::addRow("bad UTF-8, not JSON, %s", first) << 1 << "text" << QByteArray("[\xc3\x28") << first;
            QTest::addRow("bad UTF-8 in a long list, %s", first)
                << 1 << "text" << QByteArray(longList).replace("Step of generation 1", "Step \xff\xfe") << first;
            QTest::addRow("bad UTF-8 amid a long list, %s", first)
                << 1 << "text" << QByteArray(longList).insert(longList.size() / 2, "\xc3\x28") << first;
        }
    }
    void oddRowsAreKeptAsideExactly()
    {
        QFETCH(int, typeCode);
        QFETCH(QString, storage);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, first);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        // Opening creates the file with its table, and the reset closes it again, so that the
        // plain SQLite connection below has the file to itself.
        PreferencesStore::open(path).reset(); // creates the table
        // Opens a connection of its own for each use and closes it, so that the store never runs
        // beside it.
        const auto exec = [&](const std::function<void(sqlite3 *)> &fn) {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            fn(db);
            sqlite3_close(db);
        };
        exec([&](sqlite3 *db) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO prefs(key, type, value) VALUES('u1_tasks', ?, ?)", -1, &st, nullptr);
            sqlite3_bind_int(st, 1, typeCode);
            // The bind function decides how SQLite keeps the value, whatever the type code says.
            if (storage == QLatin1String("blob"))
                sqlite3_bind_blob(st, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            else if (storage == QLatin1String("text"))
                sqlite3_bind_text(st, 2, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            else if (storage == QLatin1String("int"))
                sqlite3_bind_int64(st, 2, bytes.toLongLong());
            else
                sqlite3_bind_double(st, 2, bytes.toDouble());
            QCOMPARE(sqlite3_step(st), SQLITE_DONE);
            sqlite3_finalize(st);
        });
        {
            // The block closes the service and the store before the file is looked at again from
            // outside.
            auto store = std::shared_ptr<PreferencesStore>(PreferencesStore::open(path));
            StorageService s(store);
            s.init().waitForFinished();
            s.setUserId(QStringLiteral("u1"));
            if (first == QLatin1String("load")) {
                s.loadTasks();
            } else if (first == QLatin1String("load later")) {
                const StorageService::LaterTasks later = s.loadTasksLater();
                QTRY_VERIFY_WITH_TIMEOUT(later.all.isFinished(), 20000);
            }
            // Whatever happened before, this save replaces the row, so from here on the copy is
            // the only place with the old bytes.
            s.saveTasks({task("t2")});
            store->waitForWrites();
            QCOMPARE(ids(s.loadTasks()), QStringList{QStringLiteral("t2")});
        }
        exec([&](sqlite3 *db) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(
                db, "SELECT type, typeof(value), CAST(value AS BLOB) FROM prefs WHERE key = 'u1_tasks_unreadable'", -1,
                &st, nullptr);
            QCOMPARE(sqlite3_step(st), SQLITE_ROW);
            QCOMPARE(sqlite3_column_int(st, 0), typeCode);
            const QString kind = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
            // SQLite calls a whole number \"integer\", while the table of this test says int; the
            // other three names are the same.
            QCOMPARE(kind, storage == QLatin1String("int") ? QStringLiteral("integer") : storage);
            if (storage == QLatin1String("blob") || storage == QLatin1String("text"))
                QCOMPARE(QByteArray(static_cast<const char *>(sqlite3_column_blob(st, 2)), sqlite3_column_bytes(st, 2)),
                         bytes);
            sqlite3_finalize(st);
        });
    }

    // Personal data: the folder is the user's alone, and so are the store's files.
    void storeFolderAndFilesArePrivate()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(folder));
        // The folder starts out readable for everyone, as a usual umask leaves it. Opening the
        // store has to narrow the rights of a folder that already exists.
        QVERIFY(QFile::setPermissions(folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QString path = folder + QStringLiteral("/prefs.sqlite");
        {
            auto store = PreferencesStore::open(path);
            store->setString(QStringLiteral("k"), QStringLiteral("v"));
            store->waitForWrites();
            // SQLite may keep two more files beside the database, and recent changes stand in them
            // in plain form. They are checked while the store is open, as they can vanish when it
            // is closed; one that is absent is skipped.
            for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
                if (!QFile::exists(file))
                    continue;
                // Qt reports the rights of the current user next to those of the owner. These
                // repeated bits are taken out, so that only owner, group and others are compared.
                QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                         QFile::ReadOwner | QFile::WriteOwner);
            }
        }
        const auto folderMode = QFile::permissions(folder) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(folderMode, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void unreadableCopiesAreNeverLost()
    {
        Fixture f;
        f.store->setString("anonymous_tasks", "[broken one");
        StorageService &s = f.start();
        s.loadTasks();
        s.loadTasks(); // the same text again: no second copy
        QCOMPARE(f.store->getString("anonymous_tasks_unreadable"), std::optional<QString>("[broken one"));
        QVERIFY(!f.store->contains("anonymous_tasks_unreadable_2"));

        // A second, different broken text gets a copy of its own with a number from 2 upwards.
        // Writing over the first copy would lose the text that was put aside earlier.
        f.store->setString("anonymous_tasks", "[broken two"); // e.g. written by another build
        QVERIFY(s.loadTasks().isEmpty());
        QCOMPARE(f.store->getString("anonymous_tasks_unreadable"), std::optional<QString>("[broken one"));
        QCOMPARE(f.store->getString("anonymous_tasks_unreadable_2"), std::optional<QString>("[broken two"));
    }

    // Saves over two lists that were never loaded, one unreadable and one good. The save itself
    // must look at the old text before replacing it, and it keeps only what could not have been
    // read.
    void saveWithoutLoadKeepsUnreadable()
    {
        Fixture f;
        f.store->setString("u9_routines", "[{\"id\":1}]");
        f.store->setString("u9_tasks", listText({task("ok")}));
        StorageService &s = f.start();
        s.setUserId(QStringLiteral("u9"));
        DebugLogCapture log;
        s.saveRoutines({routine("new")});
        s.saveTasks({task("new")});
        QCOMPARE(f.store->getString("u9_routines_unreadable"), std::optional<QString>("[{\"id\":1}]"));
        QVERIFY(!f.store->contains("u9_tasks_unreadable")); // readable text is simply replaced
        QCOMPARE(s.loadRoutines().size(), 1);
        QCOMPARE(ids(s.loadTasks()), QStringList{"new"});
    }

    // A row with an empty text counts as no value: defaults, no error in the log and no copy put
    // aside, since there is nothing in it to save.
    void emptyTextIsAbsent()
    {
        Fixture f;
        for (const char *k :
             {"anonymous_tasks", "anonymous_routines", "anonymous_api_settings", "anonymous_gamification"})
            f.store->setString(k, "");
        DebugLogCapture log;
        StorageService &s = f.start();
        QVERIFY(s.loadTasks().isEmpty());
        QVERIFY(s.loadRoutines().isEmpty());
        QVERIFY(s.loadApiSettings() == ApiSettings::defaults());
        QVERIFY(!s.loadGamificationState());
        QVERIFY(log.lines().isEmpty());
        QVERIFY(!f.store->contains("anonymous_tasks_unreadable"));
    }

    // The unreadable rows have the key at different places and with different faults. Each would
    // tempt an error message to quote the text around the fault.
    void apiSettingsLoad_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty map") << "{}" << false;
        QTest::newRow("no model") << R"({"apiKey":"sk-secret-42","baseUrl":"https://x"})" << false;
        QTest::newRow("key a number") << R"({"apiKey":42,"baseUrl":"https://x","model":"m"})" << false;
        QTest::newRow("a list") << R"(["sk-secret-42","https://x","m"])" << false;
        QTest::newRow("bad JSON") << R"({"apiKey":"sk-secret-42")" << false;
        // The JSON library's own message would quote the text read so far: the key.
        QTest::newRow("control character after the key")
            << QStringLiteral("{\"apiKey\":\"sk-secret-42\u0001\"}") << false;
        QTest::newRow("bare key") << R"({"apiKey":sk-secret-42})" << false;
        QTest::newRow("nested deep") << QStringLiteral("{\"apiKey\":\"sk-secret-42\",\"x\":") + QString(5000, u'[')
                                     << false;
        QTest::newRow("complete") << R"({"apiKey":"sk-secret-42","baseUrl":"https://x","model":"m"})" << true;
    }
    void apiSettingsLoad()
    {
        QFETCH(QString, stored);
        QFETCH(bool, readable);
        Fixture f;
        f.store->setString("anonymous_api_settings", stored);
        StorageService &s = f.start();
        DebugLogCapture log;
        const ApiSettings got = s.loadApiSettings();
        if (readable) {
            // A complete older record is still read with the key it contains; the holder needs
            // that key to move it.
            QVERIFY(got
                    == ApiSettings(QStringLiteral("sk-secret-42"), QStringLiteral("https://x"), QStringLiteral("m")));
            QVERIFY(log.lines().isEmpty());
            return;
        }
        QVERIFY(got == ApiSettings::defaults());
        // One line for the whole failure, which gives its kind and not the text. The search is for
        // the start of the key, so a shortened quotation is caught too.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("Error loading API settings: "));
        QVERIFY2(!log.lines().first().contains("sk-secret"), qPrintable(log.lines().first()));
    }

    // A stored state must be a map; its members are not examined by the service. Anything else
    // gives no state and one logged error.
    void gamificationState_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<bool>("logged");
        QTest::newRow("map") << R"({"currentXp":10,"level":1,"totalXpEarned":10,"achievements":[]})"
                             << R"({"currentXp":10,"level":1,"totalXpEarned":10,"achievements":[]})" << false;
        QTest::newRow("a list") << "[1]"
                                << "" << true;
        QTest::newRow("a number") << "7"
                                  << "" << true;
        QTest::newRow("bad JSON") << "{"
                                  << "" << true;
    }
    void gamificationState()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(bool, logged);
        Fixture f;
        f.store->setString("anonymous_gamification", stored);
        StorageService &s = f.start();
        DebugLogCapture log;
        const auto got = s.loadGamificationState();
        // The texts are compared, so the order of the members counts as well: they come back as
        // they were stored.
        QCOMPARE(got ? QString::fromStdString(got->dump()) : QString(), expected);
        QCOMPARE(log.contains("Error loading gamification state: "), logged);
    }

    // The session note is one key for the whole device, read back as stored, none when it is
    // not a map; saving the same note again writes nothing. A store that held no value at all
    // when it was opened says so (a first start), and the session note stands in the table.
    void accountSessionNote()
    {
        Fixture f;
        {
            StorageService &s = f.start();
            // The store had no rows when it was opened, the sign of a first start. The rows
            // written below must not change this answer for later services into another first
            // start.
            QVERIFY(s.wasEmptyAtOpen());
            QVERIFY(!s.loadAccountSession());
            s.setUserId(QStringLiteral("u1"));
            const Json note{{"signedIn", true}, {"user", {{"uid", "u1"}}}};
            s.saveAccountSession(note).waitForFinished();
            QCOMPARE(s.loadAccountSession(), std::optional<Json>(note));
            QVERIFY(f.store->contains(QStringLiteral("account_session")));
            // The same note again gives a future that is finished on return, because no write was
            // needed.
            QVERIFY(s.saveAccountSession(note).isFinished()); // nothing to write
            s.setUserId(QStringLiteral("u2"));
            // The account has changed in between, and the note is the same: its key has no user
            // prefix.
            QCOMPARE(s.loadAccountSession(), std::optional<Json>(note));
        }
        // A second service, as on the next start, now finds rows and no longer reports an empty
        // store.
        StorageService again(f.store);
        again.init().waitForFinished();
        QVERIFY(!again.wasEmptyAtOpen());
        f.store->setString(QStringLiteral("account_session"), QStringLiteral("[1]"));
        DebugLogCapture log;
        QVERIFY(!again.loadAccountSession());
        QVERIFY(log.contains("Error loading the account session note: "));
    }

    // Before init, a load throws at once, while a save reports the same message through its
    // future. Callers that do not wait for a save are therefore not interrupted by an exception.
    void notInitialised()
    {
        Fixture f;
        StorageService s(f.store);
        const QString msg = QStringLiteral("StorageService not initialized. Call init() first.");
        const std::function<void()> loads[] = {
            [&] { s.loadTasks(); },
            [&] { s.loadRoutines(); },
            [&] { s.loadApiSettings(); },
            [&] { s.loadAIPersona(); },
            [&] { s.loadThemeMode(); },
            [&] { s.loadLocale(); },
            [&] { s.loadVibrationIntensity(); },
            [&] { s.loadAutoLandscapeFocus(); },
            [&] { s.loadMorningReportEnabled(); },
            [&] { s.loadIsFirstLaunch(); },
            [&] { s.loadGamificationState(); },
            [&] { s.loadAccountSession(); },
        };
        for (const auto &load : loads)
            QCOMPARE(stateErrorOf(load), msg);

        const QList<QFuture<void>> saves = {
            s.saveTasks({task("t")}),
            s.saveRoutines({}),
            s.saveApiSettings(ApiSettings::defaults()),
            s.saveAIPersona("rushed"),
            s.saveThemeMode(ThemeMode::Dark),
            s.saveLocale("en"),
            s.saveVibrationIntensity(0.2),
            s.saveAutoLandscapeFocus(true),
            s.saveMorningReportEnabled(true),
            s.setFirstLaunchCompleted(),
            s.saveGamificationState(Json::object()),
            s.saveAccountSession(Json{{"signedIn", false}}),
            s.setUserId("u7"),
        };
        for (const QFuture<void> &save : saves) {
            QVERIFY(save.isFinished());
            // Waiting for a failed future throws the exception it carries. The wait is made on a
            // copy, since the loop's reference is const; both share the same state.
            QCOMPARE(stateErrorOf([&] { QFuture<void>(save).waitForFinished(); }), msg);
        }
        QCOMPARE(s.currentUserId(), std::optional<QString>(QStringLiteral("u7"))); // still taken in memory
        // None of the refused saves left a row, not even the account id that was taken over in
        // memory.
        QVERIFY(f.store->keys().isEmpty());
    }

    void initFailsWhenTheStoreCannotOpen()
    {
        QTemporaryDir dir;
        // The service gets a function that opens the store and calls it in init. The folder does
        // not exist and the file name has 1000 characters, so opening cannot succeed.
        StorageService s(
            [&] { return PreferencesStore::open(dir.filePath("no/such/folder/x/") + QString(1000, 'x')); });
        DebugLogCapture log;
        QFuture<void> init = s.init();
        // The failure is known when init returns. It is held in the future, so the call itself
        // does not throw.
        QVERIFY(init.isFinished());
        bool threw = false;
        try {
            init.waitForFinished();
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(!s.isInitialized());
        QVERIFY(log.contains("Error opening preferences store: "));
    }

    // An account id of the wrong type must not stop the start. It is logged, and the service goes
    // on as if nobody were signed in.
    void mistypedStoredUserIdIsNoUser()
    {
        Fixture f;
        f.store->setInt("current_user_id", 12);
        DebugLogCapture log;
        StorageService &s = f.start();
        QVERIFY(s.isInitialized());
        QVERIFY(!s.currentUserId());
        QCOMPARE(s.userKey("tasks"), QStringLiteral("anonymous_tasks"));
        QVERIFY(log.contains("Error loading current user id: "));
    }

    void savesReachTheFile()
    {
        Fixture f;
        StorageService &s = f.start();
        s.setUserId(QStringLiteral("u1"));
        QFuture<void> last = s.saveTasks({task("t1"), task("t2")});
        s.saveThemeMode(ThemeMode::System);
        last.waitForFinished();
        // The future waited for belongs to the list; the theme was saved after it, and this wait
        // covers that write too.
        f.store->waitForWrites();

        StorageService again(std::shared_ptr<PreferencesStore>(PreferencesStore::open(f.store->path())));
        // No account is set here: init finds u1 in the file, and without it the list would come
        // from the anonymous key.
        again.init().waitForFinished();
        QCOMPARE(ids(again.loadTasks()), QStringList({"t1", "t2"}));
        QCOMPARE(again.loadThemeMode(), ThemeMode::System);
    }

    // Saves made back to back keep their order: each load sees the list saved last, and the
    // file ends with it.
    void savesKeepTheirOrderAndTheLastWins()
    {
        Fixture f;
        StorageService &s = f.start();
        s.setUserId(QStringLiteral("u1"));
        QList<QFuture<void>> saves;
        for (int g = 1; g <= 20; ++g) {
            // The list grows by 50 tasks with each save, from 50 to 1000, so both the size and the
            // titles tell which save a load sees.
            saves.append(s.saveTasks(generation(g).mid(0, qsizetype(50) * g)));
            // Loads in between, while earlier writes may still be waiting. After the fourth save
            // it must see 200 tasks of generation 4, not what the file has at that moment.
            if (g % 4 == 0) {
                const QList<Task> loaded = s.loadTasks();
                QCOMPARE(loaded.size(), 50 * g);
                QCOMPARE(loaded.last().title(), QStringLiteral("generation %1").arg(g));
            }
        }
        s.saveTasks({task("last")});
        for (auto &f : saves)
            f.waitForFinished();
        // The last save's future was not kept, so its write is waited for through the store.
        f.store->waitForWrites();
        QCOMPARE(ids(s.loadTasks()), QStringList{"last"});
        StorageService again(std::shared_ptr<PreferencesStore>(PreferencesStore::open(f.store->path())));
        again.init().waitForFinished();
        again.setUserId(QStringLiteral("u1"));
        QCOMPARE(ids(again.loadTasks()), QStringList{"last"});
    }

    // A kill right after a change leaves one whole list on disk, never a mix of two.
    void killedAfterAChangeLeavesAWholeList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.sqlite"));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this very program again; the argument makes main() run childSaver instead of the
        // tests.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-saver"), path});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        while (!out.contains("gen 10\n")) {
            // Waits up to 30 seconds for each portion of output. A child that hangs or ends early
            // fails the test here and does not block it.
            QVERIFY2(child.waitForReadyRead(30000), out.constData());
            out += child.readAllStandardOutput();
        }
        child.kill(); // SIGKILL, with later saves still being made and written
        QVERIFY(child.waitForFinished());

        StorageService s(std::shared_ptr<PreferencesStore>(PreferencesStore::open(path)));
        s.init().waitForFinished();
        s.setUserId(QStringLiteral("u1"));
        const QList<Task> tasks = s.loadTasks();
        QCOMPARE(tasks.size(), kGenerationTasks);
        const QString title = tasks.first().title();
        // Takes the number after the space: \"generation 12\" gives 12. Generation 10 was reported
        // as being on disk, so the file may have a later one but none before it.
        QVERIFY(title.section(u' ', 1).toInt() >= 10);
        // Every task and its step must name the same generation as the first task. One that
        // differs would mean that parts of two saves were mixed.
        for (const Task &t : tasks) {
            QCOMPARE(t.title(), title);
            QCOMPARE(t.subTasks().first().title(), QStringLiteral("Step of ") + title);
        }
    }

    // Without an override the provider gives a service that has not been initialised, so a program
    // has to supply its own, ready one. The addresses are compared to show that the container
    // hands out that very object.
    void providerDefaultIsUninitialised()
    {
        platform::ProviderContainer plain;
        const auto fresh = plain.read(storageServiceProvider);
        QVERIFY(fresh);
        QVERIFY(!fresh->isInitialized());

        Fixture f;
        auto ready = std::make_shared<StorageService>(f.store);
        ready->init().waitForFinished();
        platform::ProviderContainer overridden({storageServiceProvider.overrideWithValue(ready)});
        QCOMPARE(overridden.read(storageServiceProvider).get(), ready.get());
    }
};

// Written by hand because the same program also serves as the child process. That case has to be
// recognised before the test library sees the arguments, which it would refuse.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--child-saver")
        return childSaver(QString::fromLocal8Bit(argv[2]));
    StorageServiceTest test;
    // The usual test macros do this in the main() they make; here it has to be done by hand so
    // that Qt Test knows where the sources are.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_storage_service.moc"
