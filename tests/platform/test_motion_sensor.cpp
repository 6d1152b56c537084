// The motion sensor through its module: without the module a start fails with one debug line
// saying why and the listener hears that it stopped; with it, the sensor starts as QtSensors lets
// it on this machine. Either way shake() reaches the listener (the desktop's stand-in for shaking
// the phone), and nothing comes once it is gone.
#include "platform/base/debug_log.h"
#include "platform/kit/lazy_module.h"
#include "platform/kit/motion_module.h"
#include "platform/kit/motion_sensor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo::platform;

class TestMotionSensor : public QObject {
    Q_OBJECT

private slots:
    void startsThroughTheModule_data()
    {
        QTest::addColumn<bool>("moduleThere");
        QTest::newRow("module there") << true;
        QTest::newRow("module missing") << false;
    }
    void startsThroughTheModule()
    {
        QFETCH(bool, moduleThere);
        QTemporaryDir empty;
        if (!moduleThere)
            qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty.path()));
        LazyModule module("motion", kMotionModuleAbi);
        DebugLogCapture log;
        QStringList stops;
        QList<double> readings;
        {
            AccelerometerMotionSensor sensor(module);
            StreamSubscription listening = sensor.listen(
                200, [&readings](const Acceleration &a) { readings.append(a.x); },
                [&stops](const QString &why) { stops.append(why); });
            qunsetenv("VORLO_MODULE_DIR");
            QCOMPARE(module.isLoaded(), moduleThere);
            if (moduleThere) {
                QVERIFY2(!log.contains(QStringLiteral("cannot load")), qPrintable(log.lines().join(u'\n')));
            } else {
                QCOMPARE(stops, QStringList{QStringLiteral("unavailable")});
                QCOMPARE(log.lines().filter(QStringLiteral("Motion sensor unavailable: cannot load")).size(), 1);
                QVERIFY(log.contains(QStringLiteral("libvorlo_motion.so")));
            }

            readings.clear();
            sensor.shake();
            QVERIFY(readings.contains(MotionSensor::kShakeAcceleration));
            listening.cancel();
            QCOMPARE(sensor.listenerCount(), 0);
        }
        readings.clear();
        QTest::qWait(50); // nothing arrives for a sensor that is gone
        QVERIFY(readings.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMotionSensor)
#include "test_motion_sensor.moc"
