/*
 * Builds tasks, derives changed copies and converts them to and from the stored JSON form. A
 * task's fields sit in a Data block behind d_, with the journal texts in a separate part that is
 * allocated only when one of them is set. Both copyWith() and fromJson() go through the full
 * constructor and then write the leftover microseconds into the new block, before the task is
 * handed out. toJson() and appendJson() produce the same record by two routes, so a new member has
 * to be added to both, and to fromJson() and copyWith() as well.
 */
#include "app/data/models/task.h"

#include "platform/base/clock.h"

#include <limits>

namespace vorlo {

using namespace recordjson;

namespace {

// Chooses a field's value for copyWith(): the given one if there is one, else the current one.
// This overload serves fields that always have a value; for a current value that is itself
// optional, T cannot be deduced here and the overload below is taken.
template <class T>
T pick(const std::optional<T> &given, const T &current)
{
    return given ? *given : current;
}

// For fields that may be empty. None in `given` means "keep", so through this overload a value can
// be set or replaced but not cleared: none given over a current "Park" yields "Park".
template <class T>
std::optional<T> pick(const std::optional<T> &given, const std::optional<T> &current)
{
    return given ? given : current;
}

// For toJson(); extraMicros counts only when there is an instant.
Json instantOrNull(const std::optional<QDateTime> &t, int extraMicros)
{
    if (!t)
        return nullptr;
    return text(formatInstant(*t, extraMicros));
}

} // namespace

// One shared Journal with every text empty. Being static, it outlives the call, so references into
// it stay valid.
const Task::Journal &Task::noJournal()
{
    static const Journal none;
    return none;
}

// Moves the five journal texts out of `o`, or returns an empty part when none is set, so that a
// task without a journal costs no allocation. What counts is whether an optional holds a value: an
// empty note that is present still creates a Journal. The mirrored flag is not part of this and
// stays in Data. A journal text added later must join both the test and the initializer, or a task
// with only that text would lose it.
Task::JournalPart Task::journalOf(Options &o)
{
    if (!o.journalImagePath && !o.journalVideoPath && !o.journalAudioPath && !o.journalLocation && !o.journalNote)
        return {};
    return {std::make_unique<const Journal>(Journal{std::move(o.journalImagePath), std::move(o.journalVideoPath),
                                                    std::move(o.journalAudioPath), std::move(o.journalLocation),
                                                    std::move(o.journalNote)})};
}

// Data is filled by position, so the values here must follow the order in which its fields are
// declared; swapping two flags would still compile. The braces evaluate from left to right, and
// journalOf(o) empties only the journal texts, so reading the other options after it is fine. A
// missing createdAt becomes the current instant, while a missing completedAt stays missing.
Task::Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks,
           Options o)
    : d_(std::make_shared<Data>(Data{std::move(id),
                                     std::move(title),
                                     totalDuration,
                                     std::move(scheduledStart),
                                     std::move(subTasks),
                                     o.isGenerating,
                                     o.isCompleted,
                                     o.isAbandoned,
                                     std::move(o.repeatDays),
                                     o.createdAt ? std::move(*o.createdAt) : platform::Clock::now(),
                                     std::move(o.completedAt),
                                     o.actualDuration,
                                     journalOf(o),
                                     o.journalMediaMirrored,
                                     o.isDecision,
                                     o.isQuickFocus,
                                     o.isVenting,
                                     0,
                                     0,
                                     0}))
{}

// The same task as with default Options: createdAt is the moment of construction and there is no
// journal.
Task::Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks)
    : Task(std::move(id), std::move(title), totalDuration, std::move(scheduledStart), std::move(subTasks), Options{})
{}

// Rebuilds the whole task through the constructor, taking each field from `c` or from this task.
// The id, createdAt, the audio path and the decision, quick focus and venting flags are carried
// over and cannot be changed here. createdAt is passed explicitly because the constructor would
// otherwise stamp the copy with the current time.
Task Task::copyWith(const Changes &c) const
{
    Task copy(d_->id_, pick(c.title, d_->title_), pick(c.totalDuration, d_->totalDuration_),
              pick(c.scheduledStart, d_->scheduledStart_), pick(c.subTasks, d_->subTasks_),
              Options{
                  .isGenerating = pick(c.isGenerating, d_->isGenerating_),
                  .isCompleted = pick(c.isCompleted, d_->isCompleted_),
                  .isAbandoned = pick(c.isAbandoned, d_->isAbandoned_),
                  .repeatDays = pick(c.repeatDays, d_->repeatDays_),
                  .createdAt = d_->createdAt_,
                  .completedAt = pick(c.completedAt, d_->completedAt_),
                  .actualDuration = pick(c.actualDuration, d_->actualDuration_),
                  .journalImagePath = pick(c.journalImagePath, journalImagePath()),
                  .journalVideoPath = pick(c.journalVideoPath, journalVideoPath()),
                  .journalAudioPath = journalAudioPath(),
                  .journalLocation = pick(c.journalLocation, journalLocation()),
                  .journalNote = pick(c.journalNote, journalNote()),
                  .journalMediaMirrored = pick(c.journalMediaMirrored, d_->journalMediaMirrored_),
                  .isDecision = d_->isDecision_,
                  .isQuickFocus = d_->isQuickFocus_,
                  .isVenting = d_->isVenting_,
              });
    // A new instant comes with its own (zero) microseconds; a kept one keeps them.
    copy.d_->scheduledStartMicros_ = c.scheduledStart ? 0 : d_->scheduledStartMicros_;
    // Writing through d_ is possible here because the constructor has just made a Data block for
    // `copy` alone; this task's own block is untouched.
    copy.d_->createdAtMicros_ = d_->createdAtMicros_;
    // With a stored completedAt of 09:30:00.123456, changing only the title keeps the 456, while a
    // new completedAt of 10:00:00.500 is written without extra digits.
    copy.d_->completedAtMicros_ = c.completedAt ? 0 : d_->completedAtMicros_;
    return copy;
}

