#include "app/data/models/task.h"

#include "platform/clock.h"

#include <limits>

namespace vorlo {

using namespace recordjson;

namespace {

template <class T>
T pick(const std::optional<T> &given, const T &current)
{
    return given ? *given : current;
}

template <class T>
std::optional<T> pick(const std::optional<T> &given, const std::optional<T> &current)
{
    return given ? given : current;
}

Json instantOrNull(const std::optional<QDateTime> &t, int extraMicros)
{
    if (!t)
        return nullptr;
    return text(formatInstant(*t, extraMicros));
}

} // namespace

Task::Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks,
           Options o)
    : id_(std::move(id)),
      title_(std::move(title)),
      totalDuration_(totalDuration),
      scheduledStart_(std::move(scheduledStart)),
      subTasks_(std::move(subTasks)),
      isGenerating_(o.isGenerating),
      isCompleted_(o.isCompleted),
      isAbandoned_(o.isAbandoned),
      repeatDays_(std::move(o.repeatDays)),
      createdAt_(o.createdAt ? std::move(*o.createdAt) : platform::Clock::now()),
      completedAt_(std::move(o.completedAt)),
      actualDuration_(o.actualDuration),
      journalImagePath_(std::move(o.journalImagePath)),
      journalVideoPath_(std::move(o.journalVideoPath)),
      journalAudioPath_(std::move(o.journalAudioPath)),
      journalLocation_(std::move(o.journalLocation)),
      journalNote_(std::move(o.journalNote)),
      journalMediaMirrored_(o.journalMediaMirrored),
      isDecision_(o.isDecision),
      isQuickFocus_(o.isQuickFocus),
      isVenting_(o.isVenting)
{
}

Task::Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks)
    : Task(std::move(id), std::move(title), totalDuration, std::move(scheduledStart), std::move(subTasks), Options{})
{
}

Task Task::copyWith(const Changes &c) const
{
    Task copy(id_, pick(c.title, title_), pick(c.totalDuration, totalDuration_), pick(c.scheduledStart, scheduledStart_),
                pick(c.subTasks, subTasks_),
                Options{
                    .isGenerating = pick(c.isGenerating, isGenerating_),
                    .isCompleted = pick(c.isCompleted, isCompleted_),
                    .isAbandoned = pick(c.isAbandoned, isAbandoned_),
                    .repeatDays = pick(c.repeatDays, repeatDays_),
                    .createdAt = createdAt_,
                    .completedAt = pick(c.completedAt, completedAt_),
                    .actualDuration = pick(c.actualDuration, actualDuration_),
                    .journalImagePath = pick(c.journalImagePath, journalImagePath_),
                    .journalVideoPath = pick(c.journalVideoPath, journalVideoPath_),
                    .journalAudioPath = journalAudioPath_,
                    .journalLocation = pick(c.journalLocation, journalLocation_),
                    .journalNote = pick(c.journalNote, journalNote_),
                    .journalMediaMirrored = pick(c.journalMediaMirrored, journalMediaMirrored_),
                    .isDecision = isDecision_,
                    .isQuickFocus = isQuickFocus_,
                    .isVenting = isVenting_,
                });
    // A new instant comes with its own (zero) microseconds; a kept one keeps them.
    copy.scheduledStartMicros_ = c.scheduledStart ? 0 : scheduledStartMicros_;
    copy.createdAtMicros_ = createdAtMicros_;
    copy.completedAtMicros_ = c.completedAt ? 0 : completedAtMicros_;
    return copy;
}

Json Task::toJson() const
{
    Json steps = Json::array();
    for (const SubTask &s : subTasks_)
        steps.push_back(s.toJson());
    Json days = Json::array();
    for (int d : repeatDays_)
        days.push_back(d);

    Json j = Json::object();
    j["id"] = text(id_);
    j["title"] = text(title_);
    j["totalDurationSeconds"] = toWholeSeconds(totalDuration_);
    j["scheduledStart"] = text(formatInstant(scheduledStart_, scheduledStartMicros_));
    j["subTasks"] = std::move(steps);
    j["isGenerating"] = isGenerating_;
    j["isCompleted"] = isCompleted_;
    j["isAbandoned"] = isAbandoned_;
    j["repeatDays"] = std::move(days);
    j["createdAt"] = text(formatInstant(createdAt_, createdAtMicros_));
    j["completedAt"] = instantOrNull(completedAt_, completedAtMicros_);
    j["actualDurationSeconds"] = actualDuration_ ? Json(toWholeSeconds(*actualDuration_)) : Json(nullptr);
    j["journalImagePath"] = textOrNull(journalImagePath_);
    j["journalVideoPath"] = textOrNull(journalVideoPath_);
    j["journalAudioPath"] = textOrNull(journalAudioPath_);
    j["journalLocation"] = textOrNull(journalLocation_);
    j["journalNote"] = textOrNull(journalNote_);
    j["journalMediaMirrored"] = journalMediaMirrored_;
    j["isDecision"] = isDecision_;
    j["isQuickFocus"] = isQuickFocus_;
    j["isVenting"] = isVenting_;
    return j;
}

