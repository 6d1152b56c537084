// The home-screen widget: its entry from the suite (defaults for absent, mistyped and
// unreadable keys), the sample of placeholder and snapshot, the one-entry timeline with its
// 15-minute reload, the reload App requests, and what the two layouts draw.

#include "ios/VorloWidget/vorlo_home_widget.h"

#include "ios/VorloWidget/widget_style.h"
#include "platform/base/clock.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/home_widget.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace vorlo::widget;
using vorlo::platform::FakeClock;
using vorlo::platform::PreferencesStore;
using vorlo::platform::Timeline;
using vorlo::platform::TimelineHost;
using vorlo::platform::TimelineReloadPolicy;
using vorlo::platform::TimelineReloadWatcher;
using vorlo::platform::WidgetFamily;

namespace {

// The clock starts here in each test, so an entry's date can be compared exactly.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1734516000000);

// The darkest pixel's lightness in a region of the image drawn at scale 1.
int darkest(const QImage &img, const QRect &r)
{
    // Starts at the lightest value, so a region of pure white gives 255 and any ink lowers the
    // result. The callers' limits read accordingly: above 250 means nothing was drawn there, while
    // a low value means something was.
    int best = 255;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons. A rectangle at y 16 with height 14 covers rows 16 to 29.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            best = std::min(best, QColor(img.pixel(x, y)).lightness());
    return best;
}

// Renders at one pixel per unit, so layout coordinates can be used directly as pixel positions in
// the checks.
QImage draw(const VorloHomeEntry &e, WidgetFamily f)
{
    const QSizeF size = VorloHomeWidget::size(f);
    QImage img(size.toSize(), QImage::Format_ARGB32);
    // A new QImage has undefined contents. White gives the brightness checks a known background.
    img.fill(Qt::white);
    QPainter p(&img);
    VorloHomeWidgetEntryView(e, f).paint(p, QRectF(QPointF(0, 0), size), false);
    return img;
}

} // namespace

// The tests play the App's part by writing keys through suite(), then let a fresh provider read
// them. init() gives each case, data rows included, an empty group folder and a clock at kT0.
class HomeWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void declaration();
    void entryFromTheSuite();
    void defaults_data();
    void defaults();
    void placeholderAndSnapshotShowTheSample();
    void timelineHoldsOneEntryAndReloadsIn15Minutes();
    void appsReloadRequestReachesTheTimeline();
    void layouts();
    void countColours();
    void longTitleIsCutAfterTwoLines();
    void mediumDividerKeepsItsOwnMargin();
    void mediumDateStaysInItsColumn_data();
    void mediumDateStaysInItsColumn();

private:
    // Each call opens a new connection owned by the caller. Tests keep it in an inner block and
    // wait for the writes, so the values are stored and the connection is closed before the
    // provider reads.
    std::unique_ptr<PreferencesStore> suite()
    {
        return PreferencesStore::openGroup(QStringLiteral("group.com.vorlo.app"));
    }
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<FakeClock> clock_;
};

void HomeWidgetTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // Redirects the group folder to this test's directory, so keys written by one test cannot show
    // up in another.
    qputenv("VORLO_GROUP_DIR", dir_->path().toUtf8());
    clock_ = std::make_unique<FakeClock>(kT0);
}

void HomeWidgetTest::cleanup()
{
    clock_.reset();
    dir_.reset();
}

// The kind and the group id are shared names: reload requests are matched by the kind, and suite()
// opens the same group as the provider. Changing one on one side only would cut the widget off
// from its data or its reloads.
void HomeWidgetTest::declaration()
{
    QCOMPARE(VorloHomeWidget::kind(), QStringLiteral("VorloHomeWidget"));
    QCOMPARE(VorloHomeWidget::displayName(), QStringLiteral("Today's Tasks"));
    QCOMPARE(VorloHomeWidget::description(), QStringLiteral("See your pending tasks and what's up next."));
    QCOMPARE(VorloHomeWidget::supportedFamilies(),
             (std::vector<WidgetFamily>{WidgetFamily::SystemSmall, WidgetFamily::SystemMedium}));
    QCOMPARE(VorloHomeProvider().appGroupId, QStringLiteral("group.com.vorlo.app"));
}