Json Task::toJson() const
{
    // Explicit arrays, since a default Json would be null: without steps the record must hold [],
    // or fromJson() would refuse it.
    Json steps = Json::array();
    for (const SubTask &s : d_->subTasks_)
        steps.push_back(s.toJson());
    Json days = Json::array();
    for (int d : d_->repeatDays_)
        days.push_back(d);

    Json j = Json::object();
    j["id"] = text(d_->id_);
    j["title"] = text(d_->title_);
    j["totalDurationSeconds"] = toWholeSeconds(d_->totalDuration_);
    j["scheduledStart"] = text(formatInstant(d_->scheduledStart_, d_->scheduledStartMicros_));
    j["subTasks"] = std::move(steps);
    j["isGenerating"] = d_->isGenerating_;
    j["isCompleted"] = d_->isCompleted_;
    j["isAbandoned"] = d_->isAbandoned_;
    j["repeatDays"] = std::move(days);
    j["createdAt"] = text(formatInstant(d_->createdAt_, d_->createdAtMicros_));
    j["completedAt"] = instantOrNull(d_->completedAt_, d_->completedAtMicros_);
    // Both branches are wrapped in Json because an integer and nullptr have no common type for the
    // conditional.
    j["actualDurationSeconds"] = d_->actualDuration_ ? Json(toWholeSeconds(*d_->actualDuration_)) : Json(nullptr);
    j["journalImagePath"] = textOrNull(journalImagePath());
    j["journalVideoPath"] = textOrNull(journalVideoPath());
    j["journalAudioPath"] = textOrNull(journalAudioPath());
    j["journalLocation"] = textOrNull(journalLocation());
    j["journalNote"] = textOrNull(journalNote());
    j["journalMediaMirrored"] = d_->journalMediaMirrored_;
    j["isDecision"] = d_->isDecision_;
    j["isQuickFocus"] = d_->isQuickFocus_;
    j["isVenting"] = d_->isVenting_;
    return j;
}

// Writes the members in the order of toJson(). appendKey() supplies the commas between members,
// but the elements of the two arrays need theirs written by hand.
void Task::appendJson(std::string &out) const
{
    out.push_back('{');
    appendKey(out, "id");
    appendText(out, d_->id_);
    appendKey(out, "title");
    appendText(out, d_->title_);
    appendKey(out, "totalDurationSeconds");
    appendInt(out, toWholeSeconds(d_->totalDuration_));
    appendKey(out, "scheduledStart");
    appendInstant(out, d_->scheduledStart_, d_->scheduledStartMicros_);
    appendKey(out, "subTasks");
    out.push_back('[');
    for (qsizetype i = 0; i < d_->subTasks_.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        d_->subTasks_[i].appendJson(out);
    }
    out.push_back(']');
    appendKey(out, "isGenerating");
    appendBool(out, d_->isGenerating_);
    appendKey(out, "isCompleted");
    appendBool(out, d_->isCompleted_);
    appendKey(out, "isAbandoned");
    appendBool(out, d_->isAbandoned_);
    appendKey(out, "repeatDays");
    out.push_back('[');
    for (qsizetype i = 0; i < d_->repeatDays_.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        appendInt(out, d_->repeatDays_[i]);
    }
    out.push_back(']');
    appendKey(out, "createdAt");
    appendInstant(out, d_->createdAt_, d_->createdAtMicros_);
    appendKey(out, "completedAt");
    if (d_->completedAt_)
        appendInstant(out, *d_->completedAt_, d_->completedAtMicros_);
    else
        out += "null";
    appendKey(out, "actualDurationSeconds");
    // Null means that no duration was recorded; a recorded 400 ms is written as 0, not as null.
    if (d_->actualDuration_)
        appendInt(out, toWholeSeconds(*d_->actualDuration_));
    else
        out += "null";
    appendKey(out, "journalImagePath");
    appendTextOrNull(out, journalImagePath());
    appendKey(out, "journalVideoPath");
    appendTextOrNull(out, journalVideoPath());
    appendKey(out, "journalAudioPath");
    appendTextOrNull(out, journalAudioPath());
    appendKey(out, "journalLocation");
    appendTextOrNull(out, journalLocation());
    appendKey(out, "journalNote");
    appendTextOrNull(out, journalNote());
    appendKey(out, "journalMediaMirrored");
    appendBool(out, d_->journalMediaMirrored_);
    appendKey(out, "isDecision");
    appendBool(out, d_->isDecision_);
    appendKey(out, "isQuickFocus");
    appendBool(out, d_->isQuickFocus_);
    appendKey(out, "isVenting");
    appendBool(out, d_->isVenting_);
    out.push_back('}');
}

