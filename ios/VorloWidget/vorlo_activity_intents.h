#pragma once
// The two intents behind the Dynamic Island's buttons. Each first leaves a note in the app
// group suite for App (collected through the host program), then changes the running
// activities directly: complete moves each on to its next step, re-timing the rest of the
// schedule from the tap; cancel ends each at once. Neither ever fails.

#include "ios/VorloWidget/vorlo_activity_attributes.h"
#include "platform/base/app_intents.h"

#include <QDateTime>

namespace vorlo::widget {

inline const QString kAppGroupId = QStringLiteral("group.com.vorlo.app");
inline const QString kPendingActionKey = QStringLiteral("pendingAction");
inline const QString kCompletedStepsCountKey = QStringLiteral("completedStepsCount");

// The content after one complete at instant t (the rules of the complete-step intent).
ContentState completeStep(const ContentState &state, const QDateTime &t);

class CompleteStepIntent : public vorlo::platform::LiveActivityIntent {
public:
    static QString staticTitle() { return QStringLiteral("Complete Step"); }
    QString title() const override { return staticTitle(); }
    QFuture<vorlo::platform::IntentResult> perform() override;
};

class CancelTaskIntent : public vorlo::platform::LiveActivityIntent {
public:
    static QString staticTitle() { return QStringLiteral("Cancel Task"); }
    QString title() const override { return staticTitle(); }
    QFuture<vorlo::platform::IntentResult> perform() override;
};

} // namespace vorlo::widget
