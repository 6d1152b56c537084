/*
 * Builds a routine and converts it to and from its stored JSON form. toJson() makes a Json value
 * and appendJson() writes the text straight into a string, so a member added to one must be added
 * to the other at the same place, and fromJson() must read it. Durations lose their fraction on
 * the way: 90500 ms is stored as 90 and comes back as 90000 ms.
 */
#include "app/data/models/routine.h"

#include "platform/base/clock.h"

namespace vorlo {

using namespace recordjson;

// Without a createdAt the clock is read here, so two routines built from equal arguments can still
// compare unequal.
Routine::Routine(QString id, QString title, Duration totalDuration, QList<SubTask> subTasks, Options o)
    : id_(std::move(id)), title_(std::move(title)), totalDuration_(totalDuration), subTasks_(std::move(subTasks)),
      emoji_(std::move(o.emoji)), createdAt_(o.createdAt ? std::move(*o.createdAt) : platform::Clock::now())
{}

Json Routine::toJson() const
{
    // Starts as an explicit array because a default Json is null: a routine without steps must
    // store [], which requireArray() accepts on reading.
    Json steps = Json::array();
    for (const SubTask &s : subTasks_)
        steps.push_back(s.toJson());
    Json j = Json::object();
    j["id"] = text(id_);
    j["title"] = text(title_);
    j["totalDurationSeconds"] = toWholeSeconds(totalDuration_);
    j["subTasks"] = std::move(steps);
    j["emoji"] = textOrNull(emoji_);
    j["createdAt"] = text(formatInstant(createdAt_, createdAtMicros_));
    return j;
}

void Routine::appendJson(std::string &out) const
{
    out.push_back('{');
    appendKey(out, "id");
    appendText(out, id_);
    appendKey(out, "title");
    appendText(out, title_);
    appendKey(out, "totalDurationSeconds");
    appendInt(out, toWholeSeconds(totalDuration_));
    appendKey(out, "subTasks");
    out.push_back('[');
    for (qsizetype i = 0; i < subTasks_.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        subTasks_[i].appendJson(out);
    }
    out.push_back(']');
    appendKey(out, "emoji");
    appendTextOrNull(out, emoji_);
    appendKey(out, "createdAt");
    appendInstant(out, createdAt_, createdAtMicros_);
    out.push_back('}');
}

Routine Routine::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "Routine";
    requireObject(json, kRecord);
    QList<SubTask> steps;
    for (const Json &s : requireArray(json, "subTasks", kRecord))
        steps.append(SubTask::fromJson(s));
    int micros = 0;
    Routine routine(requireString(json, "id", kRecord), requireString(json, "title", kRecord),
                    requireSeconds(json, "totalDurationSeconds", kRecord), std::move(steps),
                    Options{.emoji = optionalString(json, "emoji", kRecord),
                            .createdAt = optionalInstant(json, "createdAt", kRecord, &micros)});
    // The constructor takes no microseconds; optionalInstant() delivers them while the
    // constructor's arguments are evaluated, so they can be stored only afterwards.
    routine.createdAtMicros_ = micros;
    return routine;
}

} // namespace vorlo
