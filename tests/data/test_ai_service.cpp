// The AI planning client against the local chat-completions stand-in: the request it sends,
// the three-attempt loop with each kind of outcome, the whole-request time limit, the failure
// texts, and that no key reaches the debug log.

#include "app/data/services/ai_service.h"
#include "platform/base/debug_log.h"
#include "support/standin_chat.h"
#include "support/standin_server.h"

#include <QTcpServer>
#include <QtTest>

using namespace vorlo;
using vorlo::testing::ChatCompletionsStandIn;
using vorlo::testing::ChatReply;
using vorlo::testing::StandInJson;
using vorlo::testing::StandInServer;

namespace {

// Expected in the Authorization header and searched for in the log by diagnosticsNameTheAttempt,
// so it should not resemble ordinary log text.
const QString kKey = QStringLiteral("sk-test-5ecret-key");

// The minutes add up to 30, the budget that decomposeTask is given wherever this plan is expected
// to pass. Another sum would be rejected as a duration mismatch.
const QString kGoodPlan = QStringLiteral(
    R"([{"title": "Gather", "duration_minutes": 10}, {"title": "Draft", "duration_minutes": 20}])");
// total_minutes has to equal the sum of the steps, 10 + 20, for the estimate to be accepted.
const QString kGoodEstimate = QStringLiteral(
    R"({"total_minutes": 30, "steps": [{"title": "Gather", "duration_minutes": 10}, {"title": "Draft", "duration_minutes": 20}]})");

// One token of a scripted attempt: "500", "null", "stall", "security", "error", "error-text",
// "no-choices", "no-content", "number-content", "bad-utf8", "mismatch", "marker", "good".
ChatReply reply(const QString &token, bool estimate)
{
    if (token == QLatin1String("500"))
        return ChatReply::withStatus(500);
    // Valid JSON with nothing in it: the client counts this as an unusable answer, not as a failed
    // request.
    if (token == QLatin1String("null"))
        return ChatReply::raw("null");
    if (token == QLatin1String("stall"))
        return ChatReply::stalled();
    if (token == QLatin1String("security"))
        return ChatReply::errorObject({{"code", "security_audit_fail"}, {"message", "blocked"}});
    if (token == QLatin1String("error"))
        return ChatReply::errorObject({{"code", "quota"}, {"message", "quota exceeded"}});
    // The error member is a plain string here, so there is neither a code nor a message to read
    // from it.
    if (token == QLatin1String("error-text"))
        return ChatReply::errorObject("boom");
    if (token == QLatin1String("no-choices"))
        return ChatReply::raw(R"({"choices": []})");
    if (token == QLatin1String("no-content"))
        return ChatReply::contentJson(nullptr);
    if (token == QLatin1String("number-content"))
        return ChatReply::contentJson(42);
    if (token == QLatin1String("bad-utf8"))
        return ChatReply::raw("{\"choices\": [{\"message\": {\"content\": \"\xff\xfe\"}}]}");
    // Both forms are well formed but do not add up: the estimate claims 30 minutes with 10 in
    // steps, and the plan has 10 + 10 = 20 against a budget of 30.
    if (token == QLatin1String("mismatch"))
        return ChatReply::content(
            estimate ? QStringLiteral(R"({"total_minutes": 30, "steps": [{"title": "A", "duration_minutes": 10}]})")
                     : QStringLiteral(
                         R"([{"title": "A", "duration_minutes": 10}, {"title": "B", "duration_minutes": 10}])"));
    // The refusal arrives inside an otherwise normal answer, in the content, and not as an error
    // object around it.
    if (token == QLatin1String("marker"))
        return ChatReply::content(QStringLiteral(R"({"error": "security_violation"})"));
    if (token == QLatin1String("deep")) // about 200 KB, nested 100,000 levels
        return ChatReply::raw("{\"choices\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
    if (token == QLatin1String("huge")) // past the reply cap
        return ChatReply::content(QString(qsizetype(5) * 1024 * 1024, u'x'));
    // The brackets sit inside the content string, so the outer reply is shallow and parses; the
    // depth shows only when the content is parsed in turn.
    if (token == QLatin1String("deep-content")) // a deep answer inside a well-formed reply
        return ChatReply::content(estimate ? QStringLiteral("{\"steps\":") + QString(100000, u'[')
                                          + QString(100000, u']') + u'}'
                                           : QString(100000, u'[') + QString(100000, u']'));
    if (token == QLatin1String("good"))
        return ChatReply::content(estimate ? kGoodEstimate : kGoodPlan);
    // Ends the program at once, so a misspelt token in a script cannot pass for a reply.
    qFatal("unknown token");
}

// One template serves both result types. It has to succeed before outcome() is called, because
// result() blocks on a future that is not finished.
template <class T>
bool settle(const QFuture<T> &f)
{
    return vorlo::testing::waitForFinished(f);
}

// "steps:10,20", "total:30;steps:10,20", or "error:<text>".
QString outcome(const QFuture<QList<SubTask>> &f)
{
    try {
        QStringList minutes;
        // Minutes are cut to whole numbers for display, so outcome() cannot show seconds left over
        // in a step; compare SubTask values where those matter.
        for (const SubTask &s : f.result())
            minutes << QString::number(std::chrono::duration_cast<std::chrono::minutes>(s.estimatedDuration()).count());
        return QStringLiteral("steps:") + minutes.join(u',');
    } catch (const AIServiceError &e) {
        return QStringLiteral("error:") + e.message();
    }
}

// An estimate without steps still shows its total, as in "total:60;steps:", which sets it apart
// from an error.
QString outcome(const QFuture<AIEstimateResult> &f)
{
    try {
        const AIEstimateResult r = f.result();
        QStringList minutes;
        for (const SubTask &s : r.subTasks)
            minutes << QString::number(std::chrono::duration_cast<std::chrono::minutes>(s.estimatedDuration()).count());
        return QStringLiteral("total:%1;steps:%2")
            .arg(std::chrono::duration_cast<std::chrono::minutes>(r.totalDuration).count())
            .arg(minutes.join(u','));
    } catch (const AIServiceError &e) {
        return QStringLiteral("error:") + e.message();
    }
}

} // namespace

class TestAiService : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInServer> server_;
    // Declared after server_ because it is built on it; reverse destruction order then removes it
    // first.
    std::unique_ptr<ChatCompletionsStandIn> chat_;

