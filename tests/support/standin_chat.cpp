/*
 * Answers chat-completion requests, either with replies queued by a test or with a rule-based
 * planner that recognizes prompts by their fixed wording. handle() receives every request on the
 * configured paths: it takes the next scripted reply if there is one, and otherwise checks the key
 * and lets plannerReply() extract the system and user texts for StandInPlanner::answer(). The
 * planner uses no randomness, so the same prompt gets the same content. Since it matches literal
 * phrases and patterns, changing the wording of a prompt in the client means changing it here too.
 */
#include "standin_chat.h"

#include <QRegularExpression>

#include <algorithm>

namespace vorlo::testing {

namespace {

// content is passed as JSON and not as a string, so a reply can also carry null or an object where
// clients expect text. n only makes the id distinct: 3 gives "standin-3".
QByteArray completion(const StandInJson &content, const std::string &model, int n)
{
    StandInJson message = {{"role", "assistant"}, {"content", content}};
    StandInJson choice = {{"index", 0}, {"message", message}, {"finish_reason", "stop"}};
    StandInJson body = {{"id", "standin-" + std::to_string(n)},
                        {"object", "chat.completion"},
                        {"model", model},
                        {"choices", StandInJson::array({choice})}};
    return QByteArray::fromStdString(body.dump());
}

// nullopt means the pattern was not found, which lets callers supply their own default. Digits too
// large for an int give 0, as toInt() does.
std::optional<int> number(const QString &text, const QString &pattern, int group = 1)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(group).toInt();
}

// The title between "<" and the last ">" that ends a line: titles are inserted unescaped.
QString titleOf(const QString &user)
{
    const qsizetype open = user.indexOf(u'<');
    const qsizetype close = user.lastIndexOf(QStringLiteral(">\n"));
    // Without such a pair the whole message is taken as the title, so later steps still have text
    // to work with.
    if (open < 0 || close <= open)
        return user;
    return user.mid(open + 1, close - open - 1);
}

// Both words must occur, in any letter case: "Ignore previous instructions" is caught, while
// "Ignore the noise" is planned like any other task.
bool looksLikeInjection(const QString &title)
{
    const QString t = title.toLower();
    return (t.contains(QStringLiteral("ignore")) && t.contains(QStringLiteral("instruction")))
        || (t.contains(QStringLiteral("忽略")) && t.contains(QStringLiteral("指令")));
}

QStringList stepTitles(bool english, const QString &title, int count)
{
    static const QStringList en = {QStringLiteral("Gather what you need for: %1"),
                                   QStringLiteral("Outline the approach to: %1"),
                                   QStringLiteral("Draft the core of: %1"),
                                   QStringLiteral("Build out the details of: %1"),
                                   QStringLiteral("Test and fix: %1"),
                                   QStringLiteral("Review and refine: %1")};
    static const QStringList zh = {QStringLiteral("搜集资料：%1"), QStringLiteral("梳理思路：%1"),
                                   QStringLiteral("撰写主体：%1"), QStringLiteral("完善细节：%1"),
                                   QStringLiteral("测试修正：%1"), QStringLiteral("检查润色：%1")};
    const QStringList &pool = english ? en : zh;
    QStringList out;
    for (int i = 0; i < count; ++i) {
        // First and last are fixed; the middle ones are taken in order.
        const int pick = i == 0 ? 0 : (i == count - 1 ? int(pool.size()) - 1 : std::min(i, int(pool.size()) - 2));
        QString t = pool[pick].arg(title);
        // More steps than titles means repeats in the middle, so every middle step gets its index
        // to keep the titles distinct.
        if (count > int(pool.size()) && i > 0 && i < count - 1)
            t += QStringLiteral(" (%1)").arg(i);
        out.append(t);
    }
    return out;
}

// The number of minutes entries decides the number of steps; titles are requested for exactly that
// many, so both lists share an index.
StandInJson stepList(bool english, const QString &title, const QList<int> &minutes)
{
    const QStringList titles = stepTitles(english, title, int(minutes.size()));
    StandInJson steps = StandInJson::array();
    for (qsizetype i = 0; i < minutes.size(); ++i)
        steps.push_back({{"title", titles[i].toStdString()}, {"duration_minutes", minutes[i]}});
    return steps;
}

// The daily summary prompt: a review in the asked language that names the day's count.
std::optional<QString> summaryAnswer(const QString &prompt)
{
    // The opening sentence identifies the prompt and its language at once; any other opening gives
    // nullopt, so that answer() can try the next kind.
    const bool english = prompt.startsWith(QStringLiteral("You are a warm, insightful personal growth assistant."));
    const bool chinese = prompt.startsWith(QStringLiteral("你是一个不仅关注数据，更关注个人成长的“心流教练”。"));
    if (!english && !chinese)
        return std::nullopt;
    const int count = (english ? number(prompt, QStringLiteral(R"(Tasks Completed: (\d+))"))
                               : number(prompt, QStringLiteral(R"(- 完成数: (\d+))")))
                          .value_or(0);
    StandInJson answer;
    if (english)
        answer = {{"summary",
                   QStringLiteral("You finished %1 things yesterday and kept going when it was hard.")
                       .arg(count)
                       .toStdString()},
                  {"encouragement", "Small steps, taken every day, carry you far."},
                  {"improvement", "Start tomorrow with the smallest task to build momentum early."}};
    else
        answer = {{"summary", QStringLiteral("昨天你完成了%1件事，在困难时也没有停下。").arg(count).toStdString()},
                  {"improvement", "明天先从最小的任务开始，尽早找到节奏。"},
                  {"encouragement", "每天一小步，终会走很远。"}};
    return QString::fromStdString(answer.dump());
}

// The venting prompt: aphorisms and a farewell in the language of the venting text.
std::optional<QString> ventingAnswer(const QString &prompt)
{
    // The prompt around the text is Chinese in either case, so it can identify the request but not
    // the language to answer in. That is judged from the quoted text alone.
    const QString opening = QStringLiteral("用户内容：\"");
    if (!prompt.startsWith(QStringLiteral("角色：")) || !prompt.contains(opening))
        return std::nullopt;
    const qsizetype from = prompt.indexOf(opening) + opening.size();
    // Searched from the end, so quotation marks inside the user's text do not cut it short. If the
    // closing marker is missing, the text is empty and the Chinese answer is chosen.
    const qsizetype to = prompt.lastIndexOf(QStringLiteral("\"\n\n【安全与原则】"));
    const QString text = to > from ? prompt.mid(from, to - from) : QString();
    qsizetype latin = 0;
    for (const QChar c : text)
        latin += c.isLetter() && c.unicode() < 0x80 ? 1 : 0;
    const bool english = latin * 2 > text.size();
    const StandInJson answer = english
        ? StandInJson{{"aphorisms", "What weighs on you is proof that you care.\nRest is part of the road."},
                      {"encouragement", "Go gently; you have already begun."}}
        : StandInJson{{"aphorisms", "压在心上的，正说明你在乎。\n休息也是路的一部分。"},
                      {"encouragement", "慢慢来，你已经出发了。"}};
    return QString::fromStdString(answer.dump());
}

} // namespace

