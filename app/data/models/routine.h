#pragma once
// Routine: a saved step template the user can start again. Immutable; stored as JSON text.

#include "app/data/models/record_json.h"
#include "app/data/models/sub_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vorlo {

class Routine {
public:
    struct Options {
        std::optional<QString> emoji;
        std::optional<QDateTime> createdAt; // none: the instant the record is built (Clock::now)
    };

    Routine(QString id, QString title, Duration totalDuration, QList<SubTask> subTasks, Options options = {});

    const QString &id() const { return id_; }
    const QString &title() const { return title_; }
    Duration totalDuration() const { return totalDuration_; }
    const QList<SubTask> &subTasks() const { return subTasks_; }
    const std::optional<QString> &emoji() const { return emoji_; }
    const QDateTime &createdAt() const { return createdAt_; }

    // {"id", "title", "totalDurationSeconds", "subTasks", "emoji" (or null), "createdAt"}.
    Json toJson() const;
    // Appends the text toJson() would dump as, without building the Json value.
    void appendJson(std::string &out) const;
    // Strict like Task::fromJson; a missing or null "createdAt" becomes now.
    static Routine fromJson(const Json &json);

    bool operator==(const Routine &) const = default;

private:
    QString id_;
    QString title_;
    Duration totalDuration_;
    QList<SubTask> subTasks_;
    std::optional<QString> emoji_;
    QDateTime createdAt_;
    int createdAtMicros_ = 0; // microseconds past createdAt_'s milliseconds, as read
};

} // namespace vorlo
