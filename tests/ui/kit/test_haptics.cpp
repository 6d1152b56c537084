// HapticHelper: what each feedback plays at the intensity boundaries, read through the real
// vibration intensity holder at every call, over the recording haptics layer.

#include "app/data/providers/settings_providers.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/haptic_helper.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/haptics.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using platform::HapticFeedback;
using platform::ProviderContainer;

namespace {

using Operation = void (HapticHelper::*)() const;

// Turns the operation column of a data row into the member function to call, because the rows
// carry plain strings. The last return also catches every name not matched above, so an operation
// added to the table needs its own branch here, or its rows would run success instead.
Operation operationNamed(const QString &name)
{
    if (name == QLatin1String("selectionClick"))
        return &HapticHelper::selectionClick;
    if (name == QLatin1String("lightImpact"))
        return &HapticHelper::lightImpact;
    if (name == QLatin1String("mediumImpact"))
        return &HapticHelper::mediumImpact;
    if (name == QLatin1String("heavyImpact"))
        return &HapticHelper::heavyImpact;
    return &HapticHelper::success;
}

// Comparing lists of names checks the order and the number of feedbacks as well as their kind, and
// a failed QCOMPARE prints readable words.
QStringList names(const QList<HapticFeedback> &played)
{
    QStringList out;
    for (HapticFeedback f : played)
        out << platform::hapticFeedbackName(f);
    return out;
}

// A StorageService over a store in a temporary folder, so the intensity holder is the real one.
struct Fixture {
    // Declared before storage, so it is destroyed after it: the folder is still there when the
    // fixture lets go of the store.
    QTemporaryDir dir;
    std::shared_ptr<StorageService> storage;
    Fixture()
    {
        storage = std::make_shared<StorageService>(std::shared_ptr<platform::PreferencesStore>(
            platform::PreferencesStore::open(dir.filePath(QStringLiteral("p.sqlite")))));
        QFuture<void> ready = storage->init();
        // qWaitFor keeps the event loop running while init() works. A QVERIFY here would only
        // leave the constructor and let the test go on with a half-built fixture, so a time-out
        // ends the program.
        if (!QTest::qWaitFor([&] { return ready.isFinished(); }))
            qFatal("StorageService::init did not finish");
    }
    // Runs before any member is destroyed, so pending writes finish while the database folder
    // still exists.
    ~Fixture() { storage->store()->waitForWrites(); }
    ProviderContainer container() { return ProviderContainer({storageServiceProvider.overrideWithValue(storage)}); }
};

} // namespace

class TestHaptics : public QObject {
    Q_OBJECT

private slots:
    void intensityPicksTheFeedback_data()
    {
        QTest::addColumn<double>("intensity");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("played"); // empty: nothing

        // The intensities sit on both sides of each step. mediumImpact, for example, plays
        // selectionClick at 0.39, lightImpact from 0.4 and mediumImpact from 0.7. success matches
        // heavyImpact up to 0.69, but stays at mediumImpact when heavyImpact reaches its full
        // strength at 0.7.
        struct Row {
            double intensity;
            const char *selection, *light, *medium, *heavy, *success;
        };
        // One line per intensity: what selectionClick, lightImpact, mediumImpact, heavyImpact
        // and success play.
        const Row rows[] = {
            {-0.5, "", "", "", "", ""},
            {0.0, "", "", "", "", ""},
            {0.01, "selectionClick", "selectionClick", "selectionClick", "lightImpact", "lightImpact"},
            {0.39, "selectionClick", "selectionClick", "selectionClick", "lightImpact", "lightImpact"},
            {0.4, "selectionClick", "lightImpact", "lightImpact", "mediumImpact", "mediumImpact"},
            {0.69, "selectionClick", "lightImpact", "lightImpact", "mediumImpact", "mediumImpact"},
            {0.7, "selectionClick", "lightImpact", "mediumImpact", "heavyImpact", "mediumImpact"},
            {1.0, "selectionClick", "lightImpact", "mediumImpact", "heavyImpact", "mediumImpact"},
        };
        // Eight intensities times five operations give 40 data rows, named like "heavyImpact at
        // 0.39". The first string of each cell must be a name that operationNamed knows.
        for (const Row &r : rows) {
            const std::pair<const char *, const char *> cells[] = {{"selectionClick", r.selection},
                                                                   {"lightImpact", r.light},
                                                                   {"mediumImpact", r.medium},
                                                                   {"heavyImpact", r.heavy},
                                                                   {"success", r.success}};
            for (const auto &[op, played] : cells)
                QTest::addRow("%s at %g", op, r.intensity)
                    << r.intensity << QString::fromLatin1(op) << QString::fromLatin1(played);
        }
    }