    // The limit goes to the constructor and applies to planning requests. The empty IdGenerator is
    // there only because the limit is the argument after it; stepsGetFreshIdsAndKeepTheirTitles
    // passes a real one.
    std::shared_ptr<ZhipuAIService> service(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                            const QString &key = kKey)
    {
        return std::make_shared<ZhipuAIService>(ApiSettings(key, chat_->url(), QStringLiteral("test-model")),
                                                AIPersona::Balanced, ZhipuAIService::IdGenerator(), limit);
    }

private slots:
    // A failed listen() returns before chat_ exists, and QtTest then skips the test function.
    void init()
    {
        server_ = std::make_unique<StandInServer>();
        QVERIFY(server_->listen());
        chat_ = std::make_unique<ChatCompletionsStandIn>(*server_);
    }
    void cleanup()
    {
        chat_.reset();
        server_.reset();
    }

    // Only the exact text "en" selects the English prompt. Other languages such as fr, and even
    // "EN", get the Chinese one.
    void requestShape_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("english");
        QTest::newRow("en") << "en" << true;
        QTest::newRow("zh") << "zh" << false;
        QTest::newRow("zh_CN") << "zh_CN" << false;
        QTest::newRow("fr") << "fr" << false;
        QTest::newRow("EN is not en") << "EN" << false;
    }
    void requestShape()
    {
        QFETCH(QString, language);
        QFETCH(bool, english);
        // 20 + 25 matches the 45 minutes left after truncation, so the plan is accepted on the
        // first attempt. Rounding up to 46 would make it fail.
        chat_->script({ChatReply::content(
            QStringLiteral(R"([{"title": "A", "duration_minutes": 20}, {"title": "B", "duration_minutes": 25}])"))});
        // 45 * 60 + 59 is 2759 seconds, one short of 46 minutes. The title has angle brackets of
        // its own, which must reach the prompt unchanged inside the brackets the prompt puts
        // around it.
        auto f = service()->decomposeTask(QStringLiteral("Plan <trip>"), std::chrono::seconds(45 * 60 + 59), language);
        QVERIFY(settle(f));
        QCOMPARE(outcome(f), QStringLiteral("steps:20,25")); // the budget is truncated to 45 minutes

        QCOMPARE(chat_->requests().size(), 1);
        const auto request = chat_->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/v1/chat/completions"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("authorization"), "Bearer " + kKey.toUtf8());
        const StandInJson body = ChatCompletionsStandIn::body(request);
        QVERIFY(body.is_object());
        // Just model and messages, with model first; an extra request parameter fails here.
        QCOMPARE(body.size(), size_t(2));
        QCOMPARE(body.begin().key(), std::string("model"));
        QCOMPARE(body["model"].get<std::string>(), std::string("test-model"));
        const StandInJson &messages = body["messages"];
        // Planning sends two messages, the instructions as system and the task as user, and their
        // order matters to the lookups below.
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(messages[0].size(), size_t(2));
        QCOMPARE(messages[0]["role"].get<std::string>(), std::string("system"));
        QCOMPARE(messages[1]["role"].get<std::string>(), std::string("user"));
        const QString user = QString::fromStdString(messages[1]["content"].get<std::string>());
        QCOMPARE(user.startsWith(QStringLiteral("Task Title: <Plan <trip>>\nTotal Duration: 45 minutes.")), english);
        // Together with the line before, this demands one prompt and rules out the other, so a
        // user message in neither language fails as well.
        QCOMPARE(user.startsWith(QStringLiteral("任务标题: <Plan <trip>>\n总时长: 45 分钟。")), !english);
    }

    void attemptLoop_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("decompose");
        QTest::addColumn<QString>("estimate");
        QTest::addColumn<int>("requests");
        // Splits on single spaces, so a double space would give an empty token and end in qFatal.
        const auto s = [](const char *tokens) { return QString::fromLatin1(tokens).split(u' '); };
        // The two calls report the same failure differently: decomposeTask hides the cause behind
        // "generic", while estimateAndDecompose passes it on.
        QTest::newRow("status 500 three times") << s("500 500 500") << "error:generic"
                                                << "error:AI Error: 500" << 3;
        QTest::newRow("two 500s, then accepted") << s("500 500 good") << "steps:10,20"
                                                 << "total:30;steps:10,20" << 3;
        // A time-out is the exception to that rule: both calls name it, even when earlier attempts
        // failed for another reason.
        QTest::newRow("stall on attempt 3") << s("500 500 stall") << "error:timeout"
                                            << "error:timeout" << 3;
        // A stall uses up one attempt and does not end the loop.
        QTest::newRow("stall on attempt 1, then accepted") << s("stall good") << "steps:10,20"
                                                           << "total:30;steps:10,20" << 2;
        // This code ends the loop at once. The good reply is scripted behind it to show that no
        // second request is made.
        QTest::newRow("error object with security code") << s("security good") << "error:security_audit_fail"
                                                         << "error:security_audit_fail" << 1;
        QTest::newRow("error object without it") << s("error error error") << "error:generic"
                                                 << "error:AI Error: quota exceeded" << 3;
        QTest::newRow("error that is not an object") << s("error-text error-text error-text") << "error:generic"
                                                     << "error:AI Error: Unknown error" << 3;
        // Three unusable answers are not an error: decomposeTask returns an empty list, and
        // estimateAndDecompose a default of 60 minutes without steps.
        QTest::newRow("null bodies") << s("null null null") << "steps:"
                                     << "total:60;steps:" << 3;
        // The last attempt decides the ending. An unusable third answer gives the empty result
        // although two real errors came before it.
        QTest::newRow("soft failure after two errors") << s("500 error mismatch") << "steps:"
                                                       << "total:60;steps:" << 3;
        // The reverse order: two unusable answers followed by a 500 end in an error.
        QTest::newRow("error after two soft failures") << s("null mismatch 500") << "error:generic"
                                                       << "error:AI Error: 500" << 3;
        QTest::newRow("rejected answers") << s("mismatch mismatch mismatch") << "steps:"
                                          << "total:60;steps:" << 3;
        QTest::newRow("no choices") << s("no-choices no-choices no-choices") << "steps:"
                                    << "total:60;steps:" << 3;
        QTest::newRow("no content") << s("no-content no-content no-content") << "steps:"
                                    << "total:60;steps:" << 3;
        // Content of the wrong type counts as an error, whereas null content in the row above is
        // merely unusable.
        QTest::newRow("content not text") << s("number-content number-content number-content") << "error:generic"
                                          << "error:Reply content is not text" << 3;
        QTest::newRow("reply not UTF-8") << s("bad-utf8 bad-utf8 bad-utf8") << "error:generic"
                                         << "error:Reply is not valid UTF-8" << 3;
        // The reply is refused for its depth before use; 100,000 levels are far beyond the 256
        // allowed.
        QTest::newRow("deep replies") << s("deep deep deep") << "error:generic"
                                      << "error:chat reply nested deeper than 256 levels" << 3;
        QTest::newRow("huge replies") << s("huge huge huge") << "error:generic"
                                      << "error:Reply too large" << 3;
        // Equal depth inside the content is treated as a bad answer and not as a failed request,
        // so the result is empty and no error is raised.
        QTest::newRow("deep answers") << s("deep-content deep-content deep-content") << "steps:"
                                      << "total:60;steps:" << 3;
        QTest::newRow("huge, then accepted") << s("huge good") << "steps:10,20"
                                             << "total:30;steps:10,20" << 2;
        // The marker ends the loop just as the error object does, and is reported with the same
        // text.
        QTest::newRow("marker on attempt 1") << s("marker good") << "error:security_audit_fail"
                                             << "error:security_audit_fail" << 1;
        QTest::newRow("marker after a 500") << s("500 marker good") << "error:security_audit_fail"
                                            << "error:security_audit_fail" << 2;
    }
    void attemptLoop()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, decompose);
        QFETCH(QString, estimate);
        QFETCH(int, requests);
        // Long enough for a loaded machine; stalls end by this limit.
        const std::chrono::milliseconds limit(script.contains(QStringLiteral("stall")) ? 300 : 10000);

        // The same script goes through both calls. Rows that stop early leave replies over, so the
        // second script() call has to start afresh for the second pass to be valid.
        for (bool est : {false, true}) {
            QList<ChatReply> replies;
            for (const QString &t : script)
                replies << reply(t, est);
            chat_->script(replies);
            // Without this the second pass would also count the first one's requests.
            server_->clearRequests();
            auto svc = service(limit);
            QString actual;
            if (est) {
                auto f = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
                QVERIFY(settle(f));
                actual = outcome(f);
                QCOMPARE(actual, estimate);
            } else {
                auto f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
                QVERIFY(settle(f));
                actual = outcome(f);
                QCOMPARE(actual, decompose);
            }
            // Both calls must use the same number of attempts; only their results may differ.
            QCOMPARE(chat_->requests().size(), requests);
        }
    }

    // The limit is on the whole request: a reply that keeps trickling in but is not complete
    // when the limit passes is a time-out, however lively the line is.
    void limitCoversTheWholeRequest()
    {
        const ChatReply slow = reply(QStringLiteral("good"), false).trickled(20); // about 3 s for the body
        // A time-out is tried again, so three slow replies are needed to fill the loop. Each is
        // cut off at 300 ms, long before its body is complete.
        chat_->script({slow, slow, slow});
        auto f = service(std::chrono::milliseconds(300))
                     ->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        QVERIFY(settle(f));
        QCOMPARE(outcome(f), QStringLiteral("error:timeout"));
        QCOMPARE(chat_->requests().size(), 3);
    }

    void diagnosticsNameTheAttempt()
    {
        // Each attempt fails in its own way, so each logged line can be tied to its attempt
        // number.
        chat_->script({reply(QStringLiteral("null"), false), reply(QStringLiteral("no-choices"), false),
                       reply(QStringLiteral("mismatch"), false)});
        platform::DebugLogCapture log;
        auto f = service()->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        QVERIFY(settle(f));
        QVERIFY(log.contains(QStringLiteral("Attempt 1: data is null")));
        QVERIFY(log.contains(QStringLiteral("Attempt 2: Invalid choices structure")));
        // 10 + 10 gives the 20 that is reported against the budget of 30. A rejected plan writes
        // this reason and also the line that carries the attempt number.
        QVERIFY(log.contains(QStringLiteral("Validation failed: Duration mismatch. Expected exactly 30, Got: 20")));
        QVERIFY(log.contains(QStringLiteral("Attempt 3: Invalid format or validation failed, retrying...")));

        // The capture from the first half is still running. The lines expected below differ from
        // the earlier ones in text or attempt number, so an old line cannot satisfy them.
        chat_->script({reply(QStringLiteral("no-content"), true), reply(QStringLiteral("mismatch"), true),
                       reply(QStringLiteral("null"), true)});
        auto g = service()->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("zh"));
        QVERIFY(settle(g));
        QVERIFY(log.contains(QStringLiteral("Attempt 1: content is null")));
        QVERIFY(log.contains(QStringLiteral("Attempt 2: Invalid format or estimation failed, retrying...")));
        QVERIFY(log.contains(QStringLiteral("Attempt 3: data is null")));
        // Goes through the whole log of both calls, six attempts in all.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(kKey), qPrintable(line));
    }

    // An unparsable answer of megabytes shows in the log as a short excerpt, on each attempt.
    void unparsableAnswerIsLoggedShort()
    {
        // About 3 MB stays below the reply cap that the 5 MB token exceeds, so this content gets
        // as far as the parser and fails there.
        const ChatReply big = ChatReply::content(QStringLiteral("[") + QString(qsizetype(3) * 1024 * 1024, u'x')
                                                 + u']');
        chat_->script({big, big, big});
        platform::DebugLogCapture log;
        auto f = service()->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        QVERIFY(settle(f));
        // An empty list and not an error: confirms that the parser rejected the answer, and not
        // the size check.
        QCOMPARE(outcome(f), QStringLiteral("steps:"));
        int parseLines = 0;
        for (const QString &line : log.lines()) {
            // The bound holds for each line in the log, so the large answer may not slip in
            // through a different message either.
            QVERIFY2(line.size() < 400, qPrintable(line.left(200)));
            parseLines += line.startsWith(QLatin1String("Parse error: ")) ? 1 : 0;
        }
        // One line per attempt; a lower number would mean that some attempts failed without saying
        // why.
        QCOMPARE(parseLines, 3);
    }

    // A redirect to another host (127.0.0.2) is not followed: the key and the body never get
    // there, and the attempt fails as a transport error.
    void redirectKeepsTheKeyAtItsOrigin_data()
    {
        QTest::addColumn<int>("status");
        // HTTP clients may turn a POST into a GET on 301 and 302, while 307 and 308 keep method
        // and body, so both kinds are tried.
        for (int status : {301, 302, 307, 308})
            QTest::addRow("%d", status) << status;
    }
    void redirectKeepsTheKeyAtItsOrigin()
    {
        QFETCH(int, status);
        StandInServer elsewhere;
        QVERIFY(elsewhere.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        ChatCompletionsStandIn other(elsewhere);
        // The second host would answer properly. If the redirect were followed, the call would
        // succeed and the error check below would fail.
        other.setPlanner(true);
        const QString target = other.url();
        // The handler runs later, when a request comes in, so status and target are captured by
        // value.
        server_->addRoute("POST", QStringLiteral("/moved"),
                          [status, target](const vorlo::testing::HttpRequest &, vorlo::testing::HttpResponder r) {
                              r.respond(status, "", "", {{"Location", target.toUtf8()}});
                          });
        auto svc = std::make_shared<ZhipuAIService>(
            ApiSettings(kKey, server_->url(QStringLiteral("/moved")), QStringLiteral("m")), AIPersona::Balanced);
        auto f = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        QVERIFY(settle(f));
        QVERIFY2(outcome(f).startsWith(QLatin1String("error:")), qPrintable(outcome(f)));
        // The refused redirect is handled like other failed requests: all three attempts are used,
        // each going to the original address.
        QCOMPARE(server_->requestsTo(QStringLiteral("/moved")).size(), 3);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    // The build's default key belongs to the build's default endpoint.
    void defaultKeyStaysWithTheDefaultEndpoint()
    {
        // A build with a real default key (this one may have the placeholder).
        qputenv("VORLO_CHAT_KEY", "sk-build-default-7a6b");
        // A failing QVERIFY returns early, so the variable is cleared by a guard and does not leak
        // into the tests that follow.
        const auto restore = qScopeGuard([] { qunsetenv("VORLO_CHAT_KEY"); });
        // Read after the variable is set, so that apiKey() gives the key from the environment.
        const ApiSettings defaults = ApiSettings::defaults();
        auto svc = std::make_shared<ZhipuAIService>(ApiSettings(defaults.apiKey(), chat_->url(), QStringLiteral("m")),
                                                    AIPersona::Balanced);
        auto f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        auto g = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        QVERIFY(settle(f) && settle(g));
        QCOMPARE(outcome(f), QStringLiteral("error:Please set your API Key in Settings"));
        QCOMPARE(outcome(g), QStringLiteral("error:Please set your API Key in Settings"));
        // The error text alone would not prove that the key stayed put; the count shows that
        // nothing was sent.
        QCOMPARE(chat_->requests().size(), 0);
    }

    // Settings still waiting for the secure store: the request waits and goes out with the key
    // that arrives; no answer within the bound leaves the settings as they were.
    void requestWaitsForPendingSettings_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered") << true;
        QTest::newRow("no answer in time") << false;
    }
    void requestWaitsForPendingSettings()
    {
        QFETCH(bool, answered);
        chat_->setPlanner(true);
        // Starts with the placeholder key, with which a request would be refused at once. A
        // successful outcome can therefore only come from the settings that arrive later.
        auto svc = std::make_shared<ZhipuAIService>(
            ApiSettings(QStringLiteral("YOUR_API_KEY_HERE"), chat_->url(), QStringLiteral("m")), AIPersona::Balanced);
        QPromise<ApiSettings> settled;
        // The promise has to be started before a result can be added to it.
        settled.start();
        // 20 seconds keeps a slow machine from running out of time before the answer is given. The
        // 50 ms of the other row is meant to run out, as no answer follows.
        svc->waitForSettings(settled.future(), std::chrono::milliseconds(answered ? 20000 : 50));
        auto f = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        // Gives the client a chance to send too early, so that the zero below means it is waiting
        // and not merely that it has had no turn.
        QCoreApplication::processEvents();
        QCOMPARE(chat_->requests().size(), 0);
        if (answered) {
            // The result is added first and then the promise is finished, so whoever waits for the
            // end finds the settings there.
            settled.addResult(ApiSettings(kKey, chat_->url(), QStringLiteral("m")));
            settled.finish();
        }
        QVERIFY(settle(f));
        if (answered) {
            QVERIFY2(outcome(f).startsWith(QLatin1String("total:")), qPrintable(outcome(f)));
            QCOMPARE(chat_->requests().size(), 1);
            // The header must hold the key that arrived, which shows that the request was built
            // after the wait.
            QCOMPARE(chat_->requests().at(0).header("authorization"), "Bearer " + kKey.toUtf8());
        } else {
            QCOMPARE(outcome(f), QStringLiteral("error:Please set your API Key in Settings"));
            // When the wait runs out the placeholder is still in force, so the call ends in the
            // usual key error without a request.
            QCOMPARE(chat_->requests().size(), 0);
        }
    }

    void placeholderKeyMakesNoRequest()
    {
        auto svc = service(std::chrono::seconds(10), QStringLiteral("YOUR_API_KEY_HERE"));
        auto f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        // Both calls run at the same time on one client; the key check holds for each of them.
        auto g = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        QVERIFY(settle(f) && settle(g));
        QCOMPARE(outcome(f), QStringLiteral("error:Please set your API Key in Settings"));
        QCOMPARE(outcome(g), QStringLiteral("error:Please set your API Key in Settings"));
        QCOMPARE(chat_->requests().size(), 0);
    }

    void budgetUnderTwoMinutesFallsBack()
    {
        chat_->setPlanner(true); // obeys, but one minute cannot be two steps
        // 90 seconds are cut down to 1 minute, and whole-minute steps cannot split that in two.
        // Each answer is rejected, which ends in an empty list after three attempts.
        auto f = service()->decomposeTask(QStringLiteral("Blink"), std::chrono::seconds(90), QStringLiteral("en"));
        QVERIFY(settle(f));
        QCOMPARE(outcome(f), QStringLiteral("steps:"));
        QCOMPARE(chat_->requests().size(), 3);
    }

    void unreachableEndpoint()
    {
        // A port that was free a moment ago: the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port has to be read while the probe is listening, because it is no longer available
        // after close().
        const QString url = QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(probe.serverPort());
        probe.close();
        auto svc = std::make_shared<ZhipuAIService>(ApiSettings(kKey, url, QStringLiteral("m")), AIPersona::Balanced);
        auto f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        auto g = svc->estimateAndDecompose(QStringLiteral("Write"), QStringLiteral("en"));
        QVERIFY(settle(f) && settle(g));
        // decomposeTask gives only "generic", while the estimate must pass on the transport's own
        // text. That text is searched for "refused" in any letter case and not compared whole.
        QCOMPARE(outcome(f), QStringLiteral("error:generic"));
        QVERIFY2(outcome(g).startsWith(QLatin1String("error:")) && outcome(g) != QLatin1String("error:generic"),
                 qPrintable(outcome(g)));
        QVERIFY2(outcome(g).contains(QLatin1String("refused"), Qt::CaseInsensitive), qPrintable(outcome(g)));
    }

    void stepsGetFreshIdsAndKeepTheirTitles()
    {
        // The step of 10.5 minutes is accepted within the 30-minute budget and becomes 10 minutes.
        // The spaces around the first title must not be trimmed.
        chat_->script({ChatReply::content(QStringLiteral(
            R"([{"title": " Gather ", "duration_minutes": 10.5}, {"title": "写作", "duration_minutes": 20}])"))});
        // The generator holds a reference to this counter, so n is declared before the client and
        // outlives it.
        int n = 0;
        auto svc = std::make_shared<ZhipuAIService>(ApiSettings(kKey, chat_->url(), QStringLiteral("m")),
                                                    AIPersona::Balanced,
                                                    [&n] { return QStringLiteral("id-%1").arg(++n); });
        auto f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("zh"));
        QVERIFY(settle(f));
        const QList<SubTask> steps = f.result();
        // Compares whole SubTask values, so id, title and duration must all match. The ids also
        // show that the generator was called once per step, in the order of the steps.
        QCOMPARE(steps,
                 (QList<SubTask>{SubTask(QStringLiteral("id-1"), QStringLiteral(" Gather "), std::chrono::minutes(10)),
                                 SubTask(QStringLiteral("id-2"), QStringLiteral("写作"), std::chrono::minutes(20))}));
    }

    // Dropping the client while its request is out does not cut the request short.
    void requestOutlivesItsClient()
    {
        // The reply is held back for 50 ms so that the client is gone before it arrives; an
        // immediate reply could hide a dependence on the client.
        chat_->script({reply(QStringLiteral("good"), false).after(50)});
        // Declared outside the block, since the future has to be read after the client has been
        // released.
        QFuture<QList<SubTask>> f;
        {
            // Holds the only shared pointer the test has to the client, and the end of the block
            // drops it. The request must keep alive whatever it still needs.
            auto svc = service();
            f = svc->decomposeTask(QStringLiteral("Write"), std::chrono::minutes(30), QStringLiteral("en"));
        }
        QVERIFY(settle(f));
        QCOMPARE(outcome(f), QStringLiteral("steps:10,20"));
    }
};

// QCoreApplication is enough, as only an event loop is needed for the network. The moc output is
// included below because the class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(TestAiService)
#include "test_ai_service.moc"
