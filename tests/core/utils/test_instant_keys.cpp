// Instants of stored starts as the task list sorts them, in a zone with daylight saving
// (Europe/Berlin): every key is the instant QDateTime itself gives, on ordinary days and on
// the days the clocks change, in the hour that repeats and for starts given in UTC.

#include "app/core/utils/instant_keys.h"

#include <QTimeZone>
#include <QtTest>

#include <ctime>

using namespace vorlo;

class TestInstantKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin")); }

    void keysAreTheInstants_data()
    {
        QTest::addColumn<QDateTime>("at");
        auto local = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, 7, 250), Qt::LocalTime);
        };
        QTest::newRow("winter day") << local(2026, 1, 15, 9, 30);
        QTest::newRow("summer day") << local(2026, 7, 15, 23, 59);
        QTest::newRow("midnight") << local(2026, 7, 16, 0, 0);
        QTest::newRow("spring switch, before") << local(2026, 3, 29, 1, 30);
        QTest::newRow("spring switch, after") << local(2026, 3, 29, 3, 30);
        QTest::newRow("autumn switch, before") << local(2026, 10, 25, 1, 30);
        QTest::newRow("autumn switch, repeated hour") << local(2026, 10, 25, 2, 30);
        QTest::newRow("autumn switch, after") << local(2026, 10, 25, 4, 0);
        QTest::newRow("given in UTC") << QDateTime(QDate(2026, 7, 15), QTime(20, 0), Qt::UTC);
        QTest::newRow("given with an offset")
            << QDateTime(QDate(2026, 7, 15), QTime(20, 0), Qt::OffsetFromUTC, -5 * 3600);
    }
    void keysAreTheInstants()
    {
        QFETCH(QDateTime, at);
        InstantKeys keys;
        QCOMPARE(keys.msOf(at), at.toMSecsSinceEpoch());
        // The day's offset is remembered: a second start on that day reads it back.
        const QDateTime later = at.addSecs(60);
        QCOMPARE(keys.msOf(later), later.toMSecsSinceEpoch());
        QCOMPARE(keys.msOf(at), at.toMSecsSinceEpoch());
    }
};

int main(int argc, char **argv)
{
    // The zone must be in place before Qt reads it.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TestInstantKeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instant_keys.moc"