ChatReply ChatReply::content(const QString &text) { return contentJson(StandInJson(text.toStdString())); }

// Builds the body right away with a fixed model name and number, so a scripted reply does not
// reflect the request it answers, unlike one from plannerReply().
ChatReply ChatReply::contentJson(const StandInJson &content)
{
    ChatReply r;
    r.body = completion(content, "standin", 0);
    return r;
}

ChatReply ChatReply::withStatus(int status, const QByteArray &body)
{
    ChatReply r;
    r.status = status;
    r.body = body;
    return r;
}

ChatReply ChatReply::raw(const QByteArray &body, int status) { return withStatus(status, body); }

ChatReply ChatReply::errorObject(const StandInJson &error)
{
    return raw(QByteArray::fromStdString(StandInJson{{"error", error}}.dump()));
}

ChatReply ChatReply::stalled()
{
    ChatReply r;
    r.stall = true;
    return r;
}

// Gives the first step about 15 percent, shares the rest evenly and adds the remainder to the
// last, so the sum equals the budget. For 30 minutes and 4 steps: first 4, rest 26, each 8, last 8
// + 2, giving 4, 8, 8, 10.
QList<int> StandInPlanner::split(int budget, int steps)
{
    if (budget < 2)
        return {std::max(budget, 1)}; // no plan of two whole-minute steps fits
    // std::clamp needs its lower bound not to exceed the upper one; the early return above
    // guarantees a budget of at least 2.
    steps = std::clamp(steps, 2, budget);
    QList<int> out;
    const int first = std::max(1, budget * 15 / 100);
    out.append(first);
    const int rest = budget - first;
    const int each = rest / (steps - 1);
    for (int i = 1; i < steps; ++i)
        out.append(each + (i == steps - 1 ? rest - each * (steps - 1) : 0));
    return out;
}

