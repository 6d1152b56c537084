// The analysis tab: figures, calendar formats, the day timeline with its journal, search,
// the list sheet, the record dialog, the photo viewer and the daily summary page.

#include "gallery/gallery.h"

#include "app/data/models/daily_summary.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "platform/lazy_column.h"
#include "support/analysis_fixture.h"
#include "support/fake_file_player.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace vorlo;
using vorlo::gallery::Scene;
using vorlo::testing::ScreenFixture;

namespace {

const QDir &mediaDir()
{
    static QTemporaryDir dir;
    static QDir d(dir.path());
    return d;
}

// Voice records are never played in the gallery.
void quietPlayers() { static testing::FakeFilePlayers players; }

QList<Task> records(Scene &s) { return testing::analysisRecords(s.language(), mediaDir()); }

Task recordById(Scene &s, const QString &id)
{
    for (const Task &t : records(s))
        if (t.id() == id)
            return t;
    return records(s).first();
}

AnalysisScreen *openAnalysis(Scene &s, bool withData = true)
{
    quietPlayers();
    s.setTasks(withData ? records(s) : QList<Task>{});
    auto *screen = new AnalysisScreen(s.container());
    s.setRoot(screen);
    ScreenFixture::settle();
    return screen;
}

void scrollToDay(AnalysisScreen *screen)
{
    ScreenFixture::settle();
    auto *bar = screen->normalView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ScreenFixture::settle();
}

void search(AnalysisScreen *screen, const QString &query)
{
    screen->enterSearch();
    screen->searchField()->setText(query);
    ScreenFixture::settle();
}

void summary(Scene &s, QDate day, bool stored)
{
    quietPlayers();
    s.setTasks(records(s));
    if (stored) {
        const bool zh = s.language() == QLatin1String("zh");
        s.container()
            .notifier(dailySummaryProvider)
            ->addSummary(DailySummary(
                QDateTime(day, QTime(0, 0)),
                zh ? QStringLiteral("昨天你完成了两项任务，共专注 58 分钟，晨跑和阅读都按计划完成。")
                   : QStringLiteral("You finished two tasks yesterday and focused for 58 minutes; the run and the "
                                    "reading both kept to plan."),
                zh ? QStringLiteral("节奏很稳，继续保持！") : QStringLiteral("A steady rhythm. Keep it going!"),
                zh ? QStringLiteral("试着把阅读提前到晚饭后。")
                   : QStringLiteral("Try moving the reading to right after dinner.")));
    }
    s.setRoot(new DailySummaryScreen(s.container(), day));
}

} // namespace

VORLO_GALLERY_VIEW_SIZES(analysis_screen, (QList<QSize>{{1000, 700}}), [](Scene &s) { openAnalysis(s); });
VORLO_GALLERY_VIEW(analysis_empty, [](Scene &s) { scrollToDay(openAnalysis(s, false)); });
VORLO_GALLERY_VIEW(analysis_timeline, [](Scene &s) {
    auto *screen = openAnalysis(s);
    for (int i = 0; i < screen->timeline()->count(); ++i)
        if (auto *item = qobject_cast<TimelineItemWithLine *>(screen->timeline()->ensureRow(i)))
            item->setExpanded(item->task().id() != QLatin1String("focus"));
    scrollToDay(screen);
});
VORLO_GALLERY_VIEW(analysis_timeline_video, [](Scene &s) {
    auto *screen = openAnalysis(s);
    screen->onDaySelected(QDate(2026, 12, 17), QDate(2026, 12, 17));
    for (int i = 0; i < screen->timeline()->count(); ++i)
        if (auto *item = qobject_cast<TimelineItemWithLine *>(screen->timeline()->ensureRow(i)))
            item->setExpanded(true);
    scrollToDay(screen);
});
VORLO_GALLERY_VIEW(analysis_calendar_two_weeks, [](Scene &s) {
    auto *screen = openAnalysis(s);
    screen->onFormatChanged(platform::CalendarFormat::TwoWeeks);
    scrollToDay(screen);
});
VORLO_GALLERY_VIEW(analysis_calendar_week, [](Scene &s) {
    auto *screen = openAnalysis(s);
    screen->onFormatChanged(platform::CalendarFormat::Week);
    ScreenFixture::settle();
});
VORLO_GALLERY_VIEW(analysis_search_results, [](Scene &s) {
    search(openAnalysis(s), s.language() == QLatin1String("zh") ? QStringLiteral("阅读") : QStringLiteral("read"));
});
VORLO_GALLERY_VIEW(analysis_search_note, [](Scene &s) {
    search(openAnalysis(s), s.language() == QLatin1String("zh") ? QStringLiteral("轻松") : QStringLiteral("LIGHTER"));
});
VORLO_GALLERY_VIEW(analysis_search_start, [](Scene &s) { search(openAnalysis(s), QString()); });
VORLO_GALLERY_VIEW(analysis_search_none, [](Scene &s) { search(openAnalysis(s), QStringLiteral("zzz")); });
VORLO_GALLERY_VIEW(analysis_list_sheet, [](Scene &s) { openAnalysis(s)->completedCard()->click(); });
VORLO_GALLERY_VIEW(analysis_list_sheet_empty, [](Scene &s) { openAnalysis(s, false)->abandonedCard()->click(); });
VORLO_GALLERY_VIEW(task_detail_dialog_photo, [](Scene &s) {
    openAnalysis(s);
    TaskDetailDialog::show(
        s.navigator(),
        new TaskDetailDialog(s.container(), recordById(s, QStringLiteral("report")), s.dark(), s.language()));
});
VORLO_GALLERY_VIEW(task_detail_dialog_video, [](Scene &s) {
    openAnalysis(s);
    TaskDetailDialog::show(
        s.navigator(),
        new TaskDetailDialog(s.container(), recordById(s, QStringLiteral("run")), s.dark(), s.language()));
});
VORLO_GALLERY_VIEW(task_detail_dialog_pending, [](Scene &s) {
    openAnalysis(s);
    TaskDetailDialog::show(
        s.navigator(),
        new TaskDetailDialog(s.container(), recordById(s, QStringLiteral("plan")), s.dark(), s.language()));
});
VORLO_GALLERY_VIEW(task_detail_dialog_decision, [](Scene &s) {
    openAnalysis(s);
    TaskDetailDialog::show(
        s.navigator(),
        new TaskDetailDialog(s.container(), recordById(s, QStringLiteral("decision")), s.dark(), s.language()));
});
VORLO_GALLERY_VIEW(photo_viewer, [](Scene &s) {
    openAnalysis(s);
    const Task t = recordById(s, QStringLiteral("report"));
    PhotoViewerPage::show(s.navigator(), new PhotoViewerPage(s.container(), *t.journalImagePath(), false));
});
VORLO_GALLERY_VIEW(daily_summary, [](Scene &s) { summary(s, QDate(2026, 12, 17), true); });
VORLO_GALLERY_VIEW(daily_summary_today, [](Scene &s) { summary(s, QDate(2026, 12, 18), false); });
VORLO_GALLERY_VIEW(daily_summary_no_tasks, [](Scene &s) { summary(s, QDate(2026, 12, 10), false); });
VORLO_GALLERY_VIEW(daily_summary_loading, [](Scene &s) {
    s.ai()->holdSummaries = true;
    summary(s, QDate(2026, 12, 16), false);
});
VORLO_GALLERY_VIEW(daily_summary_error, [](Scene &s) {
    s.ai()->holdSummaries = true;
    summary(s, QDate(2026, 12, 16), false);
    ScreenFixture::settle();
    s.ai()->failSummary(QStringLiteral("AI failed to generate summary"));
});
