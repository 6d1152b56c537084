/*
 * Drives the wheel pickers with simulated drags, wheel notches and key presses, then checks the
 * value they come to rest on and the signals they send. The single-column wheel comes first; the
 * duration and date-and-time wheels are then worked through the columns they expose, so a test
 * turns one column and reads the combined value back. Signal spies are created after the starting
 * value is set, which keeps the setup out of their counts. Table-driven tests pair a _data slot
 * that adds rows with a slot of the same base name that fetches them.
 */
#include "platform/base/clock.h"
#include "platform/kit/navigator.h"
#include "platform/kit/wheel_picker.h"
#include "support/gestures.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vorlo::platform;
using namespace vorlo::testing;
using std::chrono::minutes;
using std::chrono::seconds;

namespace {
// Item i carries the number i as its text, counted from 0, so numbers(20) ends at index 19.
QStringList numbers(int n)
{
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QString::number(i);
    return l;
}

// The strings carry no zone, so Qt reads them as local time.
QDateTime at(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// Turns a column by whole items with a mouse drag (up = later items).
void turn(ItemWheelPicker *c, int items)
{
    const QPoint mid = c->rect().center();
    // The distance is the item count times the column's own extent: at 40 px, 2 items are 80 px up
    // and -5 items are 200 px down. The end point may lie outside the column.
    drag(c, mid, mid - QPoint(0, items * c->itemExtent()));
}
} // namespace

class WheelPickerTest : public QObject {
    Q_OBJECT

private slots:
    // With animations off a wheel has reached its final item when the gesture returns, so the
    // tests compare at once without waiting.
    void initTestCase() { Navigator::setAnimationsEnabled(false); }

    // A drag comes to rest on the item nearest to where it was let go.
    void dragSnaps_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("expected");
        // At 40 px per item, -dy / 40 is added to the start: -50 gives 1.25 and rests on 1, -70
        // gives 1.75 and rests on 2, and 30 from item 5 gives 4.25 and rests on 4.
        QTest::newRow("a quarter item back") << 0 << -10 << 0;
        QTest::newRow("one and a quarter") << 0 << -50 << 1;
        QTest::newRow("one and three quarters") << 0 << -70 << 2;
        QTest::newRow("down by three quarters") << 5 << 30 << 4;
        // These two overshoot the ends: 2 - 10 = -8 stops at 0, and 5 + 100 = 105 stops at 19, the
        // last of the 20 items.
        QTest::newRow("past the first item") << 2 << 400 << 0;
        QTest::newRow("past the last item") << 5 << -4000 << 19;
    }
    void dragSnaps()
    {
        QFETCH(int, start);
        QFETCH(int, dy);
        QFETCH(int, expected);
        ItemWheelPicker w;
        w.resize(120, 200);
        w.setItemExtent(40);
        w.setItemTexts(numbers(20));
        w.setCurrentIndex(start);
        QSignalSpy settled(&w, &ItemWheelPicker::settled);
        const QPoint mid = w.rect().center();
        drag(&w, mid, mid + QPoint(0, dy));
        QCOMPARE(w.currentIndex(), expected);
        QCOMPARE(w.position(), double(expected)); // at rest exactly on the item
        // One gesture settles once, even when it ends on the item it started from, as in the first
        // row.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(settled.first().first().toInt(), expected);
    }

    // Items pass the centre line during a drag, each reported once, before it settles.
    void changesReportedWhileDragging()
    {
        ItemWheelPicker w;
        w.resize(120, 200);
        w.setItemExtent(40);
        w.setItemTexts(numbers(10));
        QSignalSpy changed(&w, &ItemWheelPicker::currentIndexChanged);
        const QPoint mid = w.rect().center();
        // 120 px up is three items of 40 px. The button stays down until release() below, so the
        // signals are read in mid-drag.
        drag(&w, mid, mid - QPoint(0, 120), 12, true);
        QList<int> seen;
        for (const auto &args : changed)
            seen << args.first().toInt();
        // Comparing the whole list catches a skipped item, a repeated one and a wrong order.
        QCOMPARE(seen, (QList<int>{1, 2, 3}));
        release(&w, mid - QPoint(0, 120));
        QCOMPARE(w.currentIndex(), 3);
    }

