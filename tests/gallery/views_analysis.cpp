// The analysis tab: figures, calendar formats, the day timeline with its journal, search,
// the list sheet, the record dialog, the photo viewer and the daily summary page.

#include "gallery/gallery.h"

#include "app/data/models/daily_summary.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/ui/screens/analysis/analysis_screen.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/inline_audio_player.h"
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "platform/kit/lazy_column.h"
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
    // Resolved once, on the first call, so the records of every view point into the same folder.
    static QDir d(gallery::documentsFolder());
    return d;
}

// Voice records are never played in the gallery: the players are scripted.
testing::FakeFilePlayers &quietPlayers()
{
    // One set of players for the whole run, built on the first call. Callers drop the result: the
    // call itself matters, and it has to come before a screen that could create a player.
    static testing::FakeFilePlayers players;
    return players;
}

// Builds a fresh list on each call, with texts in the scene's language. Two calls give separate
// lists, so match records by id and not by position or address.
QList<Task> records(Scene &s) { return testing::analysisRecords(s.language(), mediaDir()); }

// Looks in the fixture's records only; those added by moreRecords() are not found here.
Task recordById(Scene &s, const QString &id)
{
    for (const Task &t : records(s))
        if (t.id() == id)
            return t;
    // An unknown id gives the first record, so a misspelled one shows up as the wrong picture and
    // not as an error. The fixture must hold at least one record.
    return records(s).first();
}

// Players and tasks are in place before the screen is built, so its first layout already has them.
// Without data the task list is set to an empty one explicitly. The screen comes back settled,
// ready for clicks and scrolling.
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
    // The scroll bar's maximum is right only after layout. Without this settle, a change made just
    // before, such as unfolded rows or a new calendar format, could leave the old maximum in use
    // and stop the view short of the end.
    ScreenFixture::settle();
    auto *bar = screen->normalView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ScreenFixture::settle();
}

// Records for the list sheet and search: more abandoned ones, one of each status that shares a
// word, the two kinds with a footer tag, and long notes that match before and after their 80th
// code unit.
QList<Task> moreRecords(Scene &s)
{
    using namespace std::chrono_literals;
    const bool zh = s.language() == QLatin1String("zh");
    // Picks one of two plain literals and decodes it as UTF-8, which the Chinese texts need.
    auto t = [zh](const char *en, const char *cn) { return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en); };
    // All dates below count from the fixture's fixed day and not from the real clock, so the
    // pictures do not change from one day to the next.
    const QDate today = ScreenFixture::defaultNow().date();
    auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    // The eight records below are added to the fixture's own, so a search or sheet may also show
    // records from there.
    QList<Task> list = records(s);
    // The first of three records that share "plan" (计划) in the title: done, abandoned and still
    // ahead. This one ran over: planned for 20 minutes from 9:00, finished at 9:25 after 25.
    list << Task(QStringLiteral("plan_week"), t("Plan the week", "计划本周"), 20min, at(today.addDays(-2), 9, 0), {},
                 {.isCompleted = true, .completedAt = at(today.addDays(-2), 9, 25), .actualDuration = 25min});
    list << Task(QStringLiteral("plan_garden"), t("Plan the garden", "计划花园改造"), 40min,
                 at(today.addDays(-3), 18, 0), {}, {.isAbandoned = true});
    // Neither completed nor abandoned, and two days ahead, which makes it the one still planned.
    list << Task(QStringLiteral("plan_budget"), t("Plan the budget", "计划年度预算"), 30min,
                 at(today.addDays(2), 14, 0), {});
    // Abandoned, but without the shared word: it lengthens the abandoned list and stays out of the
    // "plan" search.
    list << Task(QStringLiteral("inbox"), t("Empty the inbox", "清空收件箱"), 15min, at(today.addDays(-1), 12, 0), {},
                 {.isAbandoned = true});
    list << Task(QStringLiteral("slides_focus"), t("Slides for Monday", "周一的幻灯片"), 34min,
                 at(today.addDays(-1), 14, 0), {},
                 {.isCompleted = true,
                  .completedAt = at(today.addDays(-1), 14, 34),
                  .actualDuration = 34min,
                  .isQuickFocus = true});
    // The note leaves out the slides in both languages, so a search for them finds this record by
    // its title alone.
    list << Task(QStringLiteral("slides_decision"), t("Redo the slides?", "幻灯片要不要重做？"), 0min,
                 at(today.addDays(-1), 15, 0), {},
                 {.isCompleted = true,
                  .completedAt = at(today.addDays(-1), 15, 1),
                  .journalNote = t("Keep them", "不重做"),
                  .isDecision = true});
    // Found only through its note, and only past the cut: "slides" starts after 90 code units in
    // English, 幻灯片 after 82 in Chinese. Rewording either text must keep the match beyond 80 and
    // out of the title.
    list << Task(QStringLiteral("review"), t("Team review", "团队复盘"), 45min, at(today.addDays(-1), 16, 0), {},
                 {.isCompleted = true,
                  .completedAt = at(today.addDays(-1), 16, 50),
                  .actualDuration = 50min,
                  .journalNote = t("We went through every open question of the quarter, one by one, and agreed "
                                   "on owners; the slides were the last thing we looked at.",
                                   "我们把这个季度所有悬而未决的问题逐一过了一遍，每一项都确定了负责人和时间，"
                                   "大家都同意下周一之前给出初步方案，并在周会上同步进度，还约好了月底再碰一次，"
                                   "最后一项才看了幻灯片的结构。")});
    // The counterpart to the review: the match comes early, after 8 code units in English and 1 in
    // Chinese, while both notes run past 80. The cut text therefore still contains the word.
    list << Task(QStringLiteral("rehearsal"), t("Rehearsal", "彩排"), 30min, at(today.addDays(-2), 17, 0), {},
                 {.isCompleted = true,
                  .completedAt = at(today.addDays(-2), 17, 40),
                  .actualDuration = 40min,
                  .journalNote = t("Ran the slides twice; the second time the timing held, and the demo at the "
                                   "end worked on the first try without any help.",
                                   "把幻灯片完整讲了两遍，第二遍时间刚好，结尾的演示一次就成功了，没有任何人帮忙，"
                                   "大家都觉得节奏比上次好很多，问答环节也准备得更充分了，下次可以再压缩五分钟，"
                                   "把最后的总结讲得更短一些。")});
    return list;
}

