#pragma once
// Achievement: one achievement of the user's list, with what it counts (its type), its target
// and the progress towards it. Immutable; a change is a copy. The texts, icon, type and target
// of the built-in ones always come from the catalogue (GamificationService), only the unlock
// state and the progress are the user's own.

#include "app/data/models/record_json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vorlo {

// What an achievement counts. Stored by position, so members are only ever appended.
enum class AchievementType {
    TotalFocusMinutes,   // 0
    TotalTasksCompleted, // 1
    StreakDays,          // 2
    EarlyBird,           // 3
    NightOwl,            // 4
    FirstStep,           // 5
    WeekendWarrior,      // 6
    LunchTime,           // 7
};

class Achievement {
public:
    struct Changes {
        std::optional<int> currentValue;
        std::optional<bool> isUnlocked;
        std::optional<QDateTime> unlockedAt;
    };

    Achievement(QString id, QString title, QString description, QString icon, AchievementType type, int targetValue,
                int currentValue = 0, bool isUnlocked = false, std::optional<QDateTime> unlockedAt = std::nullopt);

    const QString &id() const { return id_; }
    const QString &title() const { return title_; }
    const QString &description() const { return description_; }
    const QString &icon() const { return icon_; } // an image URL or an emoji
    bool isUnlocked() const { return isUnlocked_; }
    const std::optional<QDateTime> &unlockedAt() const { return unlockedAt_; }
    AchievementType type() const { return type_; }
    int targetValue() const { return targetValue_; }
    int currentValue() const { return currentValue_; }

    // A member left as none keeps the current value.
    Achievement copyWith(const Changes &changes) const;

    // {"id", "title", "description", "icon", "isUnlocked", "unlockedAt", "type", "targetValue",
    // "currentValue"} in this order; "unlockedAt" is the local ISO-8601 text or null, "type" the
    // position of the type.
    Json toJson() const;
    // Texts are required; a missing "isUnlocked" is false, a missing "type", "targetValue" or
    // "currentValue" 0, a missing or null "unlockedAt" none. A member of the wrong kind, a type
    // outside 0..7 or a number outside the integer range throws RecordFormatError.
    static Achievement fromJson(const Json &json);

    bool operator==(const Achievement &) const = default;

private:
    QString id_;
    QString title_;
    QString description_;
    QString icon_;
    AchievementType type_;
    int targetValue_;
    int currentValue_;
    bool isUnlocked_;
    std::optional<QDateTime> unlockedAt_;
};

} // namespace vorlo