void HomeWidgetTest::entryFromTheSuite()
{
    {
        // What App's home-widget service writes for a Chinese user.
        auto s = suite();
        s->setString(QStringLiteral("locale"), QStringLiteral("zh"));
        s->setString(QStringLiteral("label_pending"), QStringLiteral("待办"));
        s->setString(QStringLiteral("label_tasks"), QStringLiteral("任务"));
        s->setString(QStringLiteral("label_up_next"), QStringLiteral("下一个"));
        s->setString(QStringLiteral("label_no_tasks"), QStringLiteral("暂无任务"));
        s->setString(QStringLiteral("label_all_clear"), QStringLiteral("全部完成"));
        s->setInt(QStringLiteral("pending_count"), 2);
        s->setString(QStringLiteral("next_task_title"), QStringLiteral("写周报"));
        s->setString(QStringLiteral("next_task_time"), QStringLiteral("07:05"));
        s->waitForWrites();
    }
    const VorloHomeEntry e = VorloHomeProvider().readEntry();
    // The date comes from the clock, not from a key in the suite.
    QCOMPARE(e.date, kT0);
    QCOMPARE(e.pendingCount, qint64(2));
    QCOMPARE(e.nextTaskTitle, QStringLiteral("写周报"));
    QCOMPARE(e.nextTaskTime, QStringLiteral("07:05"));
    QCOMPARE(e.labelPending, QStringLiteral("待办"));
    QCOMPARE(e.labelTasks, QStringLiteral("任务"));
    QCOMPARE(e.labelUpNext, QStringLiteral("下一个"));
}

void HomeWidgetTest::defaults_data()
{
    QTest::addColumn<int>("setup"); // 0 empty suite, 1 unopenable suite, 2 mistyped keys
    QTest::newRow("nothing written yet") << 0;
    QTest::newRow("suite cannot be opened") << 1;
    QTest::newRow("keys of the wrong type") << 2;
}

// All three setups must end in the same entry, so the checks below are shared and don't look at
// the row.
void HomeWidgetTest::defaults()
{
    QFETCH(int, setup);
    if (setup == 1) {
        // Makes a directory where the database file belongs, so opening the suite fails.
        QVERIFY(QDir().mkpath(PreferencesStore::groupFolder(QStringLiteral("group.com.vorlo.app"))
                              + QStringLiteral("/preferences.sqlite")));
    } else if (setup == 2) {
        auto s = suite();
        // A number stored as text must not be parsed: the count is expected to be 0, not 3. The
        // other keys likewise hold a type that differs from the one the App writes.
        s->setString(QStringLiteral("pending_count"), QStringLiteral("3"));
        s->setInt(QStringLiteral("next_task_title"), 7);
        s->setBool(QStringLiteral("next_task_time"), true);
        s->setDouble(QStringLiteral("label_pending"), 1.5);
        s->setStringList(QStringLiteral("label_tasks"), {QStringLiteral("a")});
        s->setInt(QStringLiteral("label_up_next"), 1);
        s->waitForWrites();
    }
    const VorloHomeEntry e = VorloHomeProvider().readEntry();
    QCOMPARE(e.date, kT0);
    QCOMPARE(e.pendingCount, qint64(0));
    QCOMPARE(e.nextTaskTitle, QStringLiteral("No Tasks"));
    QCOMPARE(e.nextTaskTime, QString());
    QCOMPARE(e.labelPending, QStringLiteral("Pending"));
    QCOMPARE(e.labelTasks, QStringLiteral("Tasks"));
    QCOMPARE(e.labelUpNext, QStringLiteral("UP NEXT"));
    // The empty default time hides the time row, and the default count of 0 is drawn grey in the
    // small layout.
    QVERIFY(!MediumView(e).showsTimeRow());
    QVERIFY(SmallView(e).countIsGrey());
}

void HomeWidgetTest::placeholderAndSnapshotShowTheSample()
{
    {
        auto s = suite();
        // Real values are in the suite, so a sample that read them would show 9 and "Real task"
        // and fail the comparison.
        s->setInt(QStringLiteral("pending_count"), 9);
        s->setString(QStringLiteral("next_task_title"), QStringLiteral("Real task"));
        s->waitForWrites();
    }
    // The labels are left alone, so the sample must carry the entry type's own default labels.
    VorloHomeEntry expected;
    expected.date = kT0;
    expected.pendingCount = 3;
    expected.nextTaskTitle = QStringLiteral("Review Design");
    expected.nextTaskTime = QStringLiteral("14:00");
    QCOMPARE(VorloHomeProvider().placeholder(), expected);
    std::optional<VorloHomeEntry> snap;
    // The provider is a temporary and the result is checked on the next line, so the completion
    // has to run before getSnapshot() returns. An empty optional means it was not called.
    VorloHomeProvider().getSnapshot([&](const VorloHomeEntry &e) { snap = e; });
    QVERIFY(snap);
    QCOMPARE(*snap, expected);
}

