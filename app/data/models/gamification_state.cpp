/*
 * Stores the level progress together with the achievement list, and reads both back. Each list
 * entry is handled by Achievement's own toJson and fromJson, so a change to that record's format
 * reaches this one too.
 */
#include "app/data/models/gamification_state.h"

namespace vorlo {

namespace rj = recordjson;

namespace {

constexpr const char kRecord[] = "GamificationState";

} // namespace

GamificationState::GamificationState(int currentXp, int level, int totalXpEarned, QList<Achievement> achievements)
    : currentXp_(currentXp), level_(level), totalXpEarned_(totalXpEarned), achievements_(std::move(achievements))
{}

GamificationState GamificationState::copyWith(const Changes &changes) const
{
    GamificationState s = *this;
    if (changes.currentXp)
        s.currentXp_ = *changes.currentXp;
    if (changes.level)
        s.level_ = *changes.level;
    if (changes.totalXpEarned)
        s.totalXpEarned_ = *changes.totalXpEarned;
    // Replaces the whole list, so a caller changing one achievement must pass all the others
    // along.
    if (changes.achievements)
        s.achievements_ = *changes.achievements;
    return s;
}

// 500 points at level 2 give 500 / 2000 = 0.25. The result is not clamped: 1500 points at level 1
// give 1.5. The level must not be 0 for a finite result.
double GamificationState::progressToNextLevel() const { return double(currentXp_) / (double(level_) * 1000.0); }

Json GamificationState::toJson() const
{
    Json list = Json::array();
    for (const Achievement &a : achievements_)
        list.push_back(a.toJson());
    Json j = Json::object();
    j["currentXp"] = currentXp_;
    j["level"] = level_;
    j["totalXpEarned"] = totalXpEarned_;
    j["achievements"] = std::move(list);
    return j;
}

GamificationState GamificationState::fromJson(const Json &json)
{
    rj::requireObject(json, kRecord);
    QList<Achievement> achievements;
    // A null list counts as missing and leaves the achievements empty.
    if (const Json *list = rj::optionalArray(json, "achievements", kRecord)) {
        for (const Json &element : *list)
            achievements.append(Achievement::fromJson(element));
    }
    return GamificationState(rj::intOr(json, "currentXp", kRecord, 0), rj::intOr(json, "level", kRecord, 1),
                             rj::intOr(json, "totalXpEarned", kRecord, 0), std::move(achievements));
}

} // namespace vorlo