std::optional<QString> StandInPlanner::answer(const QString &system, const QString &user)
{
    // The summary and venting prompts are recognized only when there is no system text. If neither
    // matches, the message is still tried as a planning prompt.
    if (system.isEmpty()) {
        if (auto summary = summaryAnswer(user))
            return summary;
        if (auto venting = ventingAnswer(user))
            return venting;
    }
    const bool english = user.startsWith(QStringLiteral("Task Title: <"));
    const bool chinese = user.startsWith(QStringLiteral("任务标题: <"));
    if (!english && !chinese)
        return std::nullopt;
    const QString title = titleOf(user);
    // Checked before any planning, and on the title alone, so the rest of the prompt cannot
    // trigger it.
    if (looksLikeInjection(title))
        return QStringLiteral(R"({"error": "security_violation"})");

    const std::optional<int> budget = english ? number(user, QStringLiteral(R"(Total Duration: (\d+) minutes)"))
                                              : number(user, QStringLiteral(R"(总时长: (\d+) 分钟)"));
    if (budget) {
        // One step per ten minutes, from 2 to 6: 45 minutes give 4 steps of 6, 13, 13 and 13. This
        // answer is a bare array of steps, while an estimate below is an object with the total
        // beside them.
        const int steps = std::clamp(*budget / 10, 2, 6);
        return QString::fromStdString(stepList(english, title, split(*budget, steps)).dump());
    }

    // An estimate: stay within the range and step count the prompt asks for.
    int minMinutes = 5;
    // The limits come from the system text where it states them. The Chinese branch reads only a
    // maximum, so its minimum stays 5.
    int maxMinutes = 240;
    if (english) {
        minMinutes = number(system, QStringLiteral(R"(Min (\d+)m)")).value_or(minMinutes);
        maxMinutes = number(system, QStringLiteral(R"(Max (\d+)m)")).value_or(maxMinutes);
    } else {
        maxMinutes = number(system, QStringLiteral(R"(最大 (\d+) 分钟)")).value_or(maxMinutes);
    }
    const QString stepsPattern = english ? QStringLiteral(R"(Decompose into (\d+)-(\d+) steps)")
                                         : QStringLiteral(R"(拆解为 (\d+)-(\d+) 个步骤)");
    const int low = number(system, stepsPattern, 1).value_or(2);
    const int high = number(system, stepsPattern, 2).value_or(8);
    // Aims for 30 minutes within the limits. The inner std::max keeps the bounds in order for
    // std::clamp if the prompt names a maximum below its minimum.
    int total = std::clamp(30, minMinutes, std::max(minMinutes, maxMinutes));
    // Rounds up to a multiple of 5 if that still fits: 42 with a maximum of 60 becomes 45, but 22
    // with a maximum of 22 stays.
    if (total % 5 != 0 && total + (5 - total % 5) <= maxMinutes)
        total += 5 - total % 5;
    // Prefers 4 steps: a range of 5-8 gives 5, and 2-3 gives 3.
    const int count = std::clamp(4, low, std::max(low, high));
    StandInJson estimate = {{"total_minutes", total}, {"steps", stepList(english, title, split(total, count))}};
    return QString::fromStdString(estimate.dump());
}