// Opens the search before typing, so the query goes into a field that is already in use. The query
// must be in the scene's language, since the records are.
void search(AnalysisScreen *screen, const QString &query)
{
    screen->enterSearch();
    screen->searchField()->setText(query);
    // The field takes focus a moment after the search opens: its cursor is in every picture.
    gallery::waitUntil([screen] { return screen->searchField()->hasFocus(); }, 2000);
}

// Shows the summary page for one day. With stored set, a finished text is put in the provider
// first; otherwise the page has to manage without one, and the AI double decides what comes of a
// request. It does not settle, so a caller that needs the page's first request under way must do
// that itself.
void summary(Scene &s, QDate day, bool stored)
{
    quietPlayers();
    s.setTasks(records(s));
    if (stored) {
        const bool zh = s.language() == QLatin1String("zh");
        // Stored before the screen is built, so the screen can find it from the start. The text is
        // fixed: its two tasks and 58 minutes are not computed from the records and must be kept
        // in step with them by hand.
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

VORLO_GALLERY_VIEW_SIZES(analysis_screen, (QList<QSize>{{320, 568}, {844, 390}, {1000, 700}}),
                         [](Scene &s) { openAnalysis(s); });
VORLO_GALLERY_VIEW(analysis_empty, [](Scene &s) { scrollToDay(openAnalysis(s, false)); });
VORLO_GALLERY_VIEW(analysis_timeline, [](Scene &s) {
    auto *screen = openAnalysis(s);
    // ensureRow() is asked for each index because a lazy column need not have built rows that are
    // out of sight. Rows of another type give null in the cast and are skipped. The "focus" record
    // stays folded, so the picture has both states.
    for (int i = 0; i < screen->timeline()->count(); ++i)
        if (auto *item = qobject_cast<TimelineItemWithLine *>(screen->timeline()->ensureRow(i)))
            item->setExpanded(item->task().id() != QLatin1String("focus"));
    // Comes after the unfolding, which makes the page taller and moves its end.
    scrollToDay(screen);
});
VORLO_GALLERY_VIEW(analysis_timeline_video, [](Scene &s) {
    auto *screen = openAnalysis(s);
    // The day is chosen before the loop, because it decides which rows the timeline has; choosing
    // it afterwards would replace the rows just unfolded.
    screen->onDaySelected(QDate(2026, 12, 17), QDate(2026, 12, 17));
    for (int i = 0; i < screen->timeline()->count(); ++i)
        if (auto *item = qobject_cast<TimelineItemWithLine *>(screen->timeline()->ensureRow(i)))
            item->setExpanded(true);
    scrollToDay(screen);
});
VORLO_GALLERY_VIEW(analysis_calendar_two_weeks, [](Scene &s) {
    auto *screen = openAnalysis(s);
    // Changed before scrolling, as the calendar's height moves everything below it.
    screen->onFormatChanged(platform::CalendarFormat::TwoWeeks);
    scrollToDay(screen);
});
// Does not scroll, so the calendar itself stays in view at the top.
VORLO_GALLERY_VIEW(analysis_calendar_week, [](Scene &s) {
    auto *screen = openAnalysis(s);
    screen->onFormatChanged(platform::CalendarFormat::Week);
    ScreenFixture::settle();
});
VORLO_GALLERY_VIEW(analysis_search_results, [](Scene &s) {
    search(openAnalysis(s), s.language() == QLatin1String("zh") ? QStringLiteral("阅读") : QStringLiteral("read"));
});
// The English query is in capitals, so the picture also depends on how the search treats case; the
// Chinese one has no case to vary.
VORLO_GALLERY_VIEW(analysis_search_note, [](Scene &s) {
    search(openAnalysis(s), s.language() == QLatin1String("zh") ? QStringLiteral("轻松") : QStringLiteral("LIGHTER"));
});
// Setting an empty text on an empty field emits no textChanged, so this shows the search as it
// opens, before any query.
VORLO_GALLERY_VIEW(analysis_search_start, [](Scene &s) { search(openAnalysis(s), QString()); });
// One query serves both languages, since it only has to match nothing.
VORLO_GALLERY_VIEW(analysis_search_none, [](Scene &s) { search(openAnalysis(s), QStringLiteral("zzz")); });
VORLO_GALLERY_VIEW_SIZES(analysis_list_sheet, (QList<QSize>{{844, 390}}),
                         [](Scene &s) { openAnalysis(s)->completedCard()->click(); });
VORLO_GALLERY_VIEW(analysis_list_sheet_empty, [](Scene &s) { openAnalysis(s, false)->abandonedCard()->click(); });
// The dialog gets its own copy of the record, looked up by id, and is shown over a settled
// analysis screen that serves as its background.
VORLO_GALLERY_VIEW_SIZES(task_detail_dialog_photo, (QList<QSize>{{844, 390}}), [](Scene &s) {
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
    // The path is an optional read without a check, so the "report" record must keep its photo.
    PhotoViewerPage::show(s.navigator(), new PhotoViewerPage(s.container(), *t.journalImagePath(), false));
});
VORLO_GALLERY_VIEW(daily_summary, [](Scene &s) { summary(s, QDate(2026, 12, 17), true); });
VORLO_GALLERY_VIEW(daily_summary_today, [](Scene &s) { summary(s, QDate(2026, 12, 18), false); });
VORLO_GALLERY_VIEW(daily_summary_no_tasks, [](Scene &s) { summary(s, QDate(2026, 12, 10), false); });
VORLO_GALLERY_VIEW(daily_summary_loading, [](Scene &s) {
    // Set before the screen exists, so that a request made while it opens is already held.
    s.ai()->holdSummaries = true;
    summary(s, QDate(2026, 12, 16), false);
});
VORLO_GALLERY_VIEW(daily_summary_error, [](Scene &s) {
    s.ai()->holdSummaries = true;
    summary(s, QDate(2026, 12, 16), false);
    // The request has to be waiting before it can be failed: hold it, open the page, settle, and
    // only then send the error.
    ScreenFixture::settle();
    s.ai()->failSummary(QStringLiteral("AI failed to generate summary"));
});

// The day's venting record unfolded, its recording playing.
VORLO_GALLERY_VIEW(analysis_timeline_playing, [](Scene &s) {
    auto *screen = openAnalysis(s);
    // Looks through all rows for venting records and does not rely on a position in the day.
    for (int i = 0; i < screen->timeline()->count(); ++i)
        if (auto *item = qobject_cast<TimelineItemWithLine *>(screen->timeline()->ensureRow(i)))
            if (item->task().isVenting()) {
                item->setExpanded(true);
                // The row is given time to unfold before its player is asked for; a row without
                // one is left as it is.
                ScreenFixture::settle();
                if (auto *player = item->audioPlayer()) {
                    player->playButton()->click();
                    // Moves the scripted player to a fixed position after play is pressed, so the
                    // progress shown is the same in every run. The cast skips a player that is not
                    // the scripted one.
                    if (auto *fake = dynamic_cast<testing::FakeFilePlayer *>(player->player()))
                        fake->advanceTo(1100);
                }
            }
    scrollToDay(screen);
});
// Abandoned records in the list sheet: red marks, struck-through titles.
VORLO_GALLERY_VIEW(analysis_list_sheet_abandoned, [](Scene &s) {
    // Repeats the steps of openAnalysis(), which can only load the fixture's records, with the
    // longer list. "plan_garden" and "inbox" are the abandoned ones it adds.
    quietPlayers();
    s.setTasks(moreRecords(s));
    auto *screen = new AnalysisScreen(s.container());
    s.setRoot(screen);
    ScreenFixture::settle();
    screen->abandonedCard()->click();
});
// One result of each status: done, abandoned, still planned.
VORLO_GALLERY_VIEW(analysis_search_statuses, [](Scene &s) {
    quietPlayers();
    s.setTasks(moreRecords(s));
    auto *screen = new AnalysisScreen(s.container());
    s.setRoot(screen);
    ScreenFixture::settle();
    // Brings up "plan_week", "plan_garden" and "plan_budget", one for each status.
    search(screen, s.language() == QLatin1String("zh") ? QStringLiteral("计划") : QStringLiteral("plan"));
});
// The quick focus and decision tags, and notes cut at their 80th code unit (emphasised only
// where the match falls inside the cut).
VORLO_GALLERY_VIEW(analysis_search_footers, [](Scene &s) {
    quietPlayers();
    s.setTasks(moreRecords(s));
    auto *screen = new AnalysisScreen(s.container());
    s.setRoot(screen);
    ScreenFixture::settle();
    // Matches four of the added records: the quick focus and the decision by title, the review and
    // the rehearsal by note.
    search(screen, s.language() == QLatin1String("zh") ? QStringLiteral("幻灯片") : QStringLiteral("slides"));
});
// Seven titles on one day: five slices and the grey "Others".
VORLO_GALLERY_VIEW(daily_summary_others, [](Scene &s) {
    using namespace std::chrono_literals;
    quietPlayers();
    const bool zh = s.language() == QLatin1String("zh");
    const QDate day(2026, 12, 15);
    // Eight entries, longest first, 192 minutes in all, which the summary's "eight things" and
    // "over three hours" rely on. The last three, 12, 10 and 5 minutes, make up 27 together.
    const QList<std::pair<QString, Duration>> work = {{zh ? QStringLiteral("写报告") : QStringLiteral("Report"), 50min},
                                                      {zh ? QStringLiteral("阅读") : QStringLiteral("Reading"), 40min},
                                                      {zh ? QStringLiteral("晨跑") : QStringLiteral("Run"), 30min},
                                                      {zh ? QStringLiteral("邮件") : QStringLiteral("Email"), 25min},
                                                      {zh ? QStringLiteral("练琴") : QStringLiteral("Piano"), 20min},
                                                      {zh ? QStringLiteral("整理") : QStringLiteral("Tidy"), 12min},
                                                      {zh ? QStringLiteral("冥想") : QStringLiteral("Meditate"), 10min},
                                                      {zh ? QStringLiteral("记账") : QStringLiteral("Budget"), 5min}};
    QList<Task> list = records(s);
    int hour = 7;
    for (const auto &[title, minutes] : work) {
        // One start per hour from 7:00 to 14:00, so entries of up to 50 minutes never overlap. The
        // increment happens here, so the id below uses the next hour: the 7:00 entry is "day_8",
        // the 14:00 one "day_15".
        const QDateTime start(day, QTime(hour++, 0));
        // The end is the start plus the raw count taken as milliseconds, so Duration must tick in
        // milliseconds: 50 minutes is 3,000,000, and the first entry ends at 7:50.
        list << Task(
            QStringLiteral("day_%1").arg(hour), title, minutes, start, {},
            {.isCompleted = true, .completedAt = start.addMSecs(qint64(minutes.count())), .actualDuration = minutes});
    }
    // Both the tasks and the stored summary go in before the screen is built, as in summary(),
    // which cannot be used here because it loads only the fixture's records.
    s.setTasks(list);
    s.container()
        .notifier(dailySummaryProvider)
        ->addSummary(DailySummary(QDateTime(day, QTime(0, 0)),
                                  zh ? QStringLiteral("这一天你完成了八件事，专注了三个多小时。")
                                     : QStringLiteral("You finished eight things that day and focused for over three "
                                                      "hours."),
                                  zh ? QStringLiteral("做得很好！") : QStringLiteral("Well done!"),
                                  zh ? QStringLiteral("把零碎的小事合并到一个时段。")
                                     : QStringLiteral("Group the small chores into one block.")));
    s.setRoot(new DailySummaryScreen(s.container(), day));
});
