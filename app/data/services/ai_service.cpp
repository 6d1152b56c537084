/*
 * Sends chat requests to an AI endpoint and turns the answers into step lists, time estimates, day
 * summaries and short texts for vented feelings. Planning calls run through a PlanOperation: it
 * posts, reads the reply, lets a strict validator judge the text and tries again until an answer
 * passes or the attempts run out. Summary and venting calls post once through postOnce and replace
 * unusable answer text with local text. Results travel through a QPromise whose future the caller
 * got at once. Running requests share ownership of the service, because its network access owns
 * their replies.
 */
#include "app/data/services/ai_service.h"

#include "app/data/providers/ai_persona_provider.h"
#include "app/data/providers/api_settings_provider.h"
#include "app/data/services/ai_prompts.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/base/outside_limits.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/outside_network.h"
#include "platform/kit/outside_request.h"
#include "platform/kit/release_later.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlo {

using platform::debugLog;
using platform::JsonSource;
using platform::logExcerpt;
using platform::readOutsideJson;

namespace {

// Serves both as the text of a refusal and as the mark that onError and analyzeVentingContent
// search for in error texts. A refusal thrown with another text would be retried or replaced like
// an ordinary error.
const QString kSecurityAuditFail = QStringLiteral("security_audit_fail");
const QString kFence = QStringLiteral("```");
const QString kFenceJson = QStringLiteral("```json");

// A step or total past the shared bound is refused before any unit change can overflow; the sum
// is capped just above it, so an absurd list never matches a real budget.
constexpr qint64 kMinutesCap = platform::limits::kMaxMinutes + 1;

// Neither side can overflow here: the running sum is at most kMinutesCap and a step at most
// kMaxMinutes. With a bound of M, adding M to M gives M + 1 and stays there however many steps
// follow.
qint64 capAdd(qint64 a, qint64 b) { return std::min(kMinutesCap, a + b); }

// Whole minutes of a JSON number: integers as they are, fractions truncated toward zero, both
// held within the cap (and so past the bound). None for anything that is not a number.
std::optional<qint64> wholeMinutes(const Json &v)
{
    // Unsigned comes first because the JSON library also counts unsigned numbers as integers. Read
    // as qint64, a value above the signed range would turn negative and look like a small number
    // instead of a huge one.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        return u > std::uint64_t(kMinutesCap) ? kMinutesCap : qint64(u);
    }
    if (v.is_number_integer())
        return std::clamp(v.get<qint64>(), -kMinutesCap, kMinutesCap);
    if (v.is_number_float()) {
        // Truncation makes 25.9 into 25 and -3.7 into -3, while 0.9 becomes 0 and then fails the
        // callers' minimum of 1.
        const double t = std::trunc(v.get<double>());
        // Written as a negated comparison so that NaN, for which every comparison is false, lands
        // here too. Both range checks have to come before the cast, as casting a double that does
        // not fit qint64 is undefined.
        if (!(t < double(kMinutesCap)))
            return kMinutesCap;
        if (t <= -double(kMinutesCap))
            return -kMinutesCap;
        return qint64(t);
    }
    return std::nullopt;
}

// Checks the upper end alone; zero and negative minutes pass, so both validators test for at least
// 1 themselves.
bool withinBound(qint64 minutes) { return minutes <= platform::limits::kMaxMinutes; }

// A step title the list can show: something besides blanks, and of a sane length. The title
// itself is kept exactly as the answer gives it.
bool usableTitle(const std::string &title)
{
    // The byte count rejects a huge title before it is converted. The exact limit below counts
    // UTF-16 units, so a character outside the basic plane, such as most emoji, counts as two.
    if (title.size() > std::size_t(ZhipuAIService::kMaxStepTitleLength) * 4) // more UTF-8 than any 200 characters
        return false;
    const QString text = QString::fromStdString(title);
    return !text.trimmed().isEmpty() && text.size() <= ZhipuAIService::kMaxStepTitleLength;
}

// A JSON value as the diagnostics show it: texts bare, missing values as null.
QString shown(const Json *v)
{
    // A null pointer stands for a missing member, which lets callers pass the result of a lookup
    // without a check of their own.
    if (!v || v->is_null())
        return QStringLiteral("null");
    if (v->is_string())
        return logExcerpt(QString::fromStdString(v->get<std::string>()));
    return logExcerpt(*v);
}

// A leading code fence: "```json" and every other fence mark go; fences elsewhere stay.
QString stripFences(QString text)
{
    // The longer mark is tested first because it also begins with the plain one. Taking the plain
    // branch for it would leave the word json in front of the bracket, and the validators' check
    // of the first character would fail.
    if (text.startsWith(kFenceJson)) {
        text.remove(kFenceJson);
        text.remove(kFence);
    } else if (text.startsWith(kFence)) {
        text.remove(kFence);
    }
    return text;
}

// Steps 1 to 3 of both validators: trim, refuse the injection marker, strip code fences.
QString unwrap(const QString &content)
{
    // Trimming puts a leading fence at position 0, where stripFences looks for it; the second trim
    // drops the line breaks the fence leaves behind. So a fenced "[...]" on its own lines comes
    // out as just "[...]".
    const QString text = content.trimmed();
    // The quotes belong to the search, so a title that merely mentions the words does not match.
    // The exception passes through the validators' handlers, which catch other types, and reaches
    // onReply, where it ends the operation without another attempt.
    if (text.contains(QStringLiteral("\"security_violation\"")))
        throw AIServiceError(kSecurityAuditFail);
    return stripFences(text).trimmed();
}

// Leaves a validator from any depth of its checks with a finished diagnostic. It is not a
// std::exception, so it has to be caught inside the validator that throws it.
class Rejection {
public:
    explicit Rejection(QString why) : why(std::move(why)) {}
    QString why;
};