void Task::appendJson(std::string &out) const
{
    out.push_back('{');
    appendKey(out, "id");
    appendText(out, id_);
    appendKey(out, "title");
    appendText(out, title_);
    appendKey(out, "totalDurationSeconds");
    appendInt(out, toWholeSeconds(totalDuration_));
    appendKey(out, "scheduledStart");
    appendInstant(out, scheduledStart_, scheduledStartMicros_);
    appendKey(out, "subTasks");
    out.push_back('[');
    for (qsizetype i = 0; i < subTasks_.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        subTasks_[i].appendJson(out);
    }
    out.push_back(']');
    appendKey(out, "isGenerating");
    appendBool(out, isGenerating_);
    appendKey(out, "isCompleted");
    appendBool(out, isCompleted_);
    appendKey(out, "isAbandoned");
    appendBool(out, isAbandoned_);
    appendKey(out, "repeatDays");
    out.push_back('[');
    for (qsizetype i = 0; i < repeatDays_.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        appendInt(out, repeatDays_[i]);
    }
    out.push_back(']');
    appendKey(out, "createdAt");
    appendInstant(out, createdAt_, createdAtMicros_);
    appendKey(out, "completedAt");
    if (completedAt_)
        appendInstant(out, *completedAt_, completedAtMicros_);
    else
        out += "null";
    appendKey(out, "actualDurationSeconds");
    if (actualDuration_)
        appendInt(out, toWholeSeconds(*actualDuration_));
    else
        out += "null";
    appendKey(out, "journalImagePath");
    appendTextOrNull(out, journalImagePath_);
    appendKey(out, "journalVideoPath");
    appendTextOrNull(out, journalVideoPath_);
    appendKey(out, "journalAudioPath");
    appendTextOrNull(out, journalAudioPath_);
    appendKey(out, "journalLocation");
    appendTextOrNull(out, journalLocation_);
    appendKey(out, "journalNote");
    appendTextOrNull(out, journalNote_);
    appendKey(out, "journalMediaMirrored");
    appendBool(out, journalMediaMirrored_);
    appendKey(out, "isDecision");
    appendBool(out, isDecision_);
    appendKey(out, "isQuickFocus");
    appendBool(out, isQuickFocus_);
    appendKey(out, "isVenting");
    appendBool(out, isVenting_);
    out.push_back('}');
}

Task Task::fromJson(const Json &json)
{
    static constexpr const char *R = "Task";
    requireObject(json, R);

    QList<SubTask> steps;
    for (const Json &s : requireArray(json, "subTasks", R))
        steps.append(SubTask::fromJson(s));

    QList<int> days;
    if (const Json *list = optionalArray(json, "repeatDays", R)) {
        for (const Json &d : *list) {
            if (!d.is_number_integer())
                throw RecordFormatError("Task: \"repeatDays\" must be a list of integers");
            const bool tooLarge = d.is_number_unsigned() && d.get<quint64>() > quint64(std::numeric_limits<int>::max());
            const qint64 v = tooLarge ? 0 : d.get<qint64>();
            if (tooLarge || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                throw RecordFormatError("Task: \"repeatDays\" holds an integer out of range");
            days.append(int(v));
        }
    }

    int startMicros = 0, createdMicros = 0, completedMicros = 0;
    Task task(requireString(json, "id", R), requireString(json, "title", R),
                requireSeconds(json, "totalDurationSeconds", R), requireInstant(json, "scheduledStart", R, &startMicros),
                std::move(steps),
                Options{
                    .isGenerating = boolOrFalse(json, "isGenerating", R),
                    .isCompleted = boolOrFalse(json, "isCompleted", R),
                    .isAbandoned = boolOrFalse(json, "isAbandoned", R),
                    .repeatDays = std::move(days),
                    .createdAt = optionalInstant(json, "createdAt", R, &createdMicros),
                    .completedAt = optionalInstant(json, "completedAt", R, &completedMicros),
                    .actualDuration = optionalSeconds(json, "actualDurationSeconds", R),
                    .journalImagePath = optionalString(json, "journalImagePath", R),
                    .journalVideoPath = optionalString(json, "journalVideoPath", R),
                    .journalAudioPath = optionalString(json, "journalAudioPath", R),
                    .journalLocation = optionalString(json, "journalLocation", R),
                    .journalNote = optionalString(json, "journalNote", R),
                    .journalMediaMirrored = boolOrFalse(json, "journalMediaMirrored", R),
                    .isDecision = boolOrFalse(json, "isDecision", R),
                    .isQuickFocus = boolOrFalse(json, "isQuickFocus", R),
                    .isVenting = boolOrFalse(json, "isVenting", R),
                });
    task.scheduledStartMicros_ = startMicros;
    task.createdAtMicros_ = createdMicros;
    task.completedAtMicros_ = completedMicros;
    return task;
}

} // namespace vorlo