    void intensityPicksTheFeedback()
    {
        QFETCH(double, intensity);
        QFETCH(QString, operation);
        QFETCH(QString, played);

        Fixture f;
        ProviderContainer container = f.container();
        container.notifier(vibrationIntensityProvider)->setIntensity(intensity);
        // Starts after the intensity is set, so the list holds just what the one call below plays.
        platform::HapticsRecord record;
        (HapticHelper(container).*operationNamed(operation))();
        // An empty cell becomes an empty list, not a list with one empty string: silence means
        // that nothing at all was recorded.
        QCOMPARE(names(record.played()), played.isEmpty() ? QStringList{} : QStringList{played});
    }

    // One helper, built while the intensity is 1.0, is kept through all the changes. It passes
    // only if the helper reads the setting at each call instead of keeping the value it started
    // with.
    void changedSettingAppliesAtOnce()
    {
        Fixture f;
        ProviderContainer container = f.container();
        QCOMPARE(container.read(vibrationIntensityProvider), 1.0); // nothing stored yet
        const HapticHelper haptics(container);
        platform::HapticsRecord record;
        haptics.heavyImpact();
        container.notifier(vibrationIntensityProvider)->setIntensity(0.5);
        haptics.heavyImpact();
        container.notifier(vibrationIntensityProvider)->setIntensity(0.0);
        haptics.heavyImpact();
        container.notifier(vibrationIntensityProvider)->setIntensity(0.2);
        haptics.heavyImpact();
        // Four calls but three names: 1.0, 0.5 and 0.2 play heavy, medium and light, and the call
        // at 0.0 adds nothing.
        QCOMPARE(names(record.played()), (QStringList{"heavyImpact", "mediumImpact", "lightImpact"}));
    }

    void storedIntensityIsRead()
    {
        Fixture f;
        // Saved before the container exists, so the holder has to take it from storage. 0.45 lies
        // in the 0.4 to 0.7 step, where mediumImpact plays lightImpact; the default of 1.0 would
        // give mediumImpact and fail the test.
        f.storage->saveVibrationIntensity(0.45);
        ProviderContainer container = f.container();
        platform::HapticsRecord record;
        HapticHelper(container).mediumImpact();
        QCOMPARE(names(record.played()), QStringList{QStringLiteral("lightImpact")});
    }

    void recordsSeeOnlyTheirOwnLife()
    {
        platform::Haptics::play(HapticFeedback::HeavyImpact); // nobody records: nothing kept
        platform::HapticsRecord outer;
        platform::Haptics::play(HapticFeedback::LightImpact);
        {
            platform::HapticsRecord inner;
            platform::Haptics::play(HapticFeedback::SelectionClick);
            QCOMPARE(names(inner.played()), QStringList{QStringLiteral("selectionClick")});
        }
        // The outer record also receives what is played while the inner one is alive, whereas the
        // inner one lacks the lightImpact from before it began.
        QCOMPARE(names(outer.played()), (QStringList{"lightImpact", "selectionClick"}));
    }
};

QTEST_MAIN(TestHaptics)
#include "test_haptics.moc"