void HomeWidgetTest::timelineHoldsOneEntryAndReloadsIn15Minutes()
{
    {
        auto s = suite();
        s->setInt(QStringLiteral("pending_count"), 4);
        s->waitForWrites();
    }
    // Moved off kT0 so that the reload is shown to count from the moment of the fetch: 37 + 900
    // gives 937 s.
    clock_->set(kT0.addSecs(37));
    std::optional<Timeline<VorloHomeEntry>> t;
    VorloHomeProvider().getTimeline([&](const Timeline<VorloHomeEntry> &tl) { t = tl; });
    QVERIFY(t);
    QCOMPARE(t->entries.size(), std::size_t(1));
    QCOMPARE(t->entries[0].pendingCount, qint64(4));
    QCOMPARE(t->entries[0].date, kT0.addSecs(37));
    QCOMPARE(t->policy.kind(), TimelineReloadPolicy::Kind::After);
    QCOMPARE(t->policy.date(), kT0.addSecs(37 + 15 * 60));

    // The widget program fetches again at that instant, not before.
    TimelineHost<VorloHomeEntry> host(VorloHomeWidget::kind(), std::make_shared<VorloHomeProvider>());
    // The host now holds the entry with 4 pending tasks, due again at 937 s. The tick at 936 s
    // must leave it alone.
    host.reload();
    QVERIFY(!host.tick(kT0.addSecs(37 + 15 * 60 - 1)));
    {
        // Writing the key does not change what the host shows; the new count appears only with the
        // next fetch.
        auto s = suite();
        s->setInt(QStringLiteral("pending_count"), 5);
        s->waitForWrites();
    }
    // The provider stamps its entry from the clock, so the clock has to move along with the tick.
    clock_->set(kT0.addSecs(37 + 15 * 60));
    QVERIFY(host.tick(clock_->now()));
    QCOMPARE(host.entryAt(clock_->now())->pendingCount, qint64(5));
}

void HomeWidgetTest::appsReloadRequestReachesTheTimeline()
{
    TimelineHost<VorloHomeEntry> host(VorloHomeWidget::kind(), std::make_shared<VorloHomeProvider>());
    TimelineReloadWatcher watcher(QStringLiteral("group.com.vorlo.app"), VorloHomeWidget::kind());
    // The lambda refers to the host. The watcher is declared after it and so destroyed first,
    // which means no signal can reach a host that is gone.
    QObject::connect(&watcher, &TimelineReloadWatcher::reloadRequested, [&] { host.reload(); });
    // The first fetch finds an empty suite, which gives the count of 0 that the later value is
    // told apart from.
    host.reload();
    QCOMPARE(host.entryAt(kT0)->pendingCount, qint64(0));
    {
        auto s = suite();
        s->setInt(QStringLiteral("pending_count"), 6);
        s->waitForWrites();
    }
    // App's bridge asks for the kind after writing its keys.
    QVERIFY(vorlo::platform::HomeWidgetBridge::reloadWidget(QStringLiteral("group.com.vorlo.app"),
                                                            QStringLiteral("VorloHomeWidget")));
    // Runs the event loop until the watcher has noticed the request and the host has reloaded.
    QTRY_COMPARE(host.entryAt(kT0)->pendingCount, qint64(6));
    // One fetch from the explicit reload and one from the request, so a single request must not
    // reload twice.
    QCOMPARE(host.fetchCount(), 2);
}

void HomeWidgetTest::layouts()
{
    VorloHomeEntry e;
    QVERIFY(VorloHomeWidgetEntryView(e, WidgetFamily::SystemSmall).showsSmall());
    QVERIFY(!VorloHomeWidgetEntryView(e, WidgetFamily::SystemMedium).showsSmall());
    e.nextTaskTime = QStringLiteral("--:--"); // App's "no task left today" still shows the row
    QVERIFY(MediumView(e).showsTimeRow());
    // Grey covers negative counts as well as 0; 1 is the first count in the normal colour.
    e.pendingCount = -1;
    QVERIFY(SmallView(e).countIsGrey());
    e.pendingCount = 1;
    QVERIFY(!SmallView(e).countIsGrey());
}

void HomeWidgetTest::countColours()
{
    // The count sits at the bottom left of both layouts, above the label.
    VorloHomeEntry zero;
    VorloHomeEntry three;
    three.pendingCount = 3;
    // Has to hold the count alone, because the label below would darken the region and hide the
    // difference in colour.
    const QRect smallCount(16, 80, 40, 50);
    QVERIFY(darkest(draw(zero, WidgetFamily::SystemSmall), smallCount) > 100); // grey 0
    QVERIFY(darkest(draw(three, WidgetFamily::SystemSmall), smallCount) < 40); // primary
    const QRect mediumCount(16, 90, 30, 45);
    // The same count of 0 is dark in the medium layout, so the grey rule belongs to the small one
    // only.
    QVERIFY(darkest(draw(zero, WidgetFamily::SystemMedium), mediumCount) < 40); // no grey at 0
}

