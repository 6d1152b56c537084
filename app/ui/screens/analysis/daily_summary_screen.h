#pragma once
// DailySummaryScreen: a full page that reviews one calendar day: three quick numbers, a donut
// of focused minutes per task title, the AI summary with an encouragement and a hint, and one
// card per task of that day. The AI text of a finished day is generated once and stored;
// later visits show the stored one.
//
// Only a day that is over gets a generated summary: for today (or a later day) the AI card
// says that the summary comes tomorrow at 08:00, and nothing is stored, so the daily check
// still writes the real one. A generation still running when the page closes completes and is
// stored; the closed page is not touched.

#include "app/data/models/task.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "platform/kit/screen.h"

#include <QDate>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace vorlo {

class InsightPill;
class PageBar;

namespace platform {
class LazyColumn;
}

namespace detail {
class FocusBreakdownChart;
class QuickStat;
} // namespace detail

class DailySummaryScreen : public platform::Screen {
    Q_OBJECT
public:
    DailySummaryScreen(platform::ProviderContainer &container, QDate day, QWidget *parent = nullptr);

    // Pushes it as a full page that Esc closes.
    static QFuture<std::any> push(platform::Navigator *nav, DailySummaryScreen *screen);

    QDate day() const { return day_; }
    bool loading() const { return loading_; }
    bool tooEarly() const { return tooEarly_; }
    std::optional<QString> summary() const { return summary_; }
    std::optional<QString> encouragement() const { return encouragement_; }
    std::optional<QString> improvement() const { return improvement_; }
    std::optional<QString> error() const { return error_; }

    // What the page shows now.
    QStringList quickStats() const; // completed, abandoned, focus ("45min")
    QList<analysis::Section> sections() const;
    QStringList legend() const; // "Reading (25min)", ...
    bool showsChart() const;
    QAbstractButton *retryButton() const { return retry_; } // null unless the error card shows
    QAbstractButton *closeButton() const;
    platform::LazyColumn *taskCards() const { return cards_; }
    QLabel *heading() const { return heading_; }
    QWidget *aiCard() const { return aiCard_; }
    // The text of the AI card's lines, top to bottom.
    QStringList aiCardTexts() const;

    void retry() { generateSummary(); }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadOrGenerateSummary();
    void generateSummary();
    void buildAISummarySection(const QString &language, bool dark);

    QDate day_;
    bool loading_ = false;
    bool tooEarly_ = false;
    std::optional<QString> summary_, encouragement_, improvement_, error_;

    PageBar *bar_;
    QLabel *heading_;
    QList<detail::QuickStat *> stats_;
    QWidget *breakdown_;
    QLabel *breakdownTitle_;
    detail::FocusBreakdownChart *chart_;
    QWidget *aiCard_;
    QAbstractButton *retry_ = nullptr;
    QWidget *taskSection_;
    QLabel *taskHeading_;
    InsightPill *taskHeadingIcon_;
    platform::LazyColumn *cards_;
    QList<Task> shownTasks_;
    QString shownKey_;
};

} // namespace vorlo
