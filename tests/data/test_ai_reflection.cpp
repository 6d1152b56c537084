// The daily summary and the venting analysis of the AI client against the local chat stand-in:
// the records a day's summary counts and how it classes them, the totals and verdicts, the
// exact prompt bytes for one fixture day in both languages, every outcome of a summary request
// and of a venting request, the single request with its 40-second limit (shortened here).

#include "app/data/services/ai_prompts.h"
#include "app/data/services/ai_service.h"
#include "platform/base/debug_log.h"
#include "support/standin_chat.h"
#include "support/standin_server.h"

#include <QtTest>

using namespace vorlo;
using namespace std::chrono_literals;
using vorlo::testing::ChatCompletionsStandIn;
using vorlo::testing::ChatReply;
using vorlo::testing::StandInJson;
using vorlo::testing::StandInServer;

// QTest columns of type Task and ChatReply need both types known to Qt's meta-type system. The
// macro has to stand outside the namespaces and name each type in full.
Q_DECLARE_METATYPE(vorlo::Task)
Q_DECLARE_METATYPE(vorlo::testing::ChatReply)

namespace {

// fixturePromptBytes expects this value behind "Bearer ", and keyNotLogged searches the captured
// log for it, so it has to be text that no ordinary log line would contain.
const QString kKey = QStringLiteral("sk-reflect-5ecret");
// recordClassing compares dateText with the literal "2025-03-09", and the prompt fixtures are
// built for this day, so a new date here means changing those as well.
const QDate kDay(2025, 3, 9);

// No time zone is passed, so Qt takes these as local times.
QDateTime at(int hour, int minute, const QDate &day = kDay) { return QDateTime(day, QTime(hour, minute)); }

// A completed record of the day; the kind flags and the rest go through options.
Task record(const QString &title, Duration planned, std::optional<Duration> actual, const QDateTime &completedAt,
            Task::Options o = {})
{
    // These three assignments come after the caller's options, so a row cannot use this helper for
    // an open or undated record; those are built with Task directly.
    o.isCompleted = true;
    o.completedAt = completedAt;
    o.actualDuration = actual;
    // The title fills the first two arguments. The fourth lies one hour before completion, so a
    // record completed at 00:00 on 9 March carries 23:00 on 8 March there. The row "venting
    // without a note" does exactly this and still counts, because the day is judged by the
    // completion instant.
    return Task(title, title, planned, completedAt.addSecs(-3600), {}, o);
}

// The whole prompts for the fixture day below (kPromptEn, kPromptZh) and for one venting text
// (kVentingPrompt), as the model must receive them; kept apart because moc cannot read them.
#include "ai_reflection_prompts.inc"

// The fixture day: six records of every kind, and four that do not count.
QList<Task> fixtureDay()
{
    // By the rules in recordClassing_data the six counted records add up to 85 planned minutes (30
    // + 45 + 10) and 113 actual ones (28 + 45 + 15, plus 25 of quick focus), with one task faster,
    // one on time and one slower. The expected prompts are compared byte for byte, so a change to
    // a record, or to the order of the list, has to be carried into both prompt constants.
    return {
        record("Write report", 30min, 28min, at(14, 10), {.journalNote = QStringLiteral("Tired after lunch")}),
        record("Take the job?", 0min, std::nullopt, at(10, 0),
               {.journalNote = QStringLiteral("Said \"yes\""), .isDecision = true}),
        record("Deep work", 25min, 25min, at(11, 0), {.journalNote = QString(), .isQuickFocus = true}),
        record("Venting", 0min, std::nullopt, at(9, 5),
               {.journalNote = QStringLiteral("Too many meetings"), .isVenting = true}),
        record("Gym", 45min, std::nullopt, at(18, 0)),
        record("Email", 10min, 15min, at(23, 59)),
        // Not counted: open, abandoned, another day, no completion instant.
        Task("open", "Open task", 20min, at(8, 0), {}),
        Task("abandoned", "Abandoned", 20min, at(8, 0), {}, {.isAbandoned = true, .completedAt = at(9, 0)}),
        record("Yesterday", 20min, 20min, at(23, 59, kDay.addDays(-1))),
        Task("no-instant", "No instant", 20min, at(8, 0), {}, {.isCompleted = true}),
    };
}

// Reads the first message, which works because summary and venting requests carry just one. It
// must not be used for planning requests, whose first message is the system one.
QString userContent(const testing::HttpRequest &request)
{
    const StandInJson body = ChatCompletionsStandIn::body(request);
    return QString::fromStdString(body["messages"][0]["content"].get<std::string>());
}

// "summary|encouragement|improvement" or "error:<text>".
QString outcome(const QFuture<DailySummary> &f)
{
    // result() rethrows the exception stored in the future, which turns a failed request into text
    // a row can compare. It also blocks on an unfinished future, so tests call waitForFinished
    // first. An exception that is not an AIServiceError leaves this helper uncaught.
    try {
        const DailySummary s = f.result();
        return s.summary() + u'|' + s.encouragement() + u'|' + s.improvement();
    } catch (const AIServiceError &e) {
        return QStringLiteral("error:") + e.message();
    }
}

// The venting result is one string in which the service has already joined aphorisms and
// encouragement with "|||", so it is returned as it is.
QString outcome(const QFuture<QString> &f)
{
    try {
        return f.result();
    } catch (const AIServiceError &e) {
        return QStringLiteral("error:") + e.message();
    }
}

} // namespace