void HomeWidgetTest::longTitleIsCutAfterTwoLines()
{
    VorloHomeEntry e;
    e.nextTaskTitle = QStringLiteral(
        "Prepare the slides, rehearse the talk, print the handouts and book the meeting room for Friday");
    const QStringList lines = MediumView(e).titleLines(200);
    QCOMPARE(lines.size(), 2);
    // U+2026 is the ellipsis, which marks that the rest of the title was cut.
    QVERIFY(lines[1].endsWith(QChar(0x2026)));
    // Each line is measured in the font the limit applies to, with half a unit allowed for
    // fractional text widths. The line with the ellipsis must fit too.
    for (const auto &l : lines)
        QVERIFY(style::textWidth(l, style::font(style::TextStyle::Headline)) <= 200.5);
    e.nextTaskTitle = QStringLiteral("Short");
    QCOMPARE(MediumView(e).titleLines(200), QStringList{QStringLiteral("Short")});
}

void HomeWidgetTest::mediumDividerKeepsItsOwnMargin()
{
    // The divider sits between the columns (x 96..112 at scale 1) and keeps the standard
    // margin above and below inside the row, which is itself inset by that margin.
    const QImage img = draw(VorloHomeEntry(), WidgetFamily::SystemMedium);
    // Columns 98 to 109 lie inside the gap between the columns, so text on either side cannot
    // reach the sample.
    QVERIFY(darkest(img, QRect(98, 16, 12, 14)) > 250);  // top margin of the divider
    QVERIFY(darkest(img, QRect(98, 140, 12, 14)) > 250); // bottom margin
    // The limit is close to white because the divider is a light line; it only has to differ from
    // the background.
    QVERIFY(darkest(img, QRect(98, 40, 12, 90)) < 245);  // the divider itself
}

void HomeWidgetTest::mediumDateStaysInItsColumn_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("lines");
    // English wraps between its words; Chinese is one word and stays on its line.
    QTest::newRow("en") << QLocale(QLocale::English, QLocale::UnitedStates) << 2;
    QTest::newRow("zh") << QLocale(QLocale::Chinese, QLocale::China) << 1;
}

void HomeWidgetTest::mediumDateStaysInItsColumn()
{
    QFETCH(QLocale, locale);
    QFETCH(int, lines);
    // A default-constructed QLocale is a copy of the current default, kept so it can be put back.
    const QLocale before;
    QLocale::setDefault(locale);
    VorloHomeEntry e;
    // Set on the entry directly, so the clock plays no part in this test.
    e.date = QDateTime(QDate(2026, 12, 18), QTime(10, 0)); // the longest month name, two-digit day
    const MediumView view(e);
    const auto layout = view.dateLayout(MediumView::kLeftColumnWidth);
    const QString text = view.dateText();
    const QImage img = draw(e, WidgetFamily::SystemMedium);
    // The default locale is shared by the whole process. It is restored after the last step that
    // formats the date and before the first check, because a failing QCOMPARE returns from the
    // function at once and would leave the locale changed for later tests.
    QLocale::setDefault(before);

    QCOMPARE(layout.lines.size(), lines);
    // Spaces are ignored because wrapping drops the one at the break. All other characters must
    // survive in order, so a shortened date would fail.
    QCOMPARE(layout.lines.join(QString()).remove(u' '), QString(text).remove(u' '));
    // The column is x 16..96 at scale 1; the date starts at its top (y 16).
    const int dateBottom = 16 + int(std::ceil(lines * style::lineHeight(layout.font)));
    QVERIFY(darkest(img, QRect(16, 16, 80, dateBottom - 16)) < 200);             // the date is drawn
    QVERIFY(darkest(img, QRect(97, 16, 6, 60)) > 250);                           // nothing past the column
    // The height shrinks as the date grows, so the sample always ends at row 90: with a bottom of
    // 57 it runs from 58 over 33 rows.
    QVERIFY(darkest(img, QRect(16, dateBottom + 1, 80, 90 - dateBottom)) > 250); // nor below its lines
}

// Unlike a GUI-less main, this one creates the GUI application that Qt needs for fonts and for
// drawing text into an image.
QTEST_MAIN(HomeWidgetTest)
#include "test_home_widget.moc"