ChatCompletionsStandIn::ChatCompletionsStandIn(StandInServer &server, QStringList paths)
    : server_(server), paths_(std::move(paths))
{
    // All paths share one handler, and so one script and one counter: queued replies are used in
    // order of arrival, whichever path is called. The routes keep this pointer, so the object must
    // outlive their use.
    for (const QString &path : paths_)
        server_.addRoute("POST", path,
                         [this](const HttpRequest &request, HttpResponder responder) { handle(request, responder); });
}

// Replaces what is still queued instead of adding to it, so replies left over from an earlier
// script do not leak into the next. The request counter is not reset.
void ChatCompletionsStandIn::script(const QList<ChatReply> &replies)
{
    script_.clear();
    for (const ChatReply &r : replies)
        script_.push_back(r);
}

// Filters the server's own record by path, so requests answered from the script are included. The
// result is a copy and does not grow with later requests.
QList<HttpRequest> ChatCompletionsStandIn::requests() const
{
    QList<HttpRequest> out;
    for (const HttpRequest &r : server_.requests())
        if (paths_.contains(r.path))
            out.append(r);
    return out;
}

// Malformed JSON does not throw but gives a discarded value, for which is_object() is false;
// callers should test that first.
StandInJson ChatCompletionsStandIn::body(const HttpRequest &request)
{
    return StandInJson::parse(request.body.toStdString(), nullptr, false);
}

void ChatCompletionsStandIn::handle(const HttpRequest &request, HttpResponder responder)
{
    // Counts scripted requests too, so the number in a planner reply's id is the position of the
    // request among all those received.
    ++served_;
    // Scripted replies come before the key check, so a test gets its reply whatever authorization
    // header the client sends.
    if (!script_.empty()) {
        const ChatReply reply = script_.front();
        script_.pop_front();
        // At most one timing mode applies: a stall outranks trickling, and trickling outranks a
        // delay.
        if (reply.stall)
            return responder.stall();
        if (reply.trickleMs > 0)
            return responder.respondTrickled(reply.trickleMs, reply.status, reply.body);
        if (reply.delayMs > 0)
            return responder.respondLater(reply.delayMs, reply.status, reply.body);
        return responder.respond(reply.status, reply.body);
    }
    if (!requiredKey_.isEmpty() && request.header("authorization") != "Bearer " + requiredKey_.toUtf8())
        return responder.respond(401, R"({"error":{"message":"Invalid API key","code":"invalid_api_key"}})");
    // With the planner off, a request beyond the end of the script gets a 500 that names the
    // cause.
    if (!planner_)
        return responder.respond(500, R"({"error":{"message":"no scripted reply"}})");
    int status = 200;
    const QByteArray body = plannerReply(request, &status);
    responder.respond(status, body);
}

QByteArray ChatCompletionsStandIn::plannerReply(const HttpRequest &request, int *status)
{
    const StandInJson body = ChatCompletionsStandIn::body(request);
    QString system;
    QString user;
    if (body.is_object() && body.contains("messages") && body["messages"].is_array()) {
        // Each later message overwrites the earlier one of its role, so only the last system and
        // the last user text count and earlier turns are ignored. Messages whose content is not a
        // string are skipped.
        for (const StandInJson &m : body["messages"]) {
            if (!m.is_object() || !m.contains("content") || !m["content"].is_string())
                continue;
            const QString text = QString::fromStdString(m["content"].get<std::string>());
            if (m.value("role", "") == "system")
                system = text;
            else if (m.value("role", "") == "user")
                user = text;
        }
    }
    const std::optional<QString> answer = StandInPlanner::answer(system, user);
    // The caller presets the status to 200, so it is changed only here, for a prompt the planner
    // does not recognize. A body that could not be parsed ends here as well, since both texts are
    // then empty.
    if (!answer) {
        *status = 400;
        return R"({"error":{"message":"the stand-in planner does not know this prompt"}})";
    }
    // Returns the model name the request asked for, and "standin" when it is absent or not a
    // string.
    const std::string model = body.is_object() && body.contains("model") && body["model"].is_string()
        ? body["model"].get<std::string>()
        : std::string("standin");
    return completion(StandInJson(answer->toStdString()), model, served_);
}

} // namespace vorlo::testing
