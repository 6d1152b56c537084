#pragma once
// SubTask: one timed step of a task. Immutable; it has no copy operation (a changed step is a
// new SubTask). isCompleted is stored and read back but decides nothing: the run screen keeps
// its own step progress.

#include "app/data/models/record_json.h"

#include <QString>

namespace vorlo {

class SubTask {
public:
    SubTask(QString id, QString title, Duration estimatedDuration, bool isCompleted = false);

    const QString &id() const { return id_; }
    const QString &title() const { return title_; }
    Duration estimatedDuration() const { return estimatedDuration_; }
    bool isCompleted() const { return isCompleted_; }

    // {"id", "title", "estimatedDurationSeconds", "isCompleted"} in this order.
    Json toJson() const;
    // Appends the text toJson() would dump as, without building the Json value.
    void appendJson(std::string &out) const;
    // Throws RecordFormatError for a missing or mistyped member.
    static SubTask fromJson(const Json &json);

    bool operator==(const SubTask &) const = default;

private:
    QString id_;
    QString title_;
    Duration estimatedDuration_;
    bool isCompleted_;
};

} // namespace vorlo
