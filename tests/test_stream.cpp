/*
 * A single empty test, so it checks only that platform/stream.h compiles.
 */
#include "platform/stream.h"
#include <QtTest>
class StreamTest : public QObject { Q_OBJECT private slots: void t() {} };
QTEST_MAIN(StreamTest)
#include "test_stream.moc"
