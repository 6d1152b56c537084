/*
 * Holds one step and converts it to and from JSON, as an element of the "subTasks" arrays that
 * tasks and routines store. toJson() and appendJson() must keep the same members in the same
 * order, since either may produce the stored text.
 */
#include "app/data/models/sub_task.h"

namespace vorlo {

using namespace recordjson;

SubTask::SubTask(QString id, QString title, Duration estimatedDuration, bool isCompleted)
    : id_(std::move(id)), title_(std::move(title)), estimatedDuration_(estimatedDuration), isCompleted_(isCompleted)
{}

Json SubTask::toJson() const
{
    Json j = Json::object();
    j["id"] = text(id_);
    j["title"] = text(title_);
    j["estimatedDurationSeconds"] = toWholeSeconds(estimatedDuration_);
    j["isCompleted"] = isCompleted_;
    return j;
}

void SubTask::appendJson(std::string &out) const
{
    out.push_back('{');
    appendKey(out, "id");
    appendText(out, id_);
    appendKey(out, "title");
    appendText(out, title_);
    appendKey(out, "estimatedDurationSeconds");
    appendInt(out, toWholeSeconds(estimatedDuration_));
    appendKey(out, "isCompleted");
    appendBool(out, isCompleted_);
    out.push_back('}');
}

// Only the title goes through the shared reader, as titles repeat across records. A missing
// "isCompleted" reads as false, while the other three members are required.
SubTask SubTask::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "SubTask";
    requireObject(json, kRecord);
    return SubTask(requireString(json, "id", kRecord), sharedString(json, "title", kRecord),
                   requireSeconds(json, "estimatedDurationSeconds", kRecord),
                   boolOrFalse(json, "isCompleted", kRecord));
}

} // namespace vorlo