// An error inside a validator that is not a plain rejection (malformed JSON, a wrong type).
class ParseFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Json parseJson(const QString &text)
{
    // Turns a failed read into a ParseFailure, so that the validators can report it together with
    // an excerpt of the answer.
    platform::JsonRead read = readOutsideJson(text, JsonSource::chatReply);
    if (!read)
        throw ParseFailure(read.error.toStdString());
    // The move is written out because a member of a local object is not moved implicitly on
    // return; without it the whole JSON tree would be copied.
    return std::move(read.value);
}

// R has to be named by the caller, since nothing in the arguments tells which optional is wanted.
// The reason goes to the log in any case and to the diagnostic when the pointer is not null.
template <class R>
std::optional<R> reject(const QString &why, QString *diagnostic)
{
    debugLog(why);
    if (diagnostic)
        *diagnostic = why;
    return std::nullopt;
}

} // namespace

// ---- validators ----------------------------------------------------------------------

std::optional<QList<ZhipuAIService::ParsedStep>>
ZhipuAIService::parseAndValidate(const QString &content, qint64 budgetMinutes, QString *diagnostic)
{
    using Steps = QList<ParsedStep>;
    // All or nothing: the first bad item rejects the whole list, unlike parseEstimateResult, which
    // skips many of them. With a budget of 30, durations of 10, 12.9 and 8 pass, as they count as
    // 10 + 12 + 8. A list of 10, 12 and 9 gives 31 and is refused.
    try {
        const QString text = unwrap(content);
        // A cheap look at both ends refuses answers with prose around the array before the parser
        // runs.
        if (!text.startsWith(u'[') || !text.endsWith(u']'))
            throw Rejection(QStringLiteral("Validation failed: Not a JSON array"));
        const Json list = parseJson(text);
        if (!list.is_array())
            throw Rejection(QStringLiteral("Validation failed: Not a JSON array or null"));
        if (list.size() < 2)
            throw Rejection(QStringLiteral("Validation failed: Less than 2 subtasks (got %1)").arg(list.size()));
        Steps steps;
        qint64 sum = 0;
        for (const Json &item : list) {
            if (!item.is_object())
                throw Rejection(QStringLiteral("Validation failed: Item is not a map"));
            // Both members must be known to exist before they are read: on a const object the JSON
            // library's operator[] has no defined result for a missing key.
            if (!item.contains("title") || !item.contains("duration_minutes"))
                throw Rejection(QStringLiteral("Validation failed: Missing required fields"));
            const Json &title = item["title"];
            if (!title.is_string() || !usableTitle(title.get_ref<const std::string &>()))
                throw Rejection(QStringLiteral("Validation failed: Invalid title"));
            const std::optional<qint64> minutes = wholeMinutes(item["duration_minutes"]);
            if (!minutes || *minutes < 1 || !withinBound(*minutes))
                throw Rejection(QStringLiteral("Validation failed: Invalid duration"));
            steps.append({QString::fromStdString(title.get<std::string>()), *minutes});
            sum = capAdd(sum, *minutes);
        }
        // The match is exact, with no tolerance and no rescaling of the steps. A sum that hit the
        // cap lies above kMaxMinutes and therefore cannot equal a budget within the bound.
        if (sum != budgetMinutes)
            throw Rejection(QStringLiteral("Validation failed: Duration mismatch. Expected exactly %1, Got: %2")
                                .arg(budgetMinutes)
                                .arg(sum));
        return steps;
    } catch (const Rejection &r) {
        return reject<Steps>(r.why, diagnostic);
    } catch (const ParseFailure &e) {
        return reject<Steps>(
            QStringLiteral("Parse error: %1. Content was: %2").arg(platform::errorText(e), logExcerpt(content)),
            diagnostic);
    }
}

std::optional<ZhipuAIService::ParsedEstimate> ZhipuAIService::parseEstimateResult(const QString &content,
                                                                                  QString *diagnostic)
{
    // Here the answer names its own total and the steps must add up to it. Unusable steps are left
    // out rather than refused, so the sum covers the kept ones only. For a total of 60, steps of
    // 25 and 35 plus a blank-titled one of 5 pass with two steps; with a total of 65 the same list
    // fails.
    try {
        const QString text = unwrap(content);
        if (!text.startsWith(u'{') || !text.endsWith(u'}'))
            throw Rejection(QStringLiteral("Estimate parse failed: Not a JSON object"));
        const Json data = parseJson(text);
        if (!data.is_object())
            throw Rejection(QStringLiteral("Estimate parse failed: Not a JSON object or null"));
        const Json *total = data.contains("total_minutes") ? &data["total_minutes"] : nullptr;
        // The order of the tests matters: the pointer, then the type, then the value. wholeMinutes
        // gives a value for any JSON number, so it can be dereferenced once is_number() has held.
        if (!total || !total->is_number() || total->get<double>() < 1.0 || !withinBound(*wholeMinutes(*total)))
            throw Rejection(QStringLiteral("Estimate parse failed: Invalid total_minutes (got: %1)").arg(shown(total)));
        const Json *stepList = data.contains("steps") ? &data["steps"] : nullptr;
        if (!stepList || !stepList->is_array() || stepList->empty())
            throw Rejection(QStringLiteral("Estimate parse failed: Invalid steps"));
        ParsedEstimate result;
        qint64 sum = 0;
        for (const Json &item : *stepList) {
            if (!item.is_object())
                continue;
            // A title of another type, such as a number, fails the whole answer, whereas a
            // missing, null, blank or overlong title just drops its step. This test also makes the
            // text access below valid.
            if (item.contains("title") && !item["title"].is_null() && !item["title"].is_string())
                throw ParseFailure("step title is not text");
            if (!item.contains("title") || item["title"].is_null()
                || !usableTitle(item["title"].get_ref<const std::string &>()))
                continue;
            const std::optional<qint64> minutes = item.contains("duration_minutes")
                ? wholeMinutes(item["duration_minutes"])
                : std::nullopt;
            if (!minutes || *minutes < 1 || !withinBound(*minutes))
                continue;
            result.steps.append({QString::fromStdString(item["title"].get<std::string>()), *minutes});
            sum = capAdd(sum, *minutes);
        }
        // Total and steps are both cut to whole minutes before they are compared. A total of 60.5
        // counts as 60, while the mismatch message still shows the value as the answer gave it.
        const qint64 totalMinutes = *wholeMinutes(*total);
        if (sum != totalMinutes)
            throw Rejection(
                QStringLiteral("Estimate parse failed: Sum mismatch. Expected %1, got %2").arg(shown(total)).arg(sum));
        // Counts the kept steps, not the listed ones. Since the sum is checked first, an answer
        // that fails both tests is reported as a mismatch.
        if (result.steps.size() < 2)
            throw Rejection(QStringLiteral("Estimate parse failed: Less than 2 valid steps"));
        result.totalMinutes = totalMinutes;
        return result;
    } catch (const Rejection &r) {
        return reject<ParsedEstimate>(r.why, diagnostic);
    } catch (const ParseFailure &e) {
        return reject<ParsedEstimate>(
            QStringLiteral("Estimate parse error: %1. Content was: %2").arg(platform::errorText(e), logExcerpt(content)),
            diagnostic);
    }
}

