#pragma once
// The task list's card of one task: its start time, title, repeat days, an expired mark, its
// length and number of steps, on a frosted panel. While the AI still writes the steps it is a
// placeholder. Sliding right shows "do" and "edit", sliding left "save as template" and
// "drop"; a long press opens the step editor for the task's steps (not for tasks without
// steps, decisions or quick focus records).
//
// From the keyboard the card is one Tab stop with the theme's focus ring; Enter, Space and the
// arrows open its panes as the slidable row says, and a pane's actions follow it by Tab.
//
// A repeating task counts as expired by today's occurrence (its time of day today), so a
// daily task is not marked expired every day because its first date has passed.

#include "app/data/models/task.h"
#include "platform/kit/screen.h"

class QLabel;

namespace vorlo::platform {
class LongPressDetector;
class Slidable;
class SlidableGroup;
} // namespace vorlo::platform

namespace vorlo::detail {

class SlidableTaskCard : public platform::Screen {
    Q_OBJECT
public:
    SlidableTaskCard(platform::ProviderContainer &container, Task task, bool isPlanningMode,
                     platform::SlidableGroup *group = nullptr, QWidget *parent = nullptr);

    const Task &task() const { return task_; }
    // Shows another task (or this one in the other mode) in this card, as a new card of it
    // would, closing its panes: a list reuses the cards scrolled away instead of making new
    // ones. A placeholder is built otherwise: false, and nothing changes, when this card or
    // the task is one.
    bool rebind(Task task, bool isPlanningMode);
    bool isPlanningMode() const { return planning_; }
    bool isPlaceholder() const { return task_.isGenerating(); }

    // The repeat chip's text ("" when the task does not repeat): "Daily"/"每天" for all seven
    // days, else the short day names in stored order joined by ",".
    static QString repeatLabel(const QList<int> &repeatDays, const QString &language);
    // Whether the expired chip shows.
    static bool isExpired(const Task &task, bool isPlanningMode, const QDateTime &now);
    // Whether the step editor opens on a long press.
    static bool canEditSteps(const Task &task);
    // Matches the fonts a card draws with now, on this thread, so that the first card does not:
    // for a screen with time to spare before its first cards (the stored tasks still being read).
    static void warmFonts();

    platform::Slidable *slidable() const { return slidable_; }
    // Where Tab stops on the card, in order (none on a placeholder).
    QList<QWidget *> tabStops() const;
    // Where the card (or the placeholder's box) is drawn, in the card's coordinates.
    QRect cardRect() const;
    platform::LongPressDetector *longPress() const { return longPress_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *repeatChip() const { return repeatChip_; }
    QLabel *expiredChip() const { return expiredChip_; }
    QLabel *detailsLabel() const { return details_; }

protected:
    void refresh() override;
    bool event(QEvent *event) override;

private:
    void buildPlaceholder();
    void buildCard(platform::SlidableGroup *group);
    QWidget *buildContent(QWidget *parent);
    void fillTexts();
    void saveAsRoutine();
    void drop();
    void showEditSubtasksSheet();
    void showMessage(const QString &text, int durationMs, const QColor &background = {});

    Task task_;
    bool planning_;
    platform::Slidable *slidable_ = nullptr;
    platform::LongPressDetector *longPress_ = nullptr;
    QLabel *hours_ = nullptr;
    QLabel *minutes_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *repeatChip_ = nullptr;
    QLabel *expiredChip_ = nullptr;
    QLabel *details_ = nullptr;
    QLabel *length_ = nullptr;
    QLabel *placeholderText_ = nullptr;
    QWidget *placeholder_ = nullptr;
    bool saved_ = false;
    bool builtDark_ = false;
    // What the panes were last built for: they are built again only when one of these changes.
    QString paneLanguage_;
    const void *paneTheme_ = nullptr;
    bool paneSaved_ = false;
};

} // namespace vorlo::detail