// Steps and repeat days are read first, then the remaining members as constructor arguments. Those
// outside the Options braces are evaluated in no fixed order, so when several are bad, which one
// the error names is not fixed. Any failure throws before a task exists.
Task Task::fromJson(const Json &json)
{
    static constexpr const char *kRecord = "Task";
    requireObject(json, kRecord);

    // Required even for a task without steps, which stores an empty array.
    const Json &stepList = requireArray(json, "subTasks", kRecord);
    QList<SubTask> steps;
    steps.reserve(qsizetype(stepList.size())); // exactly: the steps of every stored task stay in memory
    for (const Json &s : stepList)
        steps.append(SubTask::fromJson(s));

    // Stays empty when the member is missing or null. Otherwise the numbers keep their stored
    // order and duplicates; only their type and the range of int are checked.
    QList<int> days;
    if (const Json *list = optionalArray(json, "repeatDays", kRecord)) {
        for (const Json &d : *list) {
            if (!d.is_number_integer())
                throw RecordFormatError("Task: \"repeatDays\" must be a list of integers");
            // Large unsigned values are caught before the conversion to qint64, which could wrap
            // them into range: 18446744073709551615 would turn into -1 and pass as a valid int.
            // The 0 used in that case is never stored, because tooLarge alone makes the next test
            // throw. Smaller values go through the ordinary bounds, so -2147483649 is refused
            // there.
            const bool tooLarge = d.is_number_unsigned() && d.get<quint64>() > quint64(std::numeric_limits<int>::max());
            const qint64 v = tooLarge ? 0 : d.get<qint64>();
            if (tooLarge || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                throw RecordFormatError("Task: \"repeatDays\" holds an integer out of range");
            days.append(int(v));
        }
    }

    // Declared ahead of the constructor call because the instant readers fill them while its
    // arguments are evaluated.
    int startMicros = 0, createdMicros = 0, completedMicros = 0;
    Task task(requireString(json, "id", kRecord), sharedString(json, "title", kRecord),
              requireSeconds(json, "totalDurationSeconds", kRecord),
              requireInstant(json, "scheduledStart", kRecord, &startMicros), std::move(steps),
              Options{
                  .isGenerating = boolOrFalse(json, "isGenerating", kRecord),
                  .isCompleted = boolOrFalse(json, "isCompleted", kRecord),
                  .isAbandoned = boolOrFalse(json, "isAbandoned", kRecord),
                  .repeatDays = std::move(days),
                  .createdAt = optionalInstant(json, "createdAt", kRecord, &createdMicros),
                  .completedAt = optionalInstant(json, "completedAt", kRecord, &completedMicros),
                  .actualDuration = optionalSeconds(json, "actualDurationSeconds", kRecord),
                  .journalImagePath = optionalString(json, "journalImagePath", kRecord),
                  .journalVideoPath = optionalString(json, "journalVideoPath", kRecord),
                  .journalAudioPath = optionalString(json, "journalAudioPath", kRecord),
                  .journalLocation = optionalSharedString(json, "journalLocation", kRecord),
                  .journalNote = optionalSharedString(json, "journalNote", kRecord),
                  .journalMediaMirrored = boolOrFalse(json, "journalMediaMirrored", kRecord),
                  .isDecision = boolOrFalse(json, "isDecision", kRecord),
                  .isQuickFocus = boolOrFalse(json, "isQuickFocus", kRecord),
                  .isVenting = boolOrFalse(json, "isVenting", kRecord),
              });
    // Must follow construction, which sets no microseconds from the record. Without these three
    // lines a stored 09:30:00.123456 would be written back as 09:30:00.123.
    task.d_->scheduledStartMicros_ = startMicros;
    task.d_->createdAtMicros_ = createdMicros;
    task.d_->completedAtMicros_ = completedMicros;
    return task;
}

} // namespace vorlo