// ---- the attempt loop ----------------------------------------------------------------

namespace {

// Counts requests in total, the first included. They follow one another without a pause.
constexpr int kAttempts = 3;

// A soft failure: no answer, or an answer the validator rejected. The next attempt starts.
struct SoftFailure {};

// An error of one attempt. Status errors are quiet on the first two attempts.
struct AttemptError {
    // Searched for the security code by onError. After the last attempt an estimate passes this
    // text on to the caller, while a decomposition replaces it with "generic".
    QString text;
    // Makes the final failure read "timeout" for both kinds of operation.
    bool timeout = false;
    // Mutes the log line of this attempt and nothing else; the retry goes ahead as usual.
    bool quiet = false;
};

// One POST of the chat request. The key goes with the request (redirects stay on its origin),
// the reply has a cap, and the limit covers the whole request, not only silence on the line:
// timedOut is set when it aborted the reply.
QNetworkReply *postChat(ZhipuAIService &service, const QByteArray &body, std::chrono::milliseconds limit,
                        const std::shared_ptr<bool> &timedOut)
{
    // Endpoint and key are read from the settings on each call, so the settings have to be final
    // before the first request.
    QNetworkRequest request = platform::outsideRequest(QUrl(service.settings().baseUrl()));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + service.settings().apiKey().toUtf8());
    QNetworkReply *reply = service.network().post(request, body);
    platform::capReplySize(reply, JsonSource::chatReply.maxBytes);
    // As a child of the reply, the timer is destroyed with it and cannot fire for a reply that no
    // longer exists.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        // abort() makes the reply emit finished, possibly before it returns, so the flag has to be
        // set first. Otherwise the handler would take the abort for an ordinary transport error.
        reply->abort();
    });
    timer->start(limit);
    return reply;
}

// One planning request with its retries. The callbacks carry what differs between the two
// operations, and the owner fills in all members before the first nextAttempt(). Between attempts
// nothing but the handler of the current reply holds the object, so no caller has to store it.
class PlanOperation : public std::enable_shared_from_this<PlanOperation> {
public:
    // Keeps the service, and with it the network access and the pending reply, alive even if the
    // caller drops it meanwhile. finish() empties this pointer, so nothing may use the service
    // afterwards.
    std::shared_ptr<ZhipuAIService> service;
    QByteArray body;
    bool estimate = false;
    // Validates content; true when it was accepted and delivered. May throw AIServiceError.
    std::function<bool(const QString &content, int attempt)> accept;
    std::function<void()> deliverFallback;
    std::function<void(const QString &text)> deliverFailure;
    // Zero until the first nextAttempt(), then 1 to kAttempts.
    int attempt = 0;

    void nextAttempt()
    {
        ++attempt;
        // Each attempt gets its own flag, so a timeout of one request cannot mark the next.
        auto timedOut = std::make_shared<bool>(false);
        QNetworkReply *reply = postChat(*service, body, service->requestTimeLimit(), timedOut);
        // The handler keeps the operation alive, and the operation keeps the service that owns the
        // reply. This ring is opened again when finish() gives up the service and when the reply
        // is deleted with its handler.
        auto self = shared_from_this();
        QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply, timedOut] {
            // Deletion waits for the event loop, so onReply can still read the reply below.
            reply->deleteLater();
            self->onReply(reply, *timedOut);
        });
    }

    // Sorts the outcome of one attempt: an accepted answer ends the operation, a rejected or empty
    // one goes to softFailure(), and an error goes to onError(). Which of the two paths the last
    // attempt takes decides what the caller gets: after two timeouts, a third reply without
    // choices still delivers the fallback.
    void onReply(QNetworkReply *reply, bool timedOut)
    {
        try {
            const QString content = readContent(reply, timedOut);
            if (accept(content, attempt))
                return finish();
            debugLog(QStringLiteral("Attempt %1: %2")
                         .arg(attempt)
                         .arg(estimate ? QStringLiteral("Invalid format or estimation failed, retrying...")
                                       : QStringLiteral("Invalid format or validation failed, retrying...")));
            softFailure();
        } catch (const SoftFailure &) {
            softFailure();
        } catch (const AIServiceError &e) {
            // The injection marker in the answer, or an error object with the security code.
            onError({e.message()});
        } catch (const AttemptError &e) {
            // AttemptError is a plain struct and not a std::exception, so the general handler
            // below would not catch it.
            onError(e);
        } catch (const std::exception &e) {
            onError({platform::errorText(e)});
        }
    }