// QtTest runs init and cleanup around each test function and each data row, so scripts and
// recorded requests do not carry over. A typical test scripts the replies, starts a request on a
// new client, waits for the future, then compares its outcome and the number of requests that
// arrived.
class TestAiReflection : public QObject {
    Q_OBJECT

    std::unique_ptr<StandInServer> server_;
    // Built on *server_, so it is declared after it: members are destroyed in reverse order, which
    // takes this one down first.
    std::unique_ptr<ChatCompletionsStandIn> chat_;

    // The tests here call a method on the returned pointer and let it go at the end of the
    // statement, while the request is still out. They therefore rely on a request outliving its
    // client. The URL comes from chat_, so this works only after init.
    std::shared_ptr<ZhipuAIService> service(std::chrono::milliseconds limit = 10s, const QString &key = kKey)
    {
        auto s = std::make_shared<ZhipuAIService>(ApiSettings(key, chat_->url(), QStringLiteral("reflect-model")),
                                                  AIPersona::Balanced);
        // Summary and venting requests take their limit from this setter. The constructor's own
        // limit argument, which the planning tests use, is left at its default here.
        s->setReflectionTimeLimit(limit);
        return s;
    }

private slots:
    // If listen() fails, QVERIFY returns before chat_ is created, and QtTest then skips the test
    // function instead of running it against a null pointer.
    void init()
    {
        server_ = std::make_unique<StandInServer>();
        QVERIFY(server_->listen());
        chat_ = std::make_unique<ChatCompletionsStandIn>(*server_);
    }
    void cleanup()
    {
        // Same order as in destruction: the chat object goes before the server it was built on.
        chat_.reset();
        server_.reset();
    }

    // One record on its own: how it is classed, the lines it writes and what it adds up.
    void recordClassing_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("logEn");
        QTest::addColumn<QString>("logZh");
        // The order has to match the list put together in recordClassing, since the six numbers
        // are compared by position only.
        QTest::addColumn<QList<int>>("totals"); // count, planned, actual, faster, on time, slower

