#pragma once
// GamificationState: the user's experience points, level and achievements. A level needs the
// level number times 1000 points; currentXp counts the points inside the current level.
// Immutable; a change is a copy. Stored as JSON text under the per-user key "gamification".

#include "app/data/models/achievement.h"

#include <QList>

#include <optional>

namespace vorlo {

class GamificationState {
public:
    struct Changes {
        std::optional<int> currentXp;
        std::optional<int> level;
        std::optional<int> totalXpEarned;
        std::optional<QList<Achievement>> achievements;
    };

    GamificationState() = default;
    GamificationState(int currentXp, int level, int totalXpEarned, QList<Achievement> achievements);

    int currentXp() const { return currentXp_; }
    int level() const { return level_; }
    int totalXpEarned() const { return totalXpEarned_; }
    const QList<Achievement> &achievements() const { return achievements_; }

    // A member left as none keeps the current value.
    GamificationState copyWith(const Changes &changes) const;
    // currentXp / (level * 1000).
    double progressToNextLevel() const;

    // {"currentXp", "level", "totalXpEarned", "achievements"} in this order.
    Json toJson() const;
    // A missing "currentXp" or "totalXpEarned" is 0, a missing "level" 1, a missing
    // "achievements" empty; a member of the wrong kind or an unreadable achievement throws
    // RecordFormatError.
    static GamificationState fromJson(const Json &json);

    bool operator==(const GamificationState &) const = default;

private:
    int currentXp_ = 0;
    int level_ = 1;
    int totalXpEarned_ = 0;
    QList<Achievement> achievements_;
};

} // namespace vorlo