private:
    // One reply to the answer text; SoftFailure or AttemptError otherwise.
    QString readContent(QNetworkReply *reply, bool timedOut)
    {
        // The timeout is tested before anything else because an aborted reply also carries a
        // transport error, which would hide the real cause.
        if (timedOut)
            throw AttemptError{QStringLiteral("timeout"), true};
        if (platform::replyTooLarge(reply))
            throw AttemptError{QStringLiteral("Reply too large")};
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw AttemptError{reply->errorString()};
        // Tested before the transport error, since Qt also sets an error for statuses such as 404
        // or 500 and its text would replace the plain status number. The last member makes the
        // error quiet on attempts 1 and 2.
        if (status.toInt() != 200)
            throw AttemptError{QStringLiteral("AI Error: %1").arg(status.toInt()), false, attempt < kAttempts};
        if (reply->error() != QNetworkReply::NoError)
            throw AttemptError{reply->errorString()};
        const QByteArray bytes = platform::replyBody(reply);
        // Stateless matters for a reply cut off inside a character: the unfinished bytes count as
        // an error instead of being kept for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder works lazily, and the conversion to QString is what runs it. With auto here
        // nothing would be decoded and hasError() would have nothing to report.
        const QString decoded = utf8(bytes);
        Q_UNUSED(decoded)
        if (utf8.hasError())
            throw AttemptError{QStringLiteral("Reply is not valid UTF-8")};
        platform::JsonRead read = readOutsideJson(bytes, JsonSource::chatReply);
        if (!read)
            throw AttemptError{read.error};
        Json data = std::move(read.value);
        // Empty shapes (a null reply, no choices, no content) are soft failures, which can end in
        // the fallback result. Members of a wrong type are errors, which end in a failure once the
        // attempts run out.
        if (data.is_null()) {
            debugLog(QStringLiteral("Attempt %1: data is null").arg(attempt));
            throw SoftFailure{};
        }
        if (!data.is_object())
            throw AttemptError{QStringLiteral("Reply is not a JSON object")};
        if (data.contains("error") && !data["error"].is_null()) {
            const Json &error = data["error"];
            if (!error.is_object())
                throw AttemptError{QStringLiteral("AI Error: Unknown error")};
            // Thrown as AIServiceError with the shared constant, so onError recognises it and
            // stops retrying. Other error objects become an AttemptError and may be tried again.
            if (error.contains("code") && error["code"] == "security_audit_fail")
                throw AIServiceError(kSecurityAuditFail);
            const Json *message = error.contains("message") ? &error["message"] : nullptr;
            throw AttemptError{QStringLiteral("AI Error: ") + shown(message)};
        }
        const Json *choices = data.contains("choices") ? &data["choices"] : nullptr;
        if (!choices || !choices->is_array() || choices->empty()) {
            debugLog(QStringLiteral("Attempt %1: Invalid choices structure").arg(attempt));
            throw SoftFailure{};
        }
        const Json &first = (*choices)[0];
        if (!first.is_object())
            throw AttemptError{QStringLiteral("Reply choice is not an object")};
        const Json *message = first.contains("message") ? &first["message"] : nullptr;
        // A missing or null message is left to the next check, which treats it as an empty answer;
        // a message of any other type is an error.
        if (message && !message->is_null() && !message->is_object())
            throw AttemptError{QStringLiteral("Reply message is not an object")};
        if (!message || message->is_null() || !message->contains("content") || (*message)["content"].is_null()) {
            debugLog(QStringLiteral("Attempt %1: content is null").arg(attempt));
            throw SoftFailure{};
        }
        const Json &content = (*message)["content"];
        if (!content.is_string())
            throw AttemptError{QStringLiteral("Reply content is not text")};
        return QString::fromStdString(content.get<std::string>());
    }

    void softFailure()
    {
        if (attempt < kAttempts)
            return nextAttempt();
        // Reached after the last attempt only. The fallback is an empty step list for a
        // decomposition and 60 minutes without steps for an estimate.
        deliverFallback();
        finish();
    }

    void onError(const AttemptError &e)
    {
        // A refusal ends the operation on whichever attempt it appears, and the caller gets its
        // text unchanged. The search looks inside the text, so the code is also found within a
        // longer message.
        if (e.text.contains(kSecurityAuditFail)) {
            deliverFailure(e.text);
            return finish();
        }
        if (attempt < kAttempts) {
            if (!e.quiet)
                debugLog(QStringLiteral("Attempt %1 failed: %2").arg(attempt).arg(logExcerpt(e.text, 200)));
            return nextAttempt();
        }
        debugLog(QStringLiteral("Attempt %1 failed: %2").arg(attempt).arg(logExcerpt(e.text, 200)));
        // A status 500 on the third attempt reaches the caller as "generic" from a decomposition
        // and as "AI Error: 500" from an estimate.
        if (e.timeout)
            deliverFailure(QStringLiteral("timeout"));
        else
            deliverFailure(estimate ? e.text : QStringLiteral("generic"));
        finish();
    }

    // The service (and with it the network access that owns the finishing reply) is let go
    // from the event loop, never from inside the reply's own signal.
    void finish() { platform::releaseLater(std::move(service)); }
};