    void wheelAndKeys_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("expected");
        // Each row starts from item 5 of 12. A negative notch count turns towards later items, so
        // -2 ends on 7.
        QTest::newRow("wheel down two notches") << "wheel-2" << 7;
        QTest::newRow("wheel up one notch") << "wheel+1" << 4;
        QTest::newRow("key down") << "down" << 6;
        QTest::newRow("key up") << "up" << 4;
        // A page is five items here: 5 + 5 = 10 stays short of the last index, 11, which tells
        // Page Down apart from End.
        QTest::newRow("page down") << "pagedown" << 10;
        QTest::newRow("page up") << "pageup" << 0;
        QTest::newRow("home") << "home" << 0;
        QTest::newRow("end") << "end" << 11;
    }
    void wheelAndKeys()
    {
        QFETCH(QString, input);
        QFETCH(int, expected);
        ItemWheelPicker w;
        w.resize(120, 200);
        w.setItemTexts(numbers(12));
        w.setCurrentIndex(5);
        if (input == QLatin1String("wheel-2"))
            wheel(&w, -2);
        else if (input == QLatin1String("wheel+1"))
            wheel(&w, 1);
        else {
            // at() throws for an input name that has no key here, instead of pressing some other
            // key.
            const std::map<QString, Qt::Key> keys{{"down", Qt::Key_Down},         {"up", Qt::Key_Up},
                                                  {"pagedown", Qt::Key_PageDown}, {"pageup", Qt::Key_PageUp},
                                                  {"home", Qt::Key_Home},         {"end", Qt::Key_End}};
            QTest::keyClick(&w, keys.at(input));
        }
        QCOMPARE(w.currentIndex(), expected);
    }

    // Disabled items (before the first enabled one) are passed over on every way in.
    void disabledItemsAreNeverChosen()
    {
        ItemWheelPicker w;
        w.resize(120, 200);
        w.setItemExtent(40);
        w.setItemTexts(numbers(10));
        w.setCurrentIndex(6);
        // The current item 6 lies above the new bound of 4, so setting the bound leaves the choice
        // alone.
        w.setFirstEnabledIndex(4);
        QCOMPARE(w.currentIndex(), 6);
        // 6 - 5 = 1 is disabled, so the wheel rests on 4, the nearest enabled item.
        turn(&w, -5);
        QCOMPARE(w.currentIndex(), 4);
        QTest::keyClick(&w, Qt::Key_Home);
        QCOMPARE(w.currentIndex(), 4);
        // An index set from code is held to the bound as well: asking for 0 gives 4.
        w.setCurrentIndex(0);
        QCOMPARE(w.currentIndex(), 4);
        // Raising the bound over the current item moves the wheel on.
        QSignalSpy settled(&w, &ItemWheelPicker::settled);
        w.setFirstEnabledIndex(7);
        QCOMPARE(w.currentIndex(), 7);
        QCOMPARE(settled.count(), 1);
    }

    // Values beyond the wheel's range are clamped; minutes are cut down to the interval.
    void durationBounds_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("given");
        QTest::addColumn<qint64>("shown");
        QTest::newRow("negative") << 1 << qint64(-300) << qint64(0);
        QTest::newRow("zero") << 1 << qint64(0) << qint64(0);
        // The wheel shows whole minutes, so 90 s is cut to 60 s.
        QTest::newRow("90 seconds") << 1 << qint64(90) << qint64(60);
        QTest::newRow("1 h 25 min") << 1 << qint64(5100) << qint64(5100);
        QTest::newRow("23 h 59 min") << 1 << qint64(86340) << qint64(86340);
        // The top value is the last step of the day: 23 h 59 min (86340 s) in single minutes, but
        // 23 h 55 min in fives.
        QTest::newRow("25 hours") << 1 << qint64(90000) << qint64(86340);
        QTest::newRow("47 min in fives") << 5 << qint64(2820) << qint64(2700);
        QTest::newRow("25 hours in fives") << 5 << qint64(90000) << qint64(23 * 3600 + 55 * 60);
    }
    void durationBounds()
    {
        QFETCH(int, interval);
        QFETCH(qint64, given);
        QFETCH(qint64, shown);
        DurationWheelPicker w(nullptr, interval);
        w.setDuration(seconds(given));
        QCOMPARE(w.duration().count(), shown);
    }

    void durationFollowsTheColumns()
    {
        DurationWheelPicker w;
        w.resize(240, 150);
        w.setDuration(minutes(30));
        QSignalSpy changed(&w, &DurationWheelPicker::durationChanged);
        // From 0 h 30 min, one hour down gives 1 h 30 min and End puts the minutes on 59, so 7140
        // s in all. Each of the two key presses accounts for one change.
        QTest::keyClick(w.hoursColumn(), Qt::Key_Down);
        QTest::keyClick(w.minutesColumn(), Qt::Key_End);
        QCOMPARE(w.duration(), seconds(3600 + 59 * 60));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().value<seconds>(), seconds(3600 + 59 * 60));
        // Down to 0 h 0 min is a value the wheel reports; callers decide whether to keep it.
        QTest::keyClick(w.hoursColumn(), Qt::Key_Home);
        QTest::keyClick(w.minutesColumn(), Qt::Key_Home);
        QCOMPARE(w.duration(), seconds(0));
    }

    // The date-and-time wheel below its lower bound turns back to the bound.
    void lowerBoundClamps_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("expected");
        // The start is 10:15:37 and the bound 10:00:37. Twenty minutes back passes the bound. A
        // turned wheel gives whole minutes, and 10:00:00 lies before 10:00:37, so the first choice
        // left is 10:01:00.
        QTest::newRow("minutes below the bound") << "minute" << -20 << "2026-12-18T10:01:00";
        // The hour from 9:00 lies wholly before the bound, so the wheel returns to 10 and the
        // minutes stay at 15.
        QTest::newRow("hours below the bound") << "hour" << -1 << "2026-12-18T10:15:00";
        QTest::newRow("minutes later") << "minute" << 5 << "2026-12-18T10:20:00";
        QTest::newRow("next day, earlier hour") << "day" << 1 << "2026-12-19T10:15:00";
    }
    void lowerBoundClamps()
    {
        QFETCH(QString, column);
        QFETCH(int, items);
        QFETCH(QString, expected);
        TimeWheelPicker w(TimeWheelPicker::Mode::DateAndTime);
        w.resize(360, 200);
        const QDateTime built = at("2026-12-18T10:00:37");
        w.setMinimumDateTime(built);
        w.setDateTime(built.addSecs(900));
        QCOMPARE(w.dateTime(), at("2026-12-18T10:15:37")); // untouched: as given
        QSignalSpy changed(&w, &TimeWheelPicker::dateTimeChanged);
        // A name other than "minute" or "hour" picks the date column.
        ItemWheelPicker *c = column == "minute" ? w.minuteColumn() : column == "hour" ? w.hourColumn() : w.dateColumn();
        turn(c, items);
        QCOMPARE(w.dateTime(), at(expected));
        QVERIFY(!changed.isEmpty());
        // The number of changes per turn is left open; what counts is that the last one carries
        // the final value.
        QCOMPARE(changed.last().first().toDateTime(), at(expected));
        QVERIFY(w.dateTime() >= built);
        // The wheels show what is chosen.
        QCOMPARE(w.hourColumn()->currentIndex(), w.dateTime().time().hour());
        QCOMPARE(w.minuteColumn()->currentIndex(), w.dateTime().time().minute());
    }

    // On the bound's day the earlier hours are closed; on a later day every hour is open.
    void boundFollowsTheDay()
    {
        TimeWheelPicker w(TimeWheelPicker::Mode::DateAndTime);
        w.resize(360, 200);
        w.setMinimumDateTime(at("2026-12-18T23:50:00"));
        w.setDateTime(at("2026-12-19T00:05:00"));
        QCOMPARE(w.dateColumn()->currentIndex(), 1); // the bound's day comes first
        QCOMPARE(w.hourColumn()->firstEnabledIndex(), 0);
        // The 18th at 00:05 would be before the bound, so the time is raised to 23:50.
        turn(w.dateColumn(), -1);
        QCOMPARE(w.dateTime(), at("2026-12-18T23:50:00"));
        QCOMPARE(w.hourColumn()->firstEnabledIndex(), 23);
        QCOMPARE(w.minuteColumn()->firstEnabledIndex(), 50);
        // The raised time is kept on the later day; the earlier 00:05 does not come back.
        turn(w.dateColumn(), 2);
        QCOMPARE(w.dateTime(), at("2026-12-20T23:50:00"));
        QCOMPARE(w.hourColumn()->firstEnabledIndex(), 0);
        // 23 - 20 = 3, an hour that would be closed on the bound's day but is open on the 20th.
        turn(w.hourColumn(), -20);
        QCOMPARE(w.dateTime(), at("2026-12-20T03:50:00"));
    }

    void valueBelowTheBoundIsRaised()
    {
        TimeWheelPicker w(TimeWheelPicker::Mode::Time);
        w.setMinimumDateTime(at("2026-12-18T08:30:00"));
        w.setDateTime(at("2026-12-18T07:00:00"));
        QCOMPARE(w.dateTime(), at("2026-12-18T08:30:00"));
        w.setDateTime(at("2026-12-18T09:00:00"));
        w.resize(240, 150);
        // 9 - 2 = 7 is closed, so the hour stops at 8. As 08:00 is still before 08:30, the minutes
        // go up to 30 too.
        turn(w.hourColumn(), -2);
        QCOMPARE(w.dateTime(), at("2026-12-18T08:30:00"));
        w.setMinimumDateTime({}); // no bound: any time of the day
        // 8 - 8 = 0: the hour that was closed under the bound can now be reached, and the minutes
        // stay at 30.
        turn(w.hourColumn(), -8);
        QCOMPARE(w.dateTime(), at("2026-12-18T00:30:00"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(WheelPickerTest)
#include "test_wheel_picker.moc"
