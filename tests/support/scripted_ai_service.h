/*
 * Hands out futures that the test completes by hand. A request starts a promise, stores it with
 * its arguments in the deque of its kind and returns the future; an answer or fail method finds
 * the call by index, puts in a result or an AIServiceError and finishes it. Settled calls stay in
 * their deque, so an index counts from the first call made: the second plan request is index 1,
 * even after the first was answered. Summary requests take this path only while holdSummaries is
 * set.
 */
#pragma once
// ScriptedAIService: an AIService whose answers the test gives when it likes. Every call is
// recorded and left pending; answer…() or fail…() settles the oldest pending call of its kind
// (or a given one), so a test can let an answer arrive before or after a user's step.
//
//   auto ai = std::make_shared<ScriptedAIService>();
//   ProviderContainer c({aiServiceProvider.overrideWithValue(std::static_pointer_cast<AIService>(ai))});
//   ... press next ...
//   ai->answerPlan({steps});

#include "app/data/services/ai_service.h"

#include <QPromise>

#include <deque>
#include <memory>

namespace vorlo::testing {

class ScriptedAIService : public AIService {
public:
    struct PlanCall {
        QString title;
        Duration duration;
        QString language;
        // Shared because a QPromise can be moved but not copied, while the request method still
        // needs it after storing the call. If the last owner goes before the promise is finished,
        // its future is cancelled.
        std::shared_ptr<QPromise<QList<SubTask>>> promise;
    };
    struct EstimateCall {
        QString title;
        QString language;
        std::shared_ptr<QPromise<AIEstimateResult>> promise;
    };

    QFuture<QList<SubTask>> decomposeTask(const QString &title, Duration totalDuration,
                                          const QString &languageCode) override
    {
        auto p = std::make_shared<QPromise<QList<SubTask>>>();
        // Marks the future as running, so the caller sees a request under way until the test
        // settles it.
        p->start();
        planCalls.push_back({title, totalDuration, languageCode, p});
        return p->future();
    }
    QFuture<AIEstimateResult> estimateAndDecompose(const QString &title, const QString &languageCode) override
    {
        auto p = std::make_shared<QPromise<AIEstimateResult>>();
        p->start();
        estimateCalls.push_back({title, languageCode, p});
        return p->future();
    }
    struct SummaryCall {
        QList<Task> tasks;
        QDateTime date;
        std::optional<QString> language;
        std::shared_ptr<QPromise<DailySummary>> promise;
    };

    // With holdSummaries set, summary requests wait for answerSummary / failSummary; otherwise
    // they fail at once ("not scripted").
    QFuture<DailySummary> generateDailySummary(const QList<Task> &tasks, const QDateTime &date,
                                               const std::optional<QString> &language) override
    {
        // Read at the time of the request: setting it later does not hold back a request that has
        // already failed. Requests that fail here are not recorded in summaryCalls.
        if (holdSummaries) {
            auto p = std::make_shared<QPromise<DailySummary>>();
            p->start();
            summaryCalls.push_back({tasks, date, language, p});
            return p->future();
        }
        // A local promise is enough, as it is finished before it goes and the future shares its
        // state, exception included.
        QPromise<DailySummary> p;
        p.start();
        p.setException(std::make_exception_ptr(AIServiceError(QStringLiteral("not scripted"))));
        p.finish();
        return p.future();
    }
    struct VentingCall {
        QString text;
        std::shared_ptr<QPromise<QString>> promise;
    };
    QFuture<QString> analyzeVentingContent(const QString &text) override
    {
        auto p = std::make_shared<QPromise<QString>>();
        p->start();
        ventingCalls.push_back({text, p});
        return p->future();
    }
    void answerVenting(const QString &answer, int index = 0)
    {
        // at() throws std::out_of_range when no such call was made, so answering too early shows
        // up in the test.
        auto &p = *ventingCalls.at(index).promise;
        p.addResult(answer);
        // Has to come after addResult, since a finished promise takes no more results.
        // Continuations attached to the future may run inside this call, before the method
        // returns.
        p.finish();
    }
    void failVenting(const QString &error, int index = 0)
    {
        auto &p = *ventingCalls.at(index).promise;
        p.setException(std::make_exception_ptr(AIServiceError(error)));
        p.finish();
    }

    void answerPlan(const QList<SubTask> &steps, int index = 0)
    {
        auto &p = *planCalls.at(index).promise;
        p.addResult(steps);
        p.finish();
    }
    void failPlan(const QString &error, int index = 0)
    {
        auto &p = *planCalls.at(index).promise;
        // The exception is stored, not thrown here; it comes out where the caller asks the future
        // for its result.
        p.setException(std::make_exception_ptr(AIServiceError(error)));
        p.finish();
    }
    void answerEstimate(const AIEstimateResult &r, int index = 0)
    {
        auto &p = *estimateCalls.at(index).promise;
        p.addResult(r);
        p.finish();
    }
    void failEstimate(const QString &error, int index = 0)
    {
        auto &p = *estimateCalls.at(index).promise;
        p.setException(std::make_exception_ptr(AIServiceError(error)));
        p.finish();
    }

    void answerSummary(const DailySummary &s, int index = 0)
    {
        // Finds a call only if holdSummaries was set before the request was made.
        auto &p = *summaryCalls.at(index).promise;
        p.addResult(s);
        p.finish();
    }
    void failSummary(const QString &error, int index = 0)
    {
        auto &p = *summaryCalls.at(index).promise;
        p.setException(std::make_exception_ptr(AIServiceError(error)));
        p.finish();
    }

    bool holdSummaries = false;
    std::deque<SummaryCall> summaryCalls;
    std::deque<PlanCall> planCalls;
    std::deque<EstimateCall> estimateCalls;
    std::deque<VentingCall> ventingCalls;
};

} // namespace vorlo::testing
