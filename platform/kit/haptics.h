#pragma once
// The platform's haptic feedback. A desktop has no vibration motor, so playing a feedback does
// nothing there; every feedback played is still recorded, so tests can read what the app asked
// for. The record is kept only while a HapticsRecord lives, so a long run keeps nothing.

#include <QList>
#include <QString>

namespace vorlo::platform {

enum class HapticFeedback { SelectionClick, LightImpact, MediumImpact, HeavyImpact };

QString hapticFeedbackName(HapticFeedback kind);

class Haptics {
public:
    // Plays one feedback (a no-op on the desktop) and records it. Never fails.
    static void play(HapticFeedback kind);
};

// Collects every feedback played while it lives (records nest: each sees what was played
// during its own life).
class HapticsRecord {
public:
    HapticsRecord();
    ~HapticsRecord();
    HapticsRecord(const HapticsRecord &) = delete;
    HapticsRecord &operator=(const HapticsRecord &) = delete;

    const QList<HapticFeedback> &played() const { return played_; }
    void clear() { played_.clear(); }

private:
    friend class Haptics;
    QList<HapticFeedback> played_;
};

} // namespace vorlo::platform
