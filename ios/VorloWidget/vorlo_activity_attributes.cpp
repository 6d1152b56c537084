/*
 * Carries the activity's fixed attributes and its changing content between values and JSON, and
 * gives the content equality and a hash. There are two ways in: fromJson reads stored records
 * strictly and throws a DecodingError naming type and key, while createFromDictionary reads a map,
 * fills in defaults for absent keys and answers nullopt when a value is unusable. Both rest on the
 * same as... readers, so they agree on what counts as an integer or an instant. Instants travel as
 * seconds since the epoch and are held to the millisecond.
 */
#include "ios/VorloWidget/vorlo_activity_attributes.h"

#include "platform/base/outside_limits.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlo::widget {

namespace {

// The bounds App, the host and the widget share.
constexpr double kMaxEpochSeconds = vorlo::platform::limits::kMaxEpochSeconds;

std::string describe(const Json &v) { return v.is_null() ? "null" : std::string(v.type_name()); }

// The reference points into j, so it is good only as long as j lives. A key that is present but
// null passes here and is turned down by the typed reader that follows.
const Json &required(const Json &j, const char *key, const char *type)
{
    if (!j.is_object())
        throw DecodingError(std::string(type) + ": expected an object, found " + describe(j));
    auto it = j.find(key);
    if (it == j.end())
        throw DecodingError(std::string(type) + ": missing key \"" + key + "\"");
    return *it;
}

// Being noreturn, it lets the callers use their optional right after the check without another
// branch.
[[noreturn]] void mismatch(const char *type, const char *key, const char *expected, const Json &v)
{
    throw DecodingError(std::string(type) + ": key \"" + key + "\" expected " + expected + ", found " + describe(v));
}

// An integer, or a floating-point number that holds one exactly (as a number decoder reads it).
std::optional<qint64> asInt(const Json &v)
{
    if (v.is_number_integer()) {
        // An unsigned value above the qint64 maximum would turn negative in the conversion below,
        // so it is refused.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return v.get<qint64>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies below 2^63, which keeps the cast defined. 5.0 is read as 5; 5.5, NaN and
        // infinity are refused.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<double> asDouble(const Json &v)
{
    // Integers pass as well as fractions; booleans and numbers written as text do not.
    if (!v.is_number())
        return std::nullopt;
    return v.get<double>();
}

std::optional<QDateTime> asInstant(const Json &v)
{
    const auto s = asDouble(v);
    // The range is checked before the conversion, because fromEpochSeconds multiplies by 1000 and
    // rounds to an integer, which NaN or a huge value would not survive.
    if (!s || !std::isfinite(*s) || std::fabs(*s) > kMaxEpochSeconds)
        return std::nullopt;
    return fromEpochSeconds(*s);
}

QString text(const Json &j, const char *key, const char *type)
{
    const Json &v = required(j, key, type);
    if (!v.is_string())
        mismatch(type, key, "text", v);
    return QString::fromStdString(v.get<std::string>());
}

qint64 integer(const Json &j, const char *key, const char *type)
{
    const Json &v = required(j, key, type);
    const auto i = asInt(v);
    if (!i)
        mismatch(type, key, "an integer", v);
    return *i;
}

double number(const Json &j, const char *key, const char *type)
{
    const Json &v = required(j, key, type);
    const auto d = asDouble(v);
    if (!d)
        mismatch(type, key, "a number", v);
    return *d;
}

// Takes the value rather than looking the key up, so required and optional instants can share it;
// key and type serve the error message only.
QDateTime instant(const Json &v, const char *key, const char *type)
{
    const auto t = asInstant(v);
    if (!t)
        mismatch(type, key, "an instant", v);
    return *t;
}

// Absent or null optional: nothing.
const Json *optionalValue(const Json &j, const char *key)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

// -0.0 hashes like 0.0, as it compares equal to it.
std::size_t hashDouble(double d) { return qHash(d == 0.0 ? 0.0 : d); }

std::size_t hashInstant(const QDateTime &t)
{
    // Hashing the instant rather than its fields keeps the hash in step with ==, which treats the
    // same moment in two time zones as equal. Invalid times share one fixed value.
    return qHash(t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
}

// The running seed is mixed into each step, so the order of the calls counts: swapping two fields
// changes the result.
void combine(std::size_t &seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

double toEpochSeconds(const QDateTime &t) { return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0; }

// Rounds instead of truncating, since a product such as seconds * 1000 can land just under the
// whole millisecond that toEpochSeconds started from.
QDateTime fromEpochSeconds(double seconds) { return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0)); }

// ---- StepInfo ------------------------------------------------------------------------

QDateTime StepInfo::startTime() const
{
    // A stored duration beyond any real one must not overflow the millisecond arithmetic.
    constexpr qint64 kLimit = qint64(kMaxEpochSeconds) * 4;
    const qint64 d = std::clamp(durationSeconds, -kLimit, kLimit);
    // The start is derived, not stored: an end at 1000 s with a duration of 300 gives 700 s. A
    // negative duration puts the start after the end.
    return endTime.addMSecs(-d * 1000);
}

Json StepInfo::toJson() const
{
    Json j = Json::object();
    j["title"] = title.toStdString();
    j["durationSeconds"] = durationSeconds;
    j["endTime"] = toEpochSeconds(endTime);
    return j;
}

// Every key is required, and the first one that is missing or of the wrong kind ends the read with
// an exception, so no half-filled step gets out.
StepInfo StepInfo::fromJson(const Json &j)
{
    constexpr const char *kType = "StepInfo";
    StepInfo s;
    s.title = text(j, "title", kType);
    s.durationSeconds = integer(j, "durationSeconds", kType);
    s.endTime = instant(required(j, "endTime", kType), "endTime", kType);
    return s;
}

bool StepInfo::operator==(const StepInfo &o) const
{
    return title == o.title && durationSeconds == o.durationSeconds && endTime == o.endTime;
}

std::size_t StepInfo::hash() const
{
    std::size_t seed = 0;
    combine(seed, qHash(title));
    combine(seed, qHash(durationSeconds));
    combine(seed, hashInstant(endTime));
    return seed;
}

// ---- ContentState --------------------------------------------------------------------

Json ContentState::toJson() const
{
    Json j = Json::object();
    j["currentStep"] = currentStep.toStdString();
    j["progress"] = progress;
    // An absent optional is left out rather than written as null; fromJson accepts either form as
    // absent.
    if (startTime)
        j["startTime"] = toEpochSeconds(*startTime);
    if (endTime)
        j["endTime"] = toEpochSeconds(*endTime);
    // An empty list is written as an empty array and comes back as an empty list, so it stays
    // distinct from having no list.
    if (steps) {
        Json list = Json::array();
        for (const auto &s : *steps)
            list.push_back(s.toJson());
        j["steps"] = std::move(list);
    }
    j["currentStepIndex"] = currentStepIndex;
    return j;
}

// The strict reader: only startTime, endTime and steps may be absent or null. One unreadable step
// throws out of the loop and the whole state is given up.
ContentState ContentState::fromJson(const Json &j)
{
    constexpr const char *kType = "ContentState";
    ContentState c;
    c.currentStep = text(j, "currentStep", kType);
    c.progress = number(j, "progress", kType);
    if (const Json *v = optionalValue(j, "startTime"))
        c.startTime = instant(*v, "startTime", kType);
    if (const Json *v = optionalValue(j, "endTime"))
        c.endTime = instant(*v, "endTime", kType);
    if (const Json *v = optionalValue(j, "steps")) {
        if (!v->is_array())
            mismatch(kType, "steps", "a list", *v);
        std::vector<StepInfo> list;
        list.reserve(v->size());
        for (const auto &item : *v)
            list.push_back(StepInfo::fromJson(item));
        c.steps = std::move(list);
    }
    c.currentStepIndex = integer(j, "currentStepIndex", kType);
    return c;
}

std::optional<ContentState> ContentState::createFromDictionary(const Json &map)
{
    // App's maps always carry these keys; a key it leaves out takes the neutral default, a
    // value of the wrong kind (or an unreadable step) makes the whole map unreadable.
    if (!map.is_object())
        return std::nullopt;
    ContentState c;
    if (const Json *v = optionalValue(map, "currentStep")) {
        if (!v->is_string())
            return std::nullopt;
        c.currentStep = QString::fromStdString(v->get<std::string>());
    }
    if (const Json *v = optionalValue(map, "progress")) {
        // NaN and infinity have no encoded form: stored, they would make the record unreadable.
        const auto d = asDouble(*v);
        // asDouble lets any number through, so finiteness has to be checked here.
        if (!d || !std::isfinite(*d))
            return std::nullopt;
        c.progress = *d;
    }
    if (const Json *v = optionalValue(map, "currentStepIndex")) {
        const auto i = asInt(*v);
        if (!i)
            return std::nullopt;
        c.currentStepIndex = *i;
    }
    // Both instants follow the same rule: absent or null leaves the field empty, while a value
    // that is no instant rejects the map.
    for (const char *key : {"startTime", "endTime"}) {
        if (const Json *v = optionalValue(map, key)) {
            const auto t = asInstant(*v);
            if (!t)
                return std::nullopt;
            (std::string(key) == "startTime" ? c.startTime : c.endTime) = *t;
        }
    }
    if (const Json *v = optionalValue(map, "steps")) {
        if (!v->is_array())
            return std::nullopt;
        std::vector<StepInfo> list;
        for (const auto &item : *v) {
            if (!item.is_object())
                return std::nullopt;
            const Json *title = optionalValue(item, "title");
            const Json *duration = optionalValue(item, "durationSeconds");
            const Json *end = optionalValue(item, "endTime");
            // A step has no defaults, unlike the fields around it: a missing or null part rejects
            // the whole map, as dropping one step would shift the positions currentStepIndex
            // refers to.
            if (!title || !title->is_string() || !duration || !end)
                return std::nullopt;
            const auto d = asInt(*duration);
            const auto e = asInstant(*end);
            // A duration past the bound would carry a later end past what can be read back.
            if (!d || !e || *d < -vorlo::platform::limits::kMaxSeconds || *d > vorlo::platform::limits::kMaxSeconds)
                return std::nullopt;
            list.push_back(StepInfo{QString::fromStdString(title->get<std::string>()), *d, *e});
        }
        // The list is set only after every step has been read; an empty array gives an empty list,
        // not an absent one.
        c.steps = std::move(list);
    }
    return c;
}

bool ContentState::operator==(const ContentState &o) const
{
    // -0.0 == 0.0 holds for doubles, which is what the record wants.
    return currentStep == o.currentStep && progress == o.progress && startTime == o.startTime && endTime == o.endTime
        && steps == o.steps && currentStepIndex == o.currentStepIndex;
}

// Covers the same fields as ==, so equal states hash alike; a field added to one has to be added
// to the other.
std::size_t ContentState::hash() const
{
    std::size_t seed = 0;
    combine(seed, qHash(currentStep));
    combine(seed, hashDouble(progress));
    // An absent value mixes in a fixed marker instead of being skipped, so each field keeps its
    // place in the sequence and an end alone is not mixed like a start alone.
    combine(seed, startTime ? hashInstant(*startTime) : 0x51);
    combine(seed, endTime ? hashInstant(*endTime) : 0x52);
    if (steps) {
        // The length goes in ahead of the steps, so an empty list contributes something of its own
        // and differs from the marker for no list.
        combine(seed, qHash(qsizetype(steps->size())));
        for (const auto &s : *steps)
            combine(seed, s.hash());
    } else {
        combine(seed, 0x53);
    }
    combine(seed, qHash(currentStepIndex));
    return seed;
}

// ---- VorloActivityAttributes ---------------------------------------------------------

Json VorloActivityAttributes::toJson() const
{
    Json j = Json::object();
    j["taskTitle"] = taskTitle.toStdString();
    j["totalDuration"] = totalDuration;
    return j;
}

// Strict like the other fromJson readers: both keys must be there, whereas createFromDictionary
// can do without totalDuration.
VorloActivityAttributes VorloActivityAttributes::fromJson(const Json &j)
{
    constexpr const char *kType = "VorloActivityAttributes";
    VorloActivityAttributes a;
    a.taskTitle = text(j, "taskTitle", kType);
    a.totalDuration = integer(j, "totalDuration", kType);
    return a;
}

std::optional<VorloActivityAttributes> VorloActivityAttributes::createFromDictionary(const Json &map)
{
    // The title is what the activity stands for: without it the map is not a start map.
    if (!map.is_object())
        return std::nullopt;
    const Json *title = optionalValue(map, "taskTitle");
    if (!title || !title->is_string())
        return std::nullopt;
    VorloActivityAttributes a;
    a.taskTitle = QString::fromStdString(title->get<std::string>());
    // Absent or null keeps the member's default; a value that is present must still be a whole
    // number, so 90.0 is taken as 90 and 90.5 rejects the map.
    if (const Json *v = optionalValue(map, "totalDuration")) {
        const auto i = asInt(*v);
        if (!i)
            return std::nullopt;
        a.totalDuration = *i;
    }
    return a;
}

} // namespace vorlo::widget
