#pragma once
// Task: a task, or the finished record of a quick focus period, a decision or a venting
// conversation (at most one of the three kind flags is set; a plain task has none).
// Immutable: a change is a new Task built by copyWith. Stored as JSON text (StorageService).

#include "app/data/models/record_json.h"
#include "app/data/models/sub_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vorlo {

class Task {
public:
    // The fields that have a default; use designated initialisers: Task(..., {.isVenting = true}).
    struct Options {
        bool isGenerating = false;
        bool isCompleted = false;
        bool isAbandoned = false;
        QList<int> repeatDays;              // 1 = Monday .. 7 = Sunday; empty = one-off
        std::optional<QDateTime> createdAt; // none: the instant the record is built (Clock::now)
        std::optional<QDateTime> completedAt;
        std::optional<Duration> actualDuration;
        std::optional<QString> journalImagePath;
        std::optional<QString> journalVideoPath;
        std::optional<QString> journalAudioPath;
        std::optional<QString> journalLocation;
        std::optional<QString> journalNote;
        bool journalMediaMirrored = false;
        bool isDecision = false;
        bool isQuickFocus = false;
        bool isVenting = false;
    };

    // Arguments of copyWith. A member left as none keeps the current value, so a copy can never
    // clear an optional field. id, createdAt, journalAudioPath and the kind flags are not here:
    // a copy always keeps them.
    struct Changes {
        std::optional<Duration> actualDuration;
        std::optional<QDateTime> completedAt;
        std::optional<bool> isAbandoned;
        std::optional<bool> isCompleted;
        std::optional<bool> isGenerating;
        std::optional<QString> journalImagePath;
        std::optional<QString> journalLocation;
        std::optional<bool> journalMediaMirrored;
        std::optional<QString> journalNote;
        std::optional<QString> journalVideoPath;
        std::optional<QList<int>> repeatDays;
        std::optional<QDateTime> scheduledStart;
        std::optional<QList<SubTask>> subTasks;
        std::optional<QString> title;
        std::optional<Duration> totalDuration;
    };

    Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks,
         Options options);
    Task(QString id, QString title, Duration totalDuration, QDateTime scheduledStart, QList<SubTask> subTasks);

    const QString &id() const { return d_->id_; }
    const QString &title() const { return d_->title_; }
    Duration totalDuration() const { return d_->totalDuration_; }
    const QDateTime &scheduledStart() const { return d_->scheduledStart_; }
    const QList<SubTask> &subTasks() const { return d_->subTasks_; }
    bool isGenerating() const { return d_->isGenerating_; }
    bool isCompleted() const { return d_->isCompleted_; }
    bool isAbandoned() const { return d_->isAbandoned_; }
    const QList<int> &repeatDays() const { return d_->repeatDays_; }
    const QDateTime &createdAt() const { return d_->createdAt_; }
    const std::optional<QDateTime> &completedAt() const { return d_->completedAt_; }
    const std::optional<Duration> &actualDuration() const { return d_->actualDuration_; }
    const std::optional<QString> &journalImagePath() const { return journal().imagePath; }
    const std::optional<QString> &journalVideoPath() const { return journal().videoPath; }
    const std::optional<QString> &journalAudioPath() const { return journal().audioPath; }
    const std::optional<QString> &journalLocation() const { return journal().location; }
    const std::optional<QString> &journalNote() const { return journal().note; }
    bool journalMediaMirrored() const { return d_->journalMediaMirrored_; }
    bool isDecision() const { return d_->isDecision_; }
    bool isQuickFocus() const { return d_->isQuickFocus_; }
    bool isVenting() const { return d_->isVenting_; }

    Task copyWith(const Changes &changes) const;

    // All 21 keys in their stored order; none is written as null, never left out.
    Json toJson() const;
    // Appends the text toJson() would dump as, without building the Json value.
    void appendJson(std::string &out) const;
    // Strict: a missing required key, a value of the wrong type (also in an optional key) or an
    // unreadable date throws RecordFormatError. A missing or null "createdAt" becomes now.
    static Task fromJson(const Json &json);

    bool operator==(const Task &o) const { return d_ == o.d_ || *d_ == *o.d_; }
    // The same record, not only equal: a copy of this Task (no field is read).
    bool isSameRecord(const Task &o) const { return d_ == o.d_; }

private:
    // The journal's texts, which most records have none of: kept apart, so that a record
    // without any does not carry the room of five (160 bytes of each of 100,000 records).
    struct Journal {
        std::optional<QString> imagePath;
        std::optional<QString> videoPath;
        std::optional<QString> audioPath;
        std::optional<QString> location;
        std::optional<QString> note;
        bool operator==(const Journal &) const = default;
    };
    // None when every text is none.
    struct JournalPart {
        std::unique_ptr<const Journal> texts;
        bool operator==(const JournalPart &o) const
        {
            return texts && o.texts ? *texts == *o.texts : !texts && !o.texts;
        }
    };
    static const Journal &noJournal();
    static JournalPart journalOf(Options &o); // takes the texts
    const Journal &journal() const { return d_->journal_.texts ? *d_->journal_.texts : noJournal(); }

    // The fields, shared by every copy: a copy of a Task (and of a list of 10,000, made on
    // every change) costs one reference count. Never changed once a Task is handed out.
    struct Data {
        QString id_;
        QString title_;
        Duration totalDuration_;
        QDateTime scheduledStart_;
        QList<SubTask> subTasks_;
        bool isGenerating_;
        bool isCompleted_;
        bool isAbandoned_;
        QList<int> repeatDays_;
        QDateTime createdAt_;
        std::optional<QDateTime> completedAt_;
        std::optional<Duration> actualDuration_;
        JournalPart journal_;
        bool journalMediaMirrored_;
        bool isDecision_;
        bool isQuickFocus_;
        bool isVenting_;
        // Microseconds past the milliseconds of the three instants, as read (see record_json.h).
        int scheduledStartMicros_ = 0;
        int createdAtMicros_ = 0;
        int completedAtMicros_ = 0;
        bool operator==(const Data &) const = default;
    };
    std::shared_ptr<Data> d_;
};

} // namespace vorlo
