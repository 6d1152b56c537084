// The module loader: a module beside the binary loads once and hands out its object; a missing
// file, a library without the entry and a module of another interface revision each end in
// nullptr and a sentence, never a crash; a load started early is the one a later call gets.
#include "platform/kit/lazy_module.h"
#include "support/probe_module.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

using namespace vorlo;
using vorlo::testing::kProbeModuleAbi;
using vorlo::testing::ProbeModule;

class TestLazyModule : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("VORLO_MODULE_DIR"); }

    void loadsOnceAndAnswers()
    {
        platform::LazyModule module("probe", kProbeModuleAbi);
        QVERIFY(!module.isLoaded());
        auto *probe = module.api<ProbeModule>();
        QVERIFY2(probe, qPrintable(module.error()));
        QVERIFY(module.isLoaded());
        QCOMPARE(probe->answer(), 42);
        QCOMPARE(probe->greeting(QStringLiteral("you")), QStringLiteral("hello, you"));
        QCOMPARE(module.api<ProbeModule>(), probe);
        QVERIFY(module.error().isEmpty());
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("abi");
        QTest::addColumn<bool>("copyProbeAs");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("no such file") << "absent" << kProbeModuleAbi << false << "cannot load";
        QTest::newRow("no entry in the library")
            << "other" << kProbeModuleAbi << true << "has no entry vorlo_other_module";
        QTest::newRow("another revision") << "probe" << kProbeModuleAbi + 1 << false << "another revision";
    }

    void refuses()
    {
        QFETCH(QString, name);
        QFETCH(int, abi);
        QFETCH(bool, copyProbeAs);
        QFETCH(QString, errorPart);
        QTemporaryDir dir;
        if (copyProbeAs) {
            const QString probe = QDir(platform::moduleDirectory()).filePath(QStringLiteral("libvorlo_probe.so"));
            QVERIFY(QFile::copy(probe, dir.filePath(QStringLiteral("libvorlo_%1.so").arg(name))));
            qputenv("VORLO_MODULE_DIR", QFile::encodeName(dir.path()));
        }
        platform::LazyModule module(name.toStdString(), abi);
        QVERIFY(!module.entry());
        QVERIFY(!module.isLoaded());
        QVERIFY2(module.error().contains(errorPart), qPrintable(module.error()));
        QVERIFY(!module.entry()); // asked again: the same answer, no second try
    }

    void preloadIsTheLoadLaterCallsGet()
    {
        platform::LazyModule module("probe", kProbeModuleAbi);
        module.preload();
        module.preload(); // a second start changes nothing
        std::vector<void *> seen(8);
        std::vector<std::thread> askers;
        askers.reserve(seen.size());
        for (void *&slot : seen)
            askers.emplace_back([&module, &slot] { slot = module.entry(); });
        void *mine = module.entry();
        for (auto &t : askers)
            t.join();
        QVERIFY(mine);
        for (void *p : seen)
            QCOMPARE(p, mine);
        QCOMPARE(module.api<ProbeModule>()->answer(), 42);
    }
};

QTEST_GUILESS_MAIN(TestLazyModule)
#include "test_lazy_module.moc"
