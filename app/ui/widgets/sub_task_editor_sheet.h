#pragma once
#include "app/data/models/sub_task.h"
#include "app/ui/widgets/placeholder_page.h"

#include <functional>

namespace vorlo {

// The step editor: edits a task's steps against a target total.
class SubTaskEditorSheet : public PlaceholderPage {
    Q_OBJECT
public:
    using OnSave = std::function<void(const QList<SubTask> &)>;
    SubTaskEditorSheet(platform::ProviderContainer &container, QList<SubTask> subTasks, Duration targetTotal,
                       bool isStartMode, OnSave onSave, QWidget *parent = nullptr)
        : PlaceholderPage(container, QStringLiteral("Steps"), parent), subTasks_(std::move(subTasks)),
          targetTotal_(targetTotal), isStartMode_(isStartMode), onSave_(std::move(onSave)) {}

    const QList<SubTask> &subTasks() const { return subTasks_; }
    Duration targetTotal() const { return targetTotal_; }
    bool isStartMode() const { return isStartMode_; }
    // Confirms the steps as they are (the sheet's save button).
    void confirm()
    {
        if (onSave_)
            onSave_(subTasks_);
    }

private:
    QList<SubTask> subTasks_;
    Duration targetTotal_;
    bool isStartMode_;
    OnSave onSave_;
};

} // namespace vorlo
