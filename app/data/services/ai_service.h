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
// Diagnostics go to the debug log; the API key never does.

#include "app/data/models/ai_persona.h"
#include "app/data/models/api_settings.h"
#include "app/data/models/sub_task.h"
#include "platform/provider.h"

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
};

// Made with std::make_shared: a request in flight holds the client (and its network access)
// until it ends.
class ZhipuAIService : public AIService, public std::enable_shared_from_this<ZhipuAIService> {
public:
    using IdGenerator = std::function<QString()>;
    static constexpr std::chrono::milliseconds kRequestTimeLimit{30000};
    // The key that counts as "no key".
    static constexpr const char kPlaceholderKey[] = "YOUR_API_KEY_HERE";
    // How long a request waits for the user's key when the secure store has not answered yet.
    static constexpr std::chrono::milliseconds kKeyWait{10000};

    // requestTimeLimit bounds one whole request (connect, send, complete reply); tests shorten it.
    ZhipuAIService(ApiSettings settings, AIPersona persona, IdGenerator newId = {},
                   std::chrono::milliseconds requestTimeLimit = kRequestTimeLimit);
    ~ZhipuAIService() override;

    QFuture<QList<SubTask>> decomposeTask(const QString &title, Duration totalDuration,
                                          const QString &languageCode) override;
    QFuture<AIEstimateResult> estimateAndDecompose(const QString &title, const QString &languageCode) override;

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
    static std::optional<QList<ParsedStep>> _parseAndValidate(const QString &content, qint64 budgetMinutes,
                                                              QString *diagnostic = nullptr);
    static std::optional<ParsedEstimate> _parseEstimateResult(const QString &content, QString *diagnostic = nullptr);

    // Internal: the network access of this instance.
    QNetworkAccessManager &network();
    QList<SubTask> makeSteps(const QList<ParsedStep> &steps) const;

private:
    ApiSettings settings_;
    AIPersona persona_;
    IdGenerator newId_;
    std::chrono::milliseconds timeLimit_;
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
