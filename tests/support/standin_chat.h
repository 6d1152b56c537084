#pragma once
// The chat-completions endpoint of the stand-in services (OpenAI-compatible POST with a JSON
// body {"model", "messages"}). Tests script each answer in turn (status, raw body, delay, a
// stalled reply); once the script is used up, planner mode answers like a model that obeys
// the planning prompts: steps whose minutes add up to the asked budget, in the asked language,
// or an estimate within the asked range; a daily summary as the JSON object the summary prompt
// asks for; a venting analysis as aphorisms and a farewell in the venting text's language.
// Without planner mode an unscripted request gets 500.

#include "standin_server.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace vorlo::testing {

using StandInJson = nlohmann::ordered_json;

struct ChatReply {
    int status = 200;
    QByteArray body;
    int delayMs = 0;
    bool stall = false;
    int trickleMs = 0; // > 0: the body goes out one byte per this many milliseconds

    // A completion whose first choice's message content is the given text.
    static ChatReply content(const QString &text);
    // A completion built from any JSON value as the "content" member (not text, null, ...).
    static ChatReply contentJson(const StandInJson &content);
    static ChatReply withStatus(int status, const QByteArray &body = R"({"error":{"message":"stand-in failure"}})");
    static ChatReply raw(const QByteArray &body, int status = 200);
    // {"error": <error>} with status 200, as some gateways answer.
    static ChatReply errorObject(const StandInJson &error);
    static ChatReply stalled();
    ChatReply trickled(int ms) const
    {
        ChatReply r = *this;
        r.trickleMs = ms;
        return r;
    }
    ChatReply after(int ms) const
    {
        ChatReply r = *this;
        r.delayMs = ms;
        return r;
    }
};

// Answers of an obedient model, worked out from the prompts alone.
class StandInPlanner {
public:
    // The answer text for a request's system prompt and user message; none when the prompt is
    // not one the planner knows.
    static std::optional<QString> answer(const QString &system, const QString &user);
    // Steps for a budget: at least two when the budget allows, the first one small.
    static QList<int> split(int budgetMinutes, int steps);
};

class ChatCompletionsStandIn {
public:
    static QStringList defaultPaths()
    {
        return {QStringLiteral("/v1/chat/completions"), QStringLiteral("/openai/v1/chat/completions")};
    }

    explicit ChatCompletionsStandIn(StandInServer &server, QStringList paths = defaultPaths());

    void enqueue(const ChatReply &reply) { script_.push_back(reply); }
    void script(const QList<ChatReply> &replies);
    void setPlanner(bool on) { planner_ = on; }
    // When set, a request without "Authorization: Bearer <key>" gets 401.
    void setRequiredKey(const QString &key) { requiredKey_ = key; }

    qsizetype remaining() const { return qsizetype(script_.size()); }
    // The chat requests received, in order, and their decoded bodies.
    QList<HttpRequest> requests() const;
    static StandInJson body(const HttpRequest &request);
    // The URL of the first path.
    QString url() const { return server_.url(paths_.value(0)); }

private:
    void handle(const HttpRequest &request, HttpResponder responder);
    QByteArray plannerReply(const HttpRequest &request, int *status);

    StandInServer &server_;
    QStringList paths_;
    std::deque<ChatReply> script_;
    bool planner_ = false;
    QString requiredKey_;
    int served_ = 0;
};

} // namespace vorlo::testing
