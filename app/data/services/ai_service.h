#pragma once
// The AI planning client. AIService is what the app sees; ZhipuAIService asks an
// OpenAI-compatible chat-completions endpoint and accepts a step list only when every step is
// well formed and the step minutes add up exactly to the budget (or to the estimated total),
// trying at most three times.
//
// Failures arrive as AIServiceError; callers tell them apart only by the text: one that
// contains "security_audit_fail" is the refusal of a suspected prompt injection, every other
// text is a general AI failure. decomposeTask fails with "Please set your API Key in Settings",
// "security_audit_fail", "timeout" or "generic"; estimateAndDecompose with the same texts,
// except that where decomposeTask says "generic" it passes on the third attempt's own error
// ("AI Error: 500", "AI Error: <message>", the transport's error text).
//
// generateDailySummary and analyzeVentingContent make one request each (40-second limit, no
// repetition) and rarely fail: a bad answer is replaced by built-in texts. The summary fails
// with "Please set your API Key", "AI failed to generate summary" (a status other than 200),
// "timeout", or the reply's own fault (transport, unreadable body, no choices or message). The
// venting analysis fails only with "Please set your API Key" or "security_audit_fail"; every
// other failure gives its built-in reply.
//
// Diagnostics go to the debug log; the API key never does.

#include "app/data/models/ai_persona.h"
#include "app/data/models/api_settings.h"
#include "app/data/models/daily_summary.h"
#include "app/data/models/sub_task.h"
#include "app/data/models/task.h"
#include "platform/kit/provider.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace vorlo {

class AIServiceError : public std::runtime_error {
public:
    explicit AIServiceError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The estimated total (always whole minutes) and its steps.
struct AIEstimateResult {
    Duration totalDuration{0};
    QList<SubTask> subTasks;
};

class AIService {
public:
    virtual ~AIService() = default;
    // Steps whose minutes sum to the budget (truncated to whole minutes); an empty list when no
    // attempt produced an acceptable answer. Only the language code "en" selects English.
    virtual QFuture<QList<SubTask>> decomposeTask(const QString &title, Duration totalDuration,
                                                  const QString &languageCode) = 0;
    // The estimate with its steps; 60 minutes and no steps when no attempt was acceptable.
    virtual QFuture<AIEstimateResult> estimateAndDecompose(const QString &title, const QString &languageCode) = 0;
    // The review of the records completed on date's local calendar day. Only the locale "en"
    // selects English; any other value, and none, Chinese.
    virtual QFuture<DailySummary> generateDailySummary(const QList<Task> &tasks, const QDateTime &date,
                                                       const std::optional<QString> &locale) = 0;
    // "<aphorisms>|||<encouragement>", the answer itself when it is not a JSON object, or the
    // built-in reply.
    virtual QFuture<QString> analyzeVentingContent(const QString &text) = 0;
};

// Made with std::make_shared: a request in flight holds the client (and its network access)
// until it ends.
class ZhipuAIService : public AIService, public std::enable_shared_from_this<ZhipuAIService> {
public:
    using IdGenerator = std::function<QString()>;
    static constexpr std::chrono::milliseconds kRequestTimeLimit{30000};
    // The summary and the venting analysis: one request each, no repetition.
    static constexpr std::chrono::milliseconds kReflectionTimeLimit{40000};
    // The key that counts as "no key".
    static constexpr const char kPlaceholderKey[] = "YOUR_API_KEY_HERE";
    // How long a request waits for the user's key when the secure store has not answered yet.
    static constexpr std::chrono::milliseconds kKeyWait{10000};
    // A step title longer than this (in UTF-16 units) makes the step invalid, like a blank one.
    static constexpr int kMaxStepTitleLength = 200;

    // requestTimeLimit bounds one whole request (connect, send, complete reply); tests shorten it.
    ZhipuAIService(ApiSettings settings, AIPersona persona, IdGenerator newId = {},
                   std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit);
    ~ZhipuAIService() override;

    QFuture<QList<SubTask>> decomposeTask(const QString &title, Duration totalDuration,
                                          const QString &languageCode) override;
    QFuture<AIEstimateResult> estimateAndDecompose(const QString &title, const QString &languageCode) override;
    QFuture<DailySummary> generateDailySummary(const QList<Task> &tasks, const QDateTime &date,
                                               const std::optional<QString> &locale = std::nullopt) override;
    QFuture<QString> analyzeVentingContent(const QString &text) override;

    // The built-in reply of the venting analysis.
    static QString ventingFallback();
    // Tests shorten the 40-second limit of the summary and the venting analysis.
    void setReflectionTimeLimit(std::chrono::milliseconds limit) { reflectionLimit_ = limit; }

    // The settings are still waiting for the user's key from the secure store: requests made now
    // wait for them (at most bound), so that no other key is sent in its place.
    void waitForSettings(QFuture<ApiSettings> settled, std::chrono::milliseconds bound = kKeyWait);

    const ApiSettings &settings() const { return settings_; }
    AIPersona persona() const { return persona_; }
    std::chrono::milliseconds requestTimeLimit() const { return timeLimit_; }

    // A step of an accepted answer before it gets its id.
    struct ParsedStep {
        QString title;
        qint64 minutes = 0;
        bool operator==(const ParsedStep &) const = default;
    };
    struct ParsedEstimate {
        qint64 totalMinutes = 0;
        QList<ParsedStep> steps;
    };
    // The validators. None means "rejected" (the reason goes to *diagnostic and the debug
    // log); the injection marker throws AIServiceError("security_audit_fail").
    static std::optional<QList<ParsedStep>> parseAndValidate(const QString &content, qint64 budgetMinutes,
                                                             QString *diagnostic = nullptr);
    static std::optional<ParsedEstimate> parseEstimateResult(const QString &content, QString *diagnostic = nullptr);

    // Internal: the network access of this instance.
    QNetworkAccessManager &network();
    QList<SubTask> makeSteps(const QList<ParsedStep> &steps) const;

private:
    ApiSettings settings_;
    AIPersona persona_;
    IdGenerator newId_;
    std::chrono::milliseconds timeLimit_;
    std::chrono::milliseconds reflectionLimit_ = kReflectionTimeLimit;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::optional<QFuture<ApiSettings>> pendingSettings_;
    std::chrono::milliseconds settingsBound_{kKeyWait};

    template <class T>
    QFuture<T> afterSettings(std::function<QFuture<T>()> run);
    // No usable key: the placeholder, or the build's default key with another endpoint.
    bool withoutKey() const;
};

// A new ZhipuAIService from the current ApiSettings and AIPersona; rebuilt whenever either
// changes, so a request in flight keeps the settings it started with.
extern const platform::Provider<std::shared_ptr<AIService>> aiServiceProvider;

} // namespace vorlo
