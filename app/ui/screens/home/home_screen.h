#pragma once
// HomeScreen: the first tab. The user's open tasks in today or planning mode under the app's
// name and slogan, the morning digest card, and the add button: a tap opens the creation
// wizard, a long press a menu of four ways to begin (a task, quick focus, a decision,
// venting). A wizard that asks to start at once goes on to the step editor and the run
// screen (TaskCreationFlow).

#include "app/data/models/task.h"
#include "platform/kit/screen.h"

#include <QPointer>

#include <vector>

class QScrollArea;
class QVBoxLayout;
class QLabel;

namespace vorlo::platform {
class SlidableGroup;
}

namespace vorlo {

class TaskListNotifier;

namespace detail {
class AnimatedAddButton;
class ModeChip;
class MorningCard;
class SlidableTaskCard;
} // namespace detail

class HomeScreen : public platform::Screen {
    Q_OBJECT
public:
    explicit HomeScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~HomeScreen() override;

    // The tasks listed in a mode at now, in their order: never completed or abandoned ones;
    // today: one-offs dated today and repeating ones for today's weekday; planning: one-offs
    // after today 00:00 and every repeating one; earliest start (date and time) first.
    static QList<Task> tasksListed(const QList<Task> &tasks, bool planningMode, const QDateTime &now);

    bool isPlanningMode() const { return planning_; }
    void setPlanningMode(bool planning); // what a chip tap does, with its haptic
    detail::AnimatedAddButton *addButton() const { return addButton_; }
    QList<detail::SlidableTaskCard *> cards() const;
    QWidget *emptyView() const;
    QWidget *morningCard() const;
    QScrollArea *list() const { return scroll_; }
    // How many times the whole task list was listed; a change shown in its rows adds none.
    int wholeListings() const { return wholeListings_; }
    void showTaskModal();

protected:
    void refresh() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A listed row: the instant it is sorted by and its row in the task list.
    struct ListedRow {
        qint64 at;
        qsizetype source;
    };
    // loading: the stored list is still being read, so an empty listing is not yet the user's.
    void rebuildList(const QList<Task> &tasks, const std::vector<ListedRow> &listed, const QString &language,
                     bool loading);
    // The list, or the empty view for an empty listing of a list read whole.
    void showListOrEmpty(const QString &language, bool loading);
    // A change of a few tasks (each replaced, removed or added) is shown in the rows it touches
    // alone: a card changed in its row, taken out, or put in where a whole listing puts it;
    // false when the list must be listed again.
    bool showChangedTasks(const TaskListNotifier &list, const QString &language, const QDate &today, bool loading);
    // Where the listing puts a task sorted at this instant from this row of the task list: the
    // listed row that holds it, or the one it goes before.
    qsizetype listedPlace(qint64 at, qsizetype source) const;
    void removeListedRow(qsizetype row);
    void insertListedRow(qsizetype row, const Task &task, ListedRow where);
    // The task list's rows from this one on moved by one (down for 1, up for -1).
    void shiftSources(qsizetype from, int by);
    // Cards exist only for the rows in or near the viewport: they come as rows come near and
    // go as they leave, so a long list costs what is on screen.
    void placeRows();
    // A card for the row's task: one that went away, shown with this task, or a new one.
    detail::SlidableTaskCard *cardFor(const Task &task);
    // Hides a card that no row holds any more and keeps it for the next row that needs one.
    void retire(detail::SlidableTaskCard *card);
    void layOutOffsets();
    // Puts the Tab stops of the cards of these rows in the rows' order, after what comes
    // before the list.
    void chainCards(int first, int last);
    static bool holdsFocus(const QWidget *card);
    // Puts the lead above the list, or into the list's page where the page is too short for both.
    void fitLead();
    int heightOf(detail::SlidableTaskCard *card) const;

    bool planning_ = false;
    QLabel *title_;
    QLabel *slogan_;
    detail::AnimatedAddButton *addButton_;
    detail::ModeChip *todayChip_;
    detail::ModeChip *planningChip_;
    detail::MorningCard *morning_;
    QWidget *lead_ = nullptr;   // header, chips and the morning card
    QWidget *column_ = nullptr; // holds the lead above the list while the page has room for both
    QScrollArea *scroll_;
    QWidget *page_; // the scrolled content: the lead when it scrolls, then the list or the empty view
    QVBoxLayout *pageLayout_;
    QWidget *listContent_;
    bool leadScrolls_ = false;
    QWidget *empty_ = nullptr;
    platform::SlidableGroup *group_;
    QList<Task> listed_;
    // Per listed row, where it comes from: sorted as the listing sorts, so that a changed task
    // finds its row, and its new one, without a pass over the list.
    std::vector<ListedRow> rowSources_;
    // What listed_ was made from: the list's revision (not a copy of it: holding one would
    // make the list's next change copy it whole).
    quint64 sourceRevision_ = 0;
    QDate sourceDay_;
    bool sourcePlanning_ = false;
    bool sourceLoading_ = false;
    QString sourceLanguage_;
    // Per listed row: its card (null while far from the viewport), height and top edge.
    std::vector<detail::SlidableTaskCard *> rowCards_;
    std::vector<int> rowHeights_;
    std::vector<int> rowTops_;
    // Hidden cards that no row holds, for the next rows that come near (making a card costs
    // far more than showing another task in one).
    std::vector<QPointer<detail::SlidableTaskCard>> spareCards_;
    int cardHeight_ = 0; // of a full card, once one was measured
    int measuredWidth_ = -1;
    int placedFirst_ = -1; // the rows that hold cards; -1: not known, any may
    int placedLast_ = -1;
    bool placing_ = false;
    int wholeListings_ = 0;
    // A card that holds the focus, kept while its row is far from the viewport.
    QPointer<detail::SlidableTaskCard> held_;
    bool aheadWanted_ = false; // cards beyond the viewport, once the first frame is drawn
    QString emptyFor_;
};

} // namespace vorlo