        // The record has 30 planned and 40 actual minutes, yet a decision adds only to the count.
        // Its minutes stay out of both totals and it gets no verdict.
        QTest::newRow("decision wins over the other flags")
            << record("Pick", 30min, 40min, at(9, 0), {.isDecision = true, .isQuickFocus = true, .isVenting = true})
            << "🔵 [Decision] Pick\n\n"
            << "🔵 [决策] Pick\n\n"
            << QList<int>{1, 0, 0, 0, 0, 0};
        // Seconds are cut off, not rounded: 25 min 59 s gives 25. Quick focus adds its time to the
        // actual total but is not judged faster, on time or slower.
        QTest::newRow("quick focus wins over venting")
            << record("Focus", 0min, 25min + 59s, at(9, 0),
                      {.journalNote = QStringLiteral("calm"), .isQuickFocus = true, .isVenting = true})
            << "⚡ [Quick Focus] Focus\n   Duration: 25 min\n   Note: calm\n\n"
            << "⚡ [快速专注] Focus\n   时长: 25分钟\n   备注: calm\n\n"
            << QList<int>{1, 0, 25, 0, 0, 0};
        // The 10 planned minutes do not reach the planned total, and a missing duration counts as
        // 0. A plain task differs here: it falls back to its planned time.
        QTest::newRow("quick focus without a duration")
            << record("Focus", 10min, std::nullopt, at(9, 0), {.isQuickFocus = true})
            << "⚡ [Quick Focus] Focus\n   Duration: 0 min\n\n"
            << "⚡ [快速专注] Focus\n   时长: 0分钟\n\n"
            << QList<int>{1, 0, 0, 0, 0, 0};
        // Venting shows the completion time in place of a duration, with hour and minute padded to
        // two digits, so 7:03 becomes 07:03.
        QTest::newRow("venting, time with leading zeros")
            << record("Vent", 0min, std::nullopt, at(7, 3),
                      {.journalNote = QStringLiteral("long day"), .isVenting = true})
            << "🗣️ [Venting] Vent\n   Content: long day\n   Time: 07:03\n\n"
            << "🗣️ [大声倾诉] Vent\n   倾诉内容: long day\n   时间: 07:03\n\n"
            << QList<int>{1, 0, 0, 0, 0, 0};
        // With no note the content line is left out altogether, not written empty. Completion at
        // 00:00 also shows that the first instant of the day belongs to it.
        QTest::newRow("venting without a note") << record("Vent", 0min, std::nullopt, at(0, 0), {.isVenting = true})
                                                << "🗣️ [Venting] Vent\n   Time: 00:00\n\n"
                                                << "🗣️ [大声倾诉] Vent\n   时间: 00:00\n\n"
                                                << QList<int>{1, 0, 0, 0, 0, 0};
        QTest::newRow("task faster") << record("T", 30min, 28min, at(9, 0))
                                     << "📋 [Task] T\n   Plan: 30m | Actual: 28m | Faster by 2m\n\n"
                                     << "📋 [任务] T\n   计划: 30分钟 | 实际: 28分钟 | 快了2分钟\n\n"
                                     << QList<int>{1, 30, 28, 1, 0, 0};
        // The comparison uses whole minutes: 31 min 30 s is cut to 31, and 31 - 30 gives 1 minute
        // slower.
        QTest::newRow("task slower by a minute")
            << record("T", 30min, 31min + 30s, at(9, 0)) << "📋 [Task] T\n   Plan: 30m | Actual: 31m | Slower by 1m\n\n"
            << "📋 [任务] T\n   计划: 30分钟 | 实际: 31分钟 | 慢了1分钟\n\n"
            << QList<int>{1, 30, 31, 0, 0, 1};
        // 59 seconds over plan still cut down to 30 minutes, so the verdict is on time. A
        // comparison of the raw durations would say slower.
        QTest::newRow("task on time to the minute")
            << record("T", 30min, 30min + 59s, at(9, 0), {.journalNote = QStringLiteral("ok")})
            << "📋 [Task] T\n   Plan: 30m | Actual: 30m | On time\n   Note: ok\n\n"
            << "📋 [任务] T\n   计划: 30分钟 | 实际: 30分钟 | 准时完成\n   笔记: ok\n\n"
            << QList<int>{1, 30, 30, 0, 1, 0};
        // The planned 45 minutes stand in for the missing actual ones, in the log line and in the
        // total, so such a task can only come out as on time.
        QTest::newRow("task without an actual duration is on time")
            << record("T", 45min, std::nullopt, at(9, 0)) << "📋 [Task] T\n   Plan: 45m | Actual: 45m | On time\n\n"
            << "📋 [任务] T\n   计划: 45分钟 | 实际: 45分钟 | 准时完成\n\n"
            << QList<int>{1, 45, 45, 0, 1, 0};
        // The record has a completion instant within the day, so only its lack of the completed
        // flag keeps it out.
        QTest::newRow("abandoned record")
            << Task("a", "A", 30min, at(8, 0), {}, {.isAbandoned = true, .completedAt = at(9, 0)}) << ""
            << "" << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("open task") << Task("o", "O", 30min, at(9, 0), {}) << ""
                                   << "" << QList<int>{0, 0, 0, 0, 0, 0};
        // The reverse case: the flag is set, but without an instant the record cannot be placed on
        // a day.
        QTest::newRow("completed without an instant")
            << Task("c", "C", 30min, at(9, 0), {}, {.isCompleted = true}) << ""
            << "" << QList<int>{0, 0, 0, 0, 0, 0};
        // The end of the day is exclusive: midnight of 10 March belongs to the 10th, just as 00:00
        // on the 9th belongs to the 9th.
        QTest::newRow("completed the next day at midnight")
            << record("T", 30min, 30min, at(0, 0, kDay.addDays(1))) << ""
            << "" << QList<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("completed at the day's last minute")
            << record("T", 5min, 5min, at(23, 59)) << "📋 [Task] T\n   Plan: 5m | Actual: 5m | On time\n\n"
            << "📋 [任务] T\n   计划: 5分钟 | 实际: 5分钟 | 准时完成\n\n"
            << QList<int>{1, 5, 5, 0, 1, 0};
    }
    void recordClassing()
    {
        QFETCH(Task, task);
        QFETCH(QString, logEn);
        QFETCH(QString, logZh);
        QFETCH(QList<int>, totals);
        // Language may change the log text only. The same totals are expected from both passes.
        for (bool english : {true, false}) {
            const DayActivity day = DayActivity::collect({task}, QDateTime(kDay, QTime(0, 0)), english);
            QCOMPARE(day.log, english ? logEn : logZh);
            // The extra parentheses keep the commas of the braced list from being read as separate
            // macro arguments.
            QCOMPARE((QList<int>{day.count, day.plannedTotal, day.actualTotal, day.faster, day.onTime, day.slower}),
                     totals);
            // Checked for rows that count nothing too, so the date text must be there on an empty
            // day and look the same in both languages.
            QCOMPARE(day.dateText, QStringLiteral("2025-03-09"));
        }
    }

    // The exact text sent for the fixture day, as the only message, once.
    void fixturePromptBytes_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en" << QString::fromUtf8(kPromptEn);
        QTest::newRow("zh") << "zh" << QString::fromUtf8(kPromptZh);
        QTest::newRow("zh_CN is Chinese") << "zh_CN" << QString::fromUtf8(kPromptZh);
        // A QString column has no way to say "no value", so "-" marks the row that passes
        // std::nullopt.
        QTest::newRow("no locale is Chinese") << "-" << QString::fromUtf8(kPromptZh);
    }
    void fixturePromptBytes()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        chat_->script(
            {ChatReply::content(QStringLiteral(R"({"summary": "S", "encouragement": "E", "improvement": "I"})"))});
        const QDateTime date(kDay, QTime(0, 0));
        auto f = service()->generateDailySummary(fixtureDay(), date,
                                                 locale == "-" ? std::nullopt : std::optional<QString>(locale));
        QVERIFY(testing::waitForFinished(f));
        QCOMPARE(outcome(f), QStringLiteral("S|E|I"));
        // The summary hands back the date it was asked for, not the time at which it was made.
        QCOMPARE(f.result().date(), date);

        QCOMPARE(chat_->requests().size(), 1);
        const auto request = chat_->requests().first();
        QCOMPARE(request.header("authorization"), "Bearer " + kKey.toUtf8());
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        const StandInJson body = ChatCompletionsStandIn::body(request);
        // The nine characters are {"model": and check the order of the keys as sent. Sorted by
        // name, "messages" would come first, so the check depends on StandInJson keeping the order
        // it received.
        QCOMPARE(QString::fromStdString(body.dump()).left(9), QStringLiteral("{\"model\":"));
        // Only model and messages may be in the body. A newly added request parameter fails here
        // and needs this number changed.
        QCOMPARE(body.size(), size_t(2));
        QCOMPARE(body["model"].get<std::string>(), std::string("reflect-model"));
        QCOMPARE(body["messages"].size(), size_t(1));
        QCOMPARE(body["messages"][0]["role"].get<std::string>(), std::string("user"));
        const QString sent = userContent(request);
        // Compared line by line first, so a failure names the line.
        const QStringList sentLines = sent.split(u'\n');
        const QStringList expectedLines = expected.split(u'\n');
        // Stops at the shorter text, so surplus or missing lines at the end go unnoticed here; the
        // byte comparison after the loop catches them.
        for (qsizetype i = 0; i < std::min(sentLines.size(), expectedLines.size()); ++i)
            QCOMPARE(sentLines[i], expectedLines[i]);
        QCOMPARE(sent.toUtf8(), expected.toUtf8());
    }

    // The totals' sign in the prompt's overall line and in the fallback summary.
    void totalsAndFallback_data()
    {
        QTest::addColumn<QList<Task>>("tasks");
        QTest::addColumn<QString>("locale");
        // Left empty in the Chinese rows, which makes totalsAndFallback skip the prompt check for
        // them.
        QTest::addColumn<QString>("overallLine"); // the prompt's line after the totals (English only)
        QTest::addColumn<QString>("fallback");
        // Nothing planned against 25 minutes spent gives 25 minutes slower overall, although a
        // quick focus record gets no verdict of its own.
        const QList<Task> focusOnly{record("Focus", 0min, 25min, at(9, 0), {.isQuickFocus = true})};
        // 30 + 10 planned against 20 + 12 spent is 40 to 32, so 8 minutes faster: the sign comes
        // from the sums, even with one of the two tasks running over.
        const QList<Task> faster{record("T", 30min, 20min, at(9, 0)), record("U", 10min, 12min, at(10, 0))};
        // Neither task is on time by itself, 10 minutes under and 10 over, but 40 planned meets 40
        // spent and the day counts as even.
        const QList<Task> even{record("T", 30min, 20min, at(9, 0)), record("U", 10min, 20min, at(10, 0))};
        QTest::newRow("quick focus only, en")
            << focusOnly << "en"
            << "Overall 25 minutes slower"
            << "You completed 1 tasks today, with 0 minutes planned and 25 minutes spent. Overall 25 minutes slower"
               "|Persistence pays off. Keep maintaining this momentum!"
               "|Try to spend 1 minute reviewing your time estimates before starting a task.";
        QTest::newRow("faster overall, en")
            << faster << "en"
            << "Overall 8 minutes faster"
            << "You completed 2 tasks today, with 40 minutes planned and 32 minutes spent. Overall 8 minutes faster"
               "|Persistence pays off. Keep maintaining this momentum!"
               "|Try to spend 1 minute reviewing your time estimates before starting a task.";
        // The even case is worded differently in the two places: "Perfectly on time" in the prompt
        // and "Completed perfectly on time" in the fallback summary. The faster and slower wording
        // is the same in both.
        QTest::newRow("even overall, en")
            << even << "en"
            << "Perfectly on time"
            << "You completed 2 tasks today, with 40 minutes planned and 40 minutes spent. Completed perfectly on time"
               "|Persistence pays off. Keep maintaining this momentum!"
               "|Try to spend 1 minute reviewing your time estimates before starting a task.";
        QTest::newRow("quick focus only, zh")
            << focusOnly << "zh"
            << ""
            << "你今天完成了1个任务，计划用时0分钟，实际用时25分钟。整体慢了25分钟|坚持就是胜利，继续保持这样的势头！"
               "|尝试在开始任务前花1分钟做一个简单的时间预估回顾。";
        QTest::newRow("faster overall, zh")
            << faster << "zh"
            << ""
            << "你今天完成了2个任务，计划用时40分钟，实际用时32分钟。整体快了8分钟|坚持就是胜利，继续保持这样的势头！"
               "|尝试在开始任务前花1分钟做一个简单的时间预估回顾。";
        QTest::newRow("even overall, zh")
            << even << "zh"
            << ""
            << "你今天完成了2个任务，计划用时40分钟，实际用时40分钟。整体准时完成|坚持就是胜利，继续保持这样的势头！"
               "|尝试在开始任务前花1分钟做一个简单的时间预估回顾。";
    }
    void totalsAndFallback()
    {
        QFETCH(QList<Task>, tasks);
        QFETCH(QString, locale);
        QFETCH(QString, overallLine);
        QFETCH(QString, fallback);
        // The reply arrives well formed but its content is not JSON. That makes the client build
        // the summary from its own totals, so one request shows both the prompt and the fallback.
        chat_->script({ChatReply::content(QStringLiteral("Sorry, I can only talk."))});
        auto f = service()->generateDailySummary(tasks, QDateTime(kDay, QTime(0, 0)), locale);
        QVERIFY(testing::waitForFinished(f));
        QCOMPARE(outcome(f), fallback);
        if (!overallLine.isEmpty()) {
            const QString sent = userContent(chat_->requests().first());
            // Anchored on both sides, by the end of the totals line and by the heading of the log,
            // so the expected text must be the whole line and in the right place.
            QVERIFY(sent.contains(QStringLiteral(" min\n") + overallLine
                                  + QStringLiteral("\n\n【Detailed Activity Log】\n")));
        }
    }

    // Every way a summary request can end.
    void summaryOutcomes_data()
    {
        QTest::addColumn<ChatReply>("reply");
        QTest::addColumn<QString>("expected"); // "fallback" for the English fallback summary
        QTest::newRow("object") << ChatReply::content(R"({"summary": "S", "encouragement": "E", "improvement": "I"})")
                                << "S|E|I";
        // Once the answer is an object, each absent member gets its own default. These short
        // defaults are not the fallback summary, which is used when there is no object at all.
        QTest::newRow("only a summary") << ChatReply::content(R"({"summary": "S"})") << "S|Keep it up!|Stay focused.";
        // A null member is treated like an absent one, and the member that is present is kept.
        QTest::newRow("null members") << ChatReply::content(
            R"({"summary": null, "encouragement": null, "improvement": "I"})")
                                      << "Good job!|Keep it up!|I";
        QTest::newRow("fenced with json")
            << ChatReply::content("  ```json\n{\"summary\": \"S\"}\n```  ") << "S|Keep it up!|Stay focused.";
        QTest::newRow("fenced plain") << ChatReply::content("```\n{\"summary\": \"S\"}\n```")
                                      << "S|Keep it up!|Stay focused.";
        // From here to "content not text" the reply itself is in order but holds no usable object.
        // These cases end in the fallback summary, not in an error.
        QTest::newRow("prose") << ChatReply::content("What a day you had!") << "fallback";
        QTest::newRow("JSON array") << ChatReply::content(R"(["S", "E"])") << "fallback";
        QTest::newRow("JSON text") << ChatReply::content(R"("just text")") << "fallback";
        QTest::newRow("content null") << ChatReply::contentJson(nullptr) << "fallback";
        QTest::newRow("content missing") << ChatReply::raw(R"({"choices": [{"message": {"role": "assistant"}}]})")
                                         << "fallback";
        QTest::newRow("content not text") << ChatReply::contentJson(42) << "fallback";
        // The status code does not reach the message: 500 and 401 give the same text.
        QTest::newRow("status 500") << ChatReply::withStatus(500) << "error:AI failed to generate summary";
        QTest::newRow("status 401") << ChatReply::withStatus(401) << "error:AI failed to generate summary";
        // Absent choices or an absent message is an error, while a message without content, as
        // above, leads to the fallback.
        QTest::newRow("no choices") << ChatReply::raw(R"({"choices": []})") << "error:Reply has no choices";
        QTest::newRow("no message") << ChatReply::raw(R"({"choices": [{"index": 0}]})") << "error:Reply has no message";
        // A bare "error:" asks only that some text follows, since the wording for a body that
        // cannot be parsed is not fixed here.
        QTest::newRow("body not JSON") << ChatReply::raw("<html>busy</html>") << "error:";
        // The byte 0xff cannot occur in valid UTF-8, so the reply is refused even though its JSON
        // structure is complete.
        QTest::newRow("body not UTF-8") << ChatReply::raw("{\"choices\": [{\"message\": {\"content\": \"\xff\"}}]}")
                                        << "error:Reply is not valid UTF-8";
        // The error carries the code, not the accompanying message "blocked", so callers can tell
        // this case by its text.
        QTest::newRow("security error object")
            << ChatReply::errorObject({{"code", "security_audit_fail"}, {"message", "blocked"}})
            << "error:security_audit_fail";
        QTest::newRow("stall past the limit") << ChatReply::stalled() << "error:timeout";
        // 5 << 20 is 5,242,880 characters of content, enough to pass the cap before anything is
        // parsed.
        QTest::newRow("reply past its size cap")
            << ChatReply::content(QString(5 << 20, u'x')) << "error:Reply too large";
    }
    void summaryOutcomes()
    {
        QFETCH(ChatReply, reply);
        QFETCH(QString, expected);
        // The second reply is there to expose a repeat: a client that asked again would return
        // "second" and raise the request count to 2.
        chat_->script({reply, ChatReply::content(R"({"summary": "second"})")});
        // Only a stalled reply needs a short limit. With 300 ms for the others, a busy machine
        // could turn a good reply into a time-out.
        const auto limit = reply.stall ? 300ms : 10s;
        auto f = service(limit)->generateDailySummary({record("T", 30min, 40min, at(9, 0))},
                                                      QDateTime(kDay, QTime(0, 0)), "en");
        QVERIFY(testing::waitForFinished(f));
        // 30 planned against 40 spent makes the day 10 minutes slower. The marker is replaced here
        // so the long text is written once.
        if (expected == "fallback")
            expected = QStringLiteral(
                "You completed 1 tasks today, with 30 minutes planned and 40 minutes spent. Overall 10 minutes slower"
                "|Persistence pays off. Keep maintaining this momentum!"
                "|Try to spend 1 minute reviewing your time estimates before starting a task.");
        if (expected == "error:")
            QVERIFY2(outcome(f).startsWith(expected) && outcome(f).size() > expected.size(), qPrintable(outcome(f)));
        else
            QCOMPARE(outcome(f), expected);
        QCOMPARE(chat_->requests().size(), 1); // never repeated
    }

    void summaryWithoutRequest_data()
    {
        QTest::addColumn<QList<Task>>("tasks");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // The zh row and the en row expect this same English text, so the locale plays no part
        // when a day has nothing to summarise.
        const QString none = QStringLiteral("No completed tasks recorded for this day.|Every day is a fresh start!"
                                            "|Pick one small task to complete tomorrow.");
        QTest::newRow("empty list, zh") << QList<Task>{} << kKey << "zh" << none;
        // One record was completed on the following day and the other is still open, so the list
        // is not empty but the day is.
        QTest::newRow("nothing completed that day")
            << QList<Task>{record("T", 5min, 5min, at(9, 0, kDay.addDays(1))), Task("o", "O", 5min, at(9, 0), {})}
            << kKey << "en" << none;
        QTest::newRow("no key") << QList<Task>{record("T", 5min, 5min, at(9, 0))} << "YOUR_API_KEY_HERE"
                                << "en"
                                << "error:Please set your API Key";
        // Shows the order of the checks: the key is looked at before the day, so an empty list
        // does not hide a missing key.
        QTest::newRow("no key, nothing to summarise") << QList<Task>{} << "YOUR_API_KEY_HERE"
                                                      << "en"
                                                      << "error:Please set your API Key";
    }
    void summaryWithoutRequest()
    {
        QFETCH(QList<Task>, tasks);
        QFETCH(QString, key);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        auto f = service(10s, key)->generateDailySummary(tasks, QDateTime(kDay, QTime(0, 0)), locale);
        QVERIFY(testing::waitForFinished(f));
        QCOMPARE(outcome(f), expected);
        QCOMPARE(chat_->requests().size(), 0);
    }

    // Every way a venting request can end.
    void ventingOutcomes_data()
    {
        QTest::addColumn<ChatReply>("reply");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "fallback" for the built-in reply
        QTest::addColumn<int>("requests");
        // In the raw string \n is a JSON escape that turns into a line break on parsing; in the
        // expected text it is already the line break itself.
        QTest::newRow("object") << ChatReply::content(R"({"aphorisms": "A1\nA2", "encouragement": "E"})") << kKey
                                << "A1\nA2|||E" << 1;
        // A list is accepted as well as a string, and its items are joined by line breaks, giving
        // the same shape as the row above.
        QTest::newRow("aphorisms as a list")
            << ChatReply::content(R"({"aphorisms": ["A1", "A2", "A3"], "encouragement": "E"})") << kKey
            << "A1\nA2\nA3|||E" << 1;
        // Null and absent parts become empty text, but the separator stays, so a reader can still
        // split the result in two.
        QTest::newRow("missing parts") << ChatReply::content(R"({"aphorisms": null})") << kKey << "|||" << 1;
        QTest::newRow("fenced object") << ChatReply::content(
            "```json\n{\"aphorisms\": \"A\", \"encouragement\": \"E\"}\n```")
                                       << kKey << "A|||E" << 1;
        // JSON that is not an object is not taken apart: the reply text is returned as written,
        // with only the surrounding white space removed.
        QTest::newRow("non-object JSON") << ChatReply::content("  [\"A\", \"B\"]\n") << kKey << R"(["A", "B"])" << 1;
        QTest::newRow("JSON number") << ChatReply::content(" 42 ") << kKey << "42" << 1;
        QTest::newRow("prose") << ChatReply::content("\n  Breathe. You are not your worst day.  \n") << kKey
                               << "Breathe. You are not your worst day." << 1;
        // Unlike the summary, venting answers failures such as this status, a stall or an
        // oversized reply with its built-in text and not with an error.
        QTest::newRow("status 500") << ChatReply::withStatus(500) << kKey << "fallback" << 1;
        QTest::newRow("no choices") << ChatReply::raw(R"({"choices": []})") << kKey << "fallback" << 1;
        QTest::newRow("content null") << ChatReply::contentJson(nullptr) << kKey << "fallback" << 1;
        QTest::newRow("body not JSON") << ChatReply::raw("oops") << kKey << "fallback" << 1;
        QTest::newRow("stall past the limit") << ChatReply::stalled() << kKey << "fallback" << 1;
        QTest::newRow("reply past its size cap")
            << ChatReply::content(QString(5 << 20, u'x')) << kKey << "fallback" << 1;
        // The one error object that gets past the fallback. The row below has another code and
        // does end in the built-in reply.
        QTest::newRow("security_audit_fail")
            << ChatReply::errorObject({{"code", "security_audit_fail"}, {"message", "blocked"}}) << kKey
            << "error:security_audit_fail" << 1;
        QTest::newRow("other error object")
            << ChatReply::errorObject({{"code", "quota"}, {"message", "quota"}}) << kKey << "fallback" << 1;
        // A missing key is also reported as an error and not covered by the fallback, and the
        // scripted reply stays unused.
        QTest::newRow("no key") << ChatReply::content("never asked") << "YOUR_API_KEY_HERE"
                                << "error:Please set your API Key" << 0;
    }
    void ventingOutcomes()
    {
        QFETCH(ChatReply, reply);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        chat_->script({reply, ChatReply::content(R"({"aphorisms": "second", "encouragement": "second"})")});
        auto f = service(reply.stall ? 300ms : 10s, key)->analyzeVentingContent(QStringLiteral("I am so tired"));
        QVERIFY(testing::waitForFinished(f));
        // Here the service's fallback is compared with its own constant, so a change to its
        // wording goes unseen; ventingPromptBytes checks the wording.
        QCOMPARE(outcome(f), expected == "fallback" ? ZhipuAIService::ventingFallback() : expected);
        QCOMPARE(chat_->requests().size(), requests);
    }

    void ventingPromptBytes()
    {
        chat_->script({ChatReply::content(R"({"aphorisms": "A", "encouragement": "E"})")});
        // The quotes and the line break have to survive JSON escaping on the way out and parsing
        // on the way in, so the prompt is compared after decoding.
        auto f = service()->analyzeVentingContent(QStringLiteral("I said \"stop\" and\nnobody listened"));
        QVERIFY(testing::waitForFinished(f));
        QCOMPARE(outcome(f), QStringLiteral("A|||E"));
        const StandInJson body = ChatCompletionsStandIn::body(chat_->requests().first());
        QCOMPARE(body["messages"].size(), size_t(1));
        QCOMPARE(body["messages"][0]["role"].get<std::string>(), std::string("user"));
        QCOMPARE(userContent(chat_->requests().first()).toUtf8(), QByteArray(kVentingPrompt));
        QCOMPARE(ZhipuAIService::ventingFallback(),
                 QStringLiteral("凡是过往，皆为序章。\n允许自己脆弱，才是真正的勇敢。|||去吧，带着力量前行。"));
    }

    // The stand-in's own answers (what scripts/run --standin serves) pass as real answers.
    void standInAnswers()
    {
        chat_->setPlanner(true);
        auto summary = service()->generateDailySummary(fixtureDay(), QDateTime(kDay, QTime(0, 0)), "en");
        QVERIFY(testing::waitForFinished(summary));
        // The 6 is the number of fixture records that count; adding or removing one changes this
        // text.
        QVERIFY2(summary.result().summary().contains(QStringLiteral("6 things")), qPrintable(outcome(summary)));
        auto venting = service()->analyzeVentingContent(QStringLiteral("work is too much today"));
        QVERIFY(testing::waitForFinished(venting));
        QVERIFY(outcome(venting).contains(QStringLiteral("|||Go gently")));
        // analyzeVentingContent takes no locale. Only the text differs from the call before, and
        // the answer comes back in Chinese.
        auto zh = service()->analyzeVentingContent(QStringLiteral("今天太累了"));
        QVERIFY(testing::waitForFinished(zh));
        QVERIFY(outcome(zh).contains(QStringLiteral("|||慢慢来")));
    }

    // The key never reaches the debug log, whatever the outcome.
    void keyNotLogged()
    {
        // Must exist before the first request, or the lines written earlier would be missed.
        platform::DebugLogCapture log;
        // The 500 is meant for the venting request and the prose for the summary, so the first
        // future has to finish before the second request starts.
        chat_->script({ChatReply::withStatus(500), ChatReply::content("prose")});
        auto a = service()->analyzeVentingContent(QStringLiteral("x"));
        QVERIFY(testing::waitForFinished(a));
        auto b = service()->generateDailySummary({record("T", 5min, 5min, at(9, 0))}, QDateTime(kDay, QTime(0, 0)),
                                                 "en");
        QVERIFY(testing::waitForFinished(b));
        // Proves that the capture really received lines. Without it the next check would also pass
        // on an empty log.
        QVERIFY(log.contains(QStringLiteral("Venting analysis failed: AI Request Failed: 500")));
        QVERIFY(!log.lines().join(u'\n').contains(kKey));
    }
};

// Runs under QCoreApplication, which gives the network code an event loop without needing a
// display. The include below brings in moc's output, required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestAiReflection)
#include "test_ai_reflection.moc"