QByteArray requestBody(const QString &model, const QString &system, const QString &user)
{
    Json body = Json::object();
    body["model"] = model.toStdString();
    body["messages"] = Json::array({Json{{"role", "system"}, {"content", system.toStdString()}},
                                    Json{{"role", "user"}, {"content", user.toStdString()}}});
    // dump() throws on text that is not valid UTF-8; toStdString() produces UTF-8, so titles in
    // any script can go in.
    return QByteArray::fromStdString(body.dump());
}

// The exception has to be stored before finish(), because a finished promise takes no more
// results. Whoever asks the future for its result gets the exception thrown there.
template <class T>
void fail(QPromise<T> &promise, const QString &text)
{
    promise.setException(std::make_exception_ptr(AIServiceError(text)));
    promise.finish();
}

} // namespace

ZhipuAIService::ZhipuAIService(ApiSettings settings, AIPersona persona, IdGenerator newId,
                               std::chrono::milliseconds requestTimeLimit)
    : settings_(std::move(settings)), persona_(persona), newId_(std::move(newId)), timeLimit_(requestTimeLimit)
{
    // makeSteps calls the generator without a check, so an empty one is replaced here by random
    // UUIDs in their form without braces.
    if (!newId_)
        newId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

ZhipuAIService::~ZhipuAIService() = default;

QNetworkAccessManager &ZhipuAIService::network()
{
    // Created on first use and guarded once, before any request can go out. The access object
    // belongs to the thread of that first call, so later requests have to come from the same
    // thread.
    if (!network_) {
        network_ = std::make_unique<platform::OutsideNetwork>();
        platform::guardNetworkAccess(*network_);
    }
    return *network_;
}

// Keeps the order of the answer and gives each step a new id, so parsing the same answer twice
// yields different ids.
QList<SubTask> ZhipuAIService::makeSteps(const QList<ParsedStep> &steps) const
{
    QList<SubTask> out;
    out.reserve(steps.size());
    for (const ParsedStep &s : steps)
        out.append(SubTask(newId_(), s.title, std::chrono::minutes(s.minutes)));
    return out;
}

// From here on decomposeTask and estimateAndDecompose go through afterSettings, until the answer
// or the bound clears the pending future. The bound is counted from each waiting call, not from
// this one.
void ZhipuAIService::waitForSettings(QFuture<ApiSettings> settled, std::chrono::milliseconds bound)
{
    pendingSettings_ = std::move(settled);
    settingsBound_ = bound;
}

// Either case ends a planning call with a failed future before anything is posted.
bool ZhipuAIService::withoutKey() const
{
    return settings_.apiKey() == QLatin1String(kPlaceholderKey) || settings_.pairsDefaultKeyWithOtherEndpoint();
}

// Runs a planning call once the settings are known and passes its outcome to a future that is
// returned at once. run calls the same public method again, which then finds nothing pending and
// takes its normal path.
template <class T>
QFuture<T> ZhipuAIService::afterSettings(std::function<QFuture<T>()> run)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    auto self = shared_from_this();
    // Shared by the future's callback and the timer, which both hold a copy of go; whichever comes
    // second finds it set and does nothing.
    auto started = std::make_shared<bool>(false);
    // The first of the answer and the bound: a dropped answer or none in time leaves the
    // settings as they are, which then hold no key for another endpoint.
    auto go = [self, promise, started, run](std::optional<ApiSettings> settled) {
        if (*started)
            return;
        *started = true;
        if (settled)
            self->settings_ = *settled;
        // Has to happen before run(): the method called there tests this member and would
        // otherwise start waiting again instead of sending its request.
        self->pendingSettings_.reset();
        // The inner future is finished when this callback runs, so reading it does not block. If
        // it failed, reading it throws, and the handler below moves that same exception to the
        // outer promise.
        platform::whenFinished(run(), QCoreApplication::instance(), [promise](QFuture<T> f) {
            try {
                if constexpr (std::is_void_v<T>)
                    f.waitForFinished();
                else
                    promise->addResult(f.result());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    };
    // Not on an object of this service: the waits hold the service, which must not end inside them.
    QObject *app = QCoreApplication::instance();
    platform::whenFinished(*pendingSettings_, app, [go](QFuture<ApiSettings> f) {
        // A future that was dropped or failed has finished without a result, and asking it for one
        // would be invalid; the count tells the cases apart.
        go(f.resultCount() > 0 ? std::optional<ApiSettings>(f.result()) : std::nullopt);
    });
    // The timer is not cancelled when the answer comes first. It still fires, does nothing, and
    // holds the service until then.
    QTimer::singleShot(settingsBound_, app, [go] { go(std::nullopt); });
    return future;
}

// Splits a task into steps whose minutes add up exactly to the budget. The future ends in one of
// three ways: with the steps, with an empty list when the last answer was unusable, or with an
// AIServiceError. Callers therefore have to handle an empty list as well as a failure.
QFuture<QList<SubTask>> ZhipuAIService::decomposeTask(const QString &title, Duration totalDuration,
                                                      const QString &languageCode)
{
    // The arguments are copied into the callback because the caller's references may be gone by
    // the time the settings arrive.
    if (pendingSettings_)
        return afterSettings<QList<SubTask>>([self = shared_from_this(), title, totalDuration, languageCode] {
            return self->decomposeTask(title, totalDuration, languageCode);
        });
    auto promise = std::make_shared<QPromise<QList<SubTask>>>();
    promise->start();
    QFuture<QList<SubTask>> future = promise->future();
    if (withoutKey()) {
        fail(*promise, QStringLiteral("Please set your API Key in Settings"));
        return future;
    }
    // Cuts to whole minutes: 25 minutes 30 seconds give 25, which is both the number in the prompt
    // and the sum the steps have to reach.
    const qint64 budget = std::chrono::duration_cast<std::chrono::minutes>(totalDuration).count();
    // An exact, case-sensitive match, so a code such as "en_US" gets the Chinese prompts.
    const bool en = languageCode == QLatin1String("en");
    const int budgetText = int(budget);
    const QString system = en ? AIPrompts::decomposeSystemPromptEn(budgetText)
                              : AIPrompts::decomposeSystemPrompt(budgetText, persona_);
    const QString user = en ? AIPrompts::decomposeUserMessageEn(title, budgetText)
                            : AIPrompts::decomposeUserMessage(title, budgetText);

    auto op = std::make_shared<PlanOperation>();
    op->service = shared_from_this();
    // Built once and sent unchanged on every attempt; a retry relies on the model answering
    // differently, not on a corrected prompt.
    op->body = requestBody(settings_.model(), system, user);
    op->estimate = false;
    // A plain pointer is enough, since the operation's service member keeps the object alive while
    // accept runs. A shared pointer inside the callback would outlast finish() and undo its
    // delayed release.
    ZhipuAIService *self = this;
    op->accept = [self, promise, budget](const QString &content, int) {
        const auto steps = parseAndValidate(content, budget);
        if (!steps)
            return false;
        promise->addResult(self->makeSteps(*steps));
        promise->finish();
        return true;
    };
    // Finishes normally with no steps, so the caller sees a result and not an exception.
    op->deliverFallback = [promise] {
        promise->addResult(QList<SubTask>());
        promise->finish();
    };
    op->deliverFailure = [promise](const QString &text) { fail(*promise, text); };
    op->nextAttempt();
    return future;
}

// Works like decomposeTask, but without a budget: the total comes from the answer, and the
// validator holds the steps to that total.
QFuture<AIEstimateResult> ZhipuAIService::estimateAndDecompose(const QString &title, const QString &languageCode)
{
    if (pendingSettings_)
        return afterSettings<AIEstimateResult>([self = shared_from_this(), title, languageCode] {
            return self->estimateAndDecompose(title, languageCode);
        });
    auto promise = std::make_shared<QPromise<AIEstimateResult>>();
    promise->start();
    QFuture<AIEstimateResult> future = promise->future();
    if (withoutKey()) {
        fail(*promise, QStringLiteral("Please set your API Key in Settings"));
        return future;
    }
    const bool en = languageCode == QLatin1String("en");
    const QString system = en ? AIPrompts::estimateSystemPromptEn(persona_) : AIPrompts::estimateSystemPrompt(persona_);
    const QString user = en ? AIPrompts::estimateUserMessageEn(title) : AIPrompts::estimateUserMessage(title);

    auto op = std::make_shared<PlanOperation>();
    op->service = shared_from_this();
    op->body = requestBody(settings_.model(), system, user);
    op->estimate = true;
    ZhipuAIService *self = this;
    op->accept = [self, promise](const QString &content, int) {
        const auto estimate = parseEstimateResult(content);
        if (!estimate)
            return false;
        promise->addResult(
            AIEstimateResult{std::chrono::minutes(estimate->totalMinutes), self->makeSteps(estimate->steps)});
        promise->finish();
        return true;
    };
    op->deliverFallback = [promise] {
        // A default of one hour with no steps, delivered as a normal result when the last answer
        // was unusable.
        promise->addResult(AIEstimateResult{std::chrono::minutes(60), {}});
        promise->finish();
    };
    op->deliverFailure = [promise](const QString &text) { fail(*promise, text); };
    op->nextAttempt();
    return future;
}

// ---- daily summary and venting analysis ------------------------------------------------

namespace {

// What one request ended in.
struct ReplyOutcome {
    bool timedOut = false;
    std::optional<int> status; // none: no HTTP answer at all
    // Stays false for a status other than 200 even when Qt reports an error, so callers must test
    // the status as well.
    bool transportError = false;
    // Filled from the reply even when nothing went wrong; it has a meaning only together with
    // transportError.
    QString errorText;
    // Left empty after a timeout or transport error, but filled for statuses other than 200.
    QByteArray body;
};

// One POST of the chat request, no repetition; the limit covers the whole request. The service
// (and its network access, which owns the reply) is held until the reply has been handled and
// let go from the event loop, never from inside the reply's own signal.
void postOnce(std::shared_ptr<ZhipuAIService> service, const QByteArray &body, std::chrono::milliseconds limit,
              std::function<void(const ReplyOutcome &)> done)
{
    auto timedOut = std::make_shared<bool>(false);
    QNetworkReply *reply = postChat(*service, body, limit, timedOut);
    // The handler's captures are const, so the service pointer sits behind another pointer to be
    // movable at the end. Captured directly, it would be released when the reply destroys its
    // handler.
    auto keep = std::make_shared<std::shared_ptr<ZhipuAIService>>(std::move(service));
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, keep, done = std::move(done)] {
        reply->deleteLater();
        ReplyOutcome o;
        o.timedOut = *timedOut;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            o.status = status.toInt();
        // A status other than 200 is reported as such, whatever the transport says about it.
        o.transportError = reply->error() != QNetworkReply::NoError && (!o.status || *o.status == 200);
        o.errorText = reply->errorString();
        // Overrides what was read above, so that the caller gets the cap as the reason and the
        // oversized body is not read.
        if (platform::replyTooLarge(reply)) {
            o.transportError = true;
            o.errorText = QStringLiteral("Reply too large");
        }
        if (!o.timedOut && !o.transportError)
            o.body = platform::replyBody(reply);
        // Runs while the service is still held; the release follows once the promise has been
        // served.
        done(o);
        platform::releaseLater(std::move(*keep));
    });
}

// The reply body as JSON: UTF-8 (malformed bytes are an error), then any JSON value.
Json decodeReplyBody(const QByteArray &bytes)
{
    // The same strict decoding as in readContent, but a failure is thrown as AIServiceError at
    // once, because these requests are not repeated.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    Q_UNUSED(decoded)
    if (utf8.hasError())
        throw AIServiceError(QStringLiteral("Reply is not valid UTF-8"));
    platform::JsonRead read = readOutsideJson(bytes, JsonSource::chatReply);
    if (!read)
        throw AIServiceError(read.error);
    return std::move(read.value);
}

// The answer text as JSON, or none when it is not JSON (the reason in *error).
std::optional<Json> parseAnswer(const QString &text, QString *error = nullptr)
{
    // Does not throw on text that is not JSON: for the callers that is an expected answer, which
    // they replace or show as it is.
    platform::JsonRead read = readOutsideJson(text, JsonSource::chatReply);
    if (!read) {
        if (error)
            *error = read.error;
        return std::nullopt;
    }
    return std::move(read.value);
}

// The answer's "message" object of a 200 reply; throws for a reply without one. An error object
// with the security code is the refusal of a suspected prompt injection.
const Json &answerMessage(const Json &data)
{
    // The result is a reference into data, so the caller has to keep data alive while using it.
    // Each wrong shape gets its own text.
    if (!data.is_object())
        throw AIServiceError(QStringLiteral("Reply is not a JSON object"));
    if (data.contains("error") && data["error"].is_object()) {
        const Json &error = data["error"];
        if (error.contains("code") && error["code"] == "security_audit_fail")
            throw AIServiceError(kSecurityAuditFail);
        const Json *message = error.contains("message") ? &error["message"] : nullptr;
        throw AIServiceError(QStringLiteral("AI Error: ") + shown(message));
    }
    if (!data.contains("choices") || !data["choices"].is_array() || data["choices"].empty())
        throw AIServiceError(QStringLiteral("Reply has no choices"));
    const Json &first = data["choices"][0];
    if (!first.is_object() || !first.contains("message") || !first["message"].is_object())
        throw AIServiceError(QStringLiteral("Reply has no message"));
    return first["message"];
}

// The text of an answer member: texts as they are, an array of lines joined by line breaks,
// other values in their JSON form; none when missing or null.
std::optional<QString> memberText(const Json &object, const char *key)
{
    // An array ["a", "b"] gives two lines and the number 5 gives "5". An empty array gives an
    // empty text and not none, so the callers' defaults do not apply to it.
    if (!object.contains(key) || object[key].is_null())
        return std::nullopt;
    const auto textOf = [](const Json &v) {
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    };
    const Json &v = object[key];
    if (v.is_array()) {
        QStringList lines;
        for (const Json &item : v)
            lines << textOf(item);
        return lines.join(u'\n');
    }
    return textOf(v);
}

// The whole prompt travels as one user message, without a system message.
QByteArray singleMessageBody(const QString &model, const QString &prompt)
{
    Json body = Json::object();
    body["model"] = model.toStdString();
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", prompt.toStdString()}}});
    return QByteArray::fromStdString(body.dump());
}

// Built from the day's own numbers without a request: 3 records with 60 minutes planned and 75
// spent fill the first sentence in that order. The verdict is appended after the numbers are in,
// so its text takes no part in the replacement.
DailySummary fallbackSummary(const DayActivity &day, const QDateTime &date, bool english)
{
    if (english)
        return DailySummary(
            date,
            QStringLiteral("You completed %1 tasks today, with %2 minutes planned and %3 minutes spent. ")
                    .arg(day.count)
                    .arg(day.plannedTotal)
                    .arg(day.actualTotal)
                + day.overallVerdictEn(true),
            QStringLiteral("Persistence pays off. Keep maintaining this momentum!"),
            QStringLiteral("Try to spend 1 minute reviewing your time estimates before starting a task."));
    return DailySummary(date,
                        QStringLiteral("你今天完成了%1个任务，计划用时%2分钟，实际用时%3分钟。")
                                .arg(day.count)
                                .arg(day.plannedTotal)
                                .arg(day.actualTotal)
                            + day.overallVerdictZh(),
                        QStringLiteral("坚持就是胜利，继续保持这样的势头！"),
                        QStringLiteral("尝试在开始任务前花1分钟做一个简单的时间预估回顾。"));
}

// The summary from the answer's content: a JSON object gives its three members (defaults for
// missing ones); anything else, no content included, gives the fallback.
DailySummary summaryFromContent(const Json &message, const DayActivity &day, const QDateTime &date, bool english)
{
    const Json *content = message.contains("content") ? &message["content"] : nullptr;
    if (!content || !content->is_string())
        return fallbackSummary(day, date, english);
    // The first trim brings a leading fence to the start, where stripFences looks for it; the
    // second removes the line breaks around the bare object.
    const QString text = stripFences(QString::fromStdString(content->get<std::string>()).trimmed()).trimmed();
    const std::optional<Json> parsed = parseAnswer(text);
    if (!parsed || !parsed->is_object())
        return fallbackSummary(day, date, english);
    const Json &data = *parsed;
    // Each member falls back on its own, so an answer with just a summary keeps it and gets the
    // default texts for the other two.
    return DailySummary(date, memberText(data, "summary").value_or(QStringLiteral("Good job!")),
                        memberText(data, "encouragement").value_or(QStringLiteral("Keep it up!")),
                        memberText(data, "improvement").value_or(QStringLiteral("Stay focused.")));
}

} // namespace

// Has the same form as a normal venting result: the aphorisms, one per line, then "|||", then the
// encouragement. Whoever splits the result can treat both alike.
QString ZhipuAIService::ventingFallback()
{
    return QStringLiteral("凡是过往，皆为序章。\n允许自己脆弱，才是真正的勇敢。|||去吧，带着力量前行。");
}

// Sums up one day's completed records. Answer text that is not a JSON object still yields the
// fallback summary, while a timeout, a transport error, another status or a malformed reply fails
// the future.
QFuture<DailySummary> ZhipuAIService::generateDailySummary(const QList<Task> &tasks, const QDateTime &date,
                                                           const std::optional<QString> &locale)
{
    auto promise = std::make_shared<QPromise<DailySummary>>();
    promise->start();
    QFuture<DailySummary> future = promise->future();
    if (settings_.apiKey() == QLatin1String(kPlaceholderKey)) {
        fail(*promise, QStringLiteral("Please set your API Key"));
        return future;
    }
    // No locale at all counts as Chinese, as does anything other than exactly "en".
    const bool english = locale && *locale == QLatin1String("en");
    const DayActivity day = DayActivity::collect(tasks, date, english);
    if (day.count == 0) {
        // The same English texts in every language; no request.
        promise->addResult(DailySummary(date, QStringLiteral("No completed tasks recorded for this day."),
                                        QStringLiteral("Every day is a fresh start!"),
                                        QStringLiteral("Pick one small task to complete tomorrow.")));
        promise->finish();
        return future;
    }
    const QString prompt = english ? AIPrompts::dailySummaryPromptEn(day) : AIPrompts::dailySummaryPrompt(day);
    // The handler copies the collected day, so the caller's task list may change while the request
    // runs. It does not capture the service, which postOnce holds.
    postOnce(shared_from_this(), singleMessageBody(settings_.model(), prompt), reflectionLimit_,
             [promise, day, date, english](const ReplyOutcome &o) {
                 try {
                     // The timeout comes first because the abort also shows up as a transport
                     // error. The body is read only after all three tests, as it is empty in the
                     // first two cases.
                     if (o.timedOut)
                         throw AIServiceError(QStringLiteral("timeout"));
                     if (o.transportError)
                         throw AIServiceError(o.errorText);
                     if (!o.status || *o.status != 200)
                         throw AIServiceError(QStringLiteral("AI failed to generate summary"));
                     const Json data = decodeReplyBody(o.body);
                     promise->addResult(summaryFromContent(answerMessage(data), day, date, english));
                     promise->finish();
                 } catch (const AIServiceError &e) {
                     fail(*promise, e.message());
                 }
             });
    return future;
}

// Nearly every failure here turns into a normal result with the fallback text. The exceptions are
// the placeholder key and the security refusal, which fail the future.
QFuture<QString> ZhipuAIService::analyzeVentingContent(const QString &text)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    if (settings_.apiKey() == QLatin1String(kPlaceholderKey)) {
        fail(*promise, QStringLiteral("Please set your API Key"));
        return future;
    }
    postOnce(shared_from_this(), singleMessageBody(settings_.model(), AIPrompts::ventingPrompt(text)), reflectionLimit_,
             [promise](const ReplyOutcome &o) {
                 // Captures the promise by reference, which holds because deliver is used only
                 // while this handler runs.
                 auto deliver = [&promise](const QString &result) {
                     promise->addResult(result);
                     promise->finish();
                 };
                 try {
                     if (o.timedOut)
                         throw AIServiceError(QStringLiteral("timeout"));
                     if (o.transportError)
                         throw AIServiceError(o.errorText);
                     if (!o.status || *o.status != 200)
                         throw AIServiceError(QStringLiteral("AI Request Failed: %1").arg(o.status.value_or(0)));
                     const Json data = decodeReplyBody(o.body);
                     const Json &message = answerMessage(data);
                     if (!message.contains("content") || !message["content"].is_string())
                         throw AIServiceError(QStringLiteral("Reply content is not text"));
                     // Kept apart from the version without fences: if the answer is not a JSON
                     // object, the user gets this text as the model wrote it.
                     const QString trimmed = QString::fromStdString(message["content"].get<std::string>()).trimmed();
                     QString why;
                     const std::optional<Json> answer = parseAnswer(stripFences(trimmed).trimmed(), &why);
                     if (!answer) {
                         debugLog(QStringLiteral("Failed to parse venting JSON: ") + why);
                         return deliver(trimmed);
                     }
                     // Valid JSON of another kind, such as a bare number or a quoted string, is
                     // delivered as plain text too.
                     if (!answer->is_object())
                         return deliver(trimmed);
                     // A missing member leaves its side empty, but the separator is there in any
                     // case. An answer with neither member gives just "|||".
                     deliver(memberText(*answer, "aphorisms").value_or(QString()) + QStringLiteral("|||")
                             + memberText(*answer, "encouragement").value_or(QString()));
                 } catch (const AIServiceError &e) {
                     // The refusal has to reach the caller as a failure; without this test it
                     // would be covered by the fallback text below.
                     if (e.message().contains(kSecurityAuditFail))
                         return fail(*promise, e.message());
                     debugLog(QStringLiteral("Venting analysis failed: ") + e.message());
                     deliver(ventingFallback());
                 }
             });
    return future;
}

// Each run of this builder makes a new service from the current settings and persona. A request
// still running on an earlier service holds it through its shared pointer and ends with the
// settings it was sent with.
const platform::Provider<std::shared_ptr<AIService>> aiServiceProvider("aiServiceProvider", [](platform::Ref &ref) {
    const ApiSettings settings = ref.watch(apiSettingsProvider);
    const AIPersona persona = ref.watch(aiPersonaProvider);
    auto service = std::make_shared<ZhipuAIService>(settings, persona);
    // While the key is still pending, the settings read above may lack it, so planning calls are
    // made to wait for the settled ones.
    if (const auto holder = ref.notifier(apiSettingsProvider); holder && holder->keyPending())
        service->waitForSettings(holder->settledSettings());
    return std::shared_ptr<AIService>(service);
});

} // namespace vorlo
