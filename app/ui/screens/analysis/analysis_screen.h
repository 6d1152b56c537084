#pragma once
// AnalysisScreen: the tab shell's second tab. From the user's task list it shows the total
// focus time, the completed and abandoned counts (each opens its list sheet), the completion
// rate and the streak of active days, a calendar that marks every day with a completed
// record, and the timeline of the day picked there, from which a record's steps or the
// daily summary of that day open. The search button turns the same screen into the search
// over every task by title and note.
//
// It owns no data: every figure is recomputed from the task list on each refresh; its own
// state is what is selected and typed. Right after the first frame of its creation it loads the
// stored daily summaries and then lets the summary service generate yesterday's (from 08:00);
// a holder that makes it later than that starts the same with startDailySummary() at that
// moment instead and makes the screen with DailySummary::StartedByHolder.
//
// Rows of the timeline, the list sheets and the search results are made as they scroll into
// view (platform::LazyColumn), so thousands of records open at once.

#include "app/data/models/task.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "platform/kit/screen.h"
#include "platform/kit/table_calendar.h"

#include <QDate>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace vorlo {

class PageBar;
class EmptyStateWidget;
class InsightPill;
class StatCard;
namespace platform {
class LazyColumn;
}
namespace detail {
class TotalFocusCard;
}

class AnalysisScreen : public platform::Screen {
    Q_OBJECT
public:
    enum class DailySummary { StartsAfterFirstFrame, StartedByHolder };
    explicit AnalysisScreen(platform::ProviderContainer &container, QWidget *parent = nullptr,
                            DailySummary dailySummary = DailySummary::StartsAfterFirstFrame);
    // Loads the stored summaries, then starts the day's check (which reschedules the reminder).
    static void startDailySummary(platform::ProviderContainer &container);

    QDate selectedDay() const { return selectedDay_; }
    QDate focusedDay() const { return focusedDay_; }
    platform::CalendarFormat calendarFormat() const { return calendarFormat_; }
    bool searchMode() const { return searchMode_; }
    QString searchQuery() const { return searchQuery_; }

    // The normal layout.
    QWidget *totalFocusCard() const;
    StatCard *completedCard() const { return completedCard_; }
    StatCard *abandonedCard() const { return abandonedCard_; }
    StatCard *rateCard() const { return rateCard_; }
    StatCard *streakCard() const { return streakCard_; }
    platform::TableCalendar *calendar() const { return calendar_; }
    QLabel *dayTitle() const { return dayTitle_; }
    InsightPill *dayCount() const { return dayCount_; }
    platform::LazyColumn *timeline() const { return timeline_; }
    EmptyStateWidget *dayEmpty() const { return dayEmpty_; }
    QAbstractButton *searchButton() const { return searchButton_; }
    QAbstractButton *summaryButton() const { return summaryButton_; }
    QScrollArea *normalView() const { return normalScroll_; }
    // The search view.
    QLineEdit *searchField() const { return field_; }
    QAbstractButton *clearButton() const { return clear_; }
    QAbstractButton *backButton() const { return back_; }
    QLabel *countLine() const { return countLine_; }
    platform::LazyColumn *results() const { return results_; }
    EmptyStateWidget *searchEmpty() const { return searchEmpty_; }
    QList<Task> searchResults() const;

    // What the calendar's events do (its taps, drags and chevrons come here).
    void onDaySelected(QDate day, QDate focusedDay);
    void onFormatChanged(platform::CalendarFormat format);
    void onPageChanged(QDate focusedDay);
    void enterSearch();
    void leaveSearch();

    // The calendar's range: from 2024 (or five years back, if earlier) to five years ahead.
    static QDate firstCalendarDay(QDate today);
    static QDate lastCalendarDay(QDate today);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshNormal(const QList<Task> &tasks, const QString &language, bool dark);
    void refreshSearch(const QList<Task> &tasks, const QString &language, bool dark);
    void showTaskList(const QString &title, const QList<Task> &tasks, bool dark);
    void showTaskDetailCard(const Task &task, bool dark);
    void showSubTasks(const Task &task);
    void openDailySummary(QDate day);
    QWidget *buildNormalView();
    QWidget *buildSearchView();
    // Which list an index was made from: a change of the list gives it a new revision, a list
    // set anew another array.
    struct ListKey {
        quint64 revision = 0;
        const void *data = nullptr;
        qsizetype size = 0;
        bool operator==(const ListKey &) const = default;
    };
    ListKey keyOf(const QList<Task> &tasks);
    // The search's index of this list, made unless it is there.
    void prepareSearch(const QList<Task> &tasks);

    QDate focusedDay_;
    QDate selectedDay_;
    platform::CalendarFormat calendarFormat_ = platform::CalendarFormat::Month;
    bool searchMode_ = false;
    QString searchQuery_;
    // A change of what it shows while it is out of view (behind another tab or page), to be
    // shown when it comes back.
    bool stale_ = false;

    QStackedWidget *stack_;
    QScrollArea *normalScroll_;
    QLabel *header_;
    QAbstractButton *searchButton_;
    detail::TotalFocusCard *focusCard_;
    StatCard *completedCard_, *abandonedCard_, *rateCard_, *streakCard_;
    platform::TableCalendar *calendar_;
    QWidget *dayCard_;
    QLabel *dayTitle_;
    InsightPill *dayCount_;
    QAbstractButton *summaryButton_;
    platform::LazyColumn *timeline_;
    EmptyStateWidget *dayEmpty_ = nullptr;
    QWidget *dayEmptySlot_;
    QList<Task> shownDay_;
    QString shownDayKey_;
    // Read again only when the list or the day changes, not at every pick or page.
    analysis::RecordIndex records_;
    std::optional<ListKey> recordsKey_;
    QDate recordsToday_;

    QWidget *searchView_;
    PageBar *searchBar_;
    QLineEdit *field_;
    QAbstractButton *clear_;
    QAbstractButton *back_;
    QLabel *countLine_;
    QScrollArea *resultsScroll_;
    platform::LazyColumn *results_;
    EmptyStateWidget *searchEmpty_ = nullptr;
    QWidget *searchEmptySlot_;
    // Made when a search starts and kept while the list stays, dropped when it ends; the rows
    // shown are places in it.
    std::shared_ptr<const analysis::SearchIndex> search_;
    std::optional<ListKey> searchKey_;
    std::shared_ptr<const analysis::SearchIndex> shownIndex_;
    std::vector<int> shownResults_;
    QString shownResultsKey_;
};

} // namespace vorlo
