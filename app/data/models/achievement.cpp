/*
 * Turns an achievement into its JSON record and back, and derives changed copies. Reading goes
 * through the recordjson helpers, which throw at an unusable member, so a half-read achievement
 * never results. The two directions share the member names, so renaming one in toJson without
 * fromJson makes stored records unreadable.
 */
#include "app/data/models/achievement.h"

namespace vorlo {

namespace rj = recordjson;

namespace {

constexpr const char kRecord[] = "Achievement";
// Highest type number that fromJson accepts. It must name the last enumerator, or records of a
// newly appended type are refused on reading.
constexpr int kLastType = int(AchievementType::LunchTime);

} // namespace

Achievement::Achievement(QString id, QString title, QString description, QString icon, AchievementType type,
                         int targetValue, int currentValue, bool isUnlocked, std::optional<QDateTime> unlockedAt)
    : id_(std::move(id)), title_(std::move(title)), description_(std::move(description)), icon_(std::move(icon)),
      type_(type), targetValue_(targetValue), currentValue_(currentValue), isUnlocked_(isUnlocked),
      unlockedAt_(std::move(unlockedAt))
{}

Achievement Achievement::copyWith(const Changes &changes) const
{
    Achievement a = *this;
    if (changes.currentValue)
        a.currentValue_ = *changes.currentValue;
    if (changes.isUnlocked)
        a.isUnlocked_ = *changes.isUnlocked;
    // Assigns the optional only when it is set, so a copy can replace an unlock time but cannot
    // clear one.
    if (changes.unlockedAt)
        a.unlockedAt_ = changes.unlockedAt;
    return a;
}

Json Achievement::toJson() const
{
    Json j = Json::object();
    j["id"] = rj::text(id_);
    j["title"] = rj::text(title_);
    j["description"] = rj::text(description_);
    j["icon"] = rj::text(icon_);
    j["isUnlocked"] = isUnlocked_;
    j["unlockedAt"] = unlockedAt_ ? rj::text(rj::formatInstant(*unlockedAt_)) : Json(nullptr);
    j["type"] = int(type_);
    j["targetValue"] = targetValue_;
    j["currentValue"] = currentValue_;
    return j;
}

Achievement Achievement::fromJson(const Json &json)
{
    rj::requireObject(json, kRecord);
    const int type = rj::intOr(json, "type", kRecord, 0);
    // The check comes before the cast below, because a number such as 8 would otherwise become an
    // enum value without a member.
    if (type < 0 || type > kLastType)
        throw RecordFormatError(std::string(kRecord) + ".type " + std::to_string(type) + " is not a known type");
    // The arguments are evaluated in no fixed order, so with several bad members the one named in
    // the error may vary.
    return Achievement(rj::requireString(json, "id", kRecord), rj::requireString(json, "title", kRecord),
                       rj::requireString(json, "description", kRecord), rj::requireString(json, "icon", kRecord),
                       AchievementType(type), rj::intOr(json, "targetValue", kRecord, 0),
                       rj::intOr(json, "currentValue", kRecord, 0), rj::boolOrFalse(json, "isUnlocked", kRecord),
                       rj::optionalInstant(json, "unlockedAt", kRecord));
}

} // namespace vorlo
