// The ambient sound sheet: the five pills over the focus audio service, the volume row only
// for a sound, the asynchronous missing-file warning (never for an older choice), and what
// its choices do to a focus period that is running or not.

#include "app/ui/screens/focus/focus_sound_sheet.h"
#include "platform/base/accessibility.h"
#include "platform/kit/haptics.h"
#include "support/focus_world.h"

#include <QSlider>
#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using platform::HapticFeedback;

namespace {

struct Sheet : FocusWorld {
    QPointer<FocusSoundSheet> sheet;
    Sheet()
    {
        FocusSoundSheet::show(container(), navigator());
        sheet = qobject_cast<FocusSoundSheet *>(navigator()->topWidget());
        ScreenFixture::settle();
    }
};

} // namespace

class FocusSoundSheetTest : public QObject {
    Q_OBJECT
private slots:
    void pillsFollowTheService();
    void noneHidesVolumeAndWarning();
    void missingFileWarning_data();
    void missingFileWarning();
    void staleCheckNeverWarns();
    void sameChoiceAgainChangesNothing();
    void choicesReachTheFocusPeriod();
    void volumeSlider();
    void volumeByKeys_data();
    void volumeByKeys();
    void realBundleHasEveryLoop();
};

void FocusSoundSheetTest::pillsFollowTheService()
{
    Sheet s;
    QVERIFY(s.sheet);
    const QList<FocusSoundType> order{FocusSoundType::None, FocusSoundType::Rain, FocusSoundType::Fire,
                                      FocusSoundType::Forest, FocusSoundType::Stream};
    const QStringList labels{"Silent", "Rain", "Bonfire", "Forest", "Stream"};
    for (int i = 0; i < order.size(); ++i) {
        auto *o = s.sheet->option(order[i]);
        QVERIFY(o);
        QCOMPARE(o->text(), labels[i]);
        QCOMPARE(o->isSelected(), order[i] == FocusSoundType::None);
    }
    QTest::mouseClick(s.sheet->option(FocusSoundType::Fire), Qt::LeftButton);
    ScreenFixture::settle();
    QCOMPARE(s.focusAudio->currentSoundType(), FocusSoundType::Fire);
    QVERIFY(s.sheet->option(FocusSoundType::Fire)->isSelected());
    QVERIFY(!s.sheet->option(FocusSoundType::None)->isSelected());
    s.fixture->setLanguage(QStringLiteral("zh"));
    QCOMPARE(s.sheet->option(FocusSoundType::Fire)->text(), QStringLiteral("篝火"));
    QVERIFY(platform::unnamedControls(s.sheet).isEmpty());
}

void FocusSoundSheetTest::noneHidesVolumeAndWarning()
{
    Sheet s;
    QVERIFY(!s.sheet->volumeShown());
    QVERIFY(!s.sheet->warningShown());
    s.missingAssets.insert(QStringLiteral("assets/sound/rain.mp3"));
    s.sheet->choose(FocusSoundType::Rain);
    ScreenFixture::settle();
    QVERIFY(s.sheet->volumeShown());
    QVERIFY(s.sheet->warningShown());
    s.sheet->choose(FocusSoundType::None);
    QVERIFY(!s.sheet->volumeShown()); // at once, with no check to wait for
    QVERIFY(!s.sheet->warningShown());
    QVERIFY(!s.sheet->checkPending());
}

void FocusSoundSheetTest::missingFileWarning_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::newRow("rain") << int(FocusSoundType::Rain) << "en"
                          << "To use this feature, please add:  rain.mp3";
    QTest::newRow("stream") << int(FocusSoundType::Stream) << "en"
                            << "To use this feature, please add:  stream.mp3";
    QTest::newRow("forest, Chinese") << int(FocusSoundType::Forest) << "zh"
                                     << "如需使用此背景音，请添加文件:  forest.mp3";
}

void FocusSoundSheetTest::missingFileWarning()
{
    QFETCH(int, type);
    QFETCH(QString, language);
    QFETCH(QString, text);
    const auto t = FocusSoundType(type);
    Sheet s;
    s.fixture->setLanguage(language);
    s.missingAssets.insert(*focusSoundAsset(t));
    s.holdChecks = true;
    s.sheet->choose(t);
    QVERIFY(s.sheet->checkPending());
    QVERIFY(!s.sheet->warningShown()); // nothing while the check runs
    s.answerHeld(false);
    QVERIFY(s.sheet->warningShown());
    QCOMPARE(s.sheet->warningText(), text);
    // The choice stays; the service plays silence for it when focus runs.
    QCOMPARE(s.focusAudio->currentSoundType(), t);
    // A sound whose file is there shows none.
    s.holdChecks = false;
    s.sheet->choose(FocusSoundType::Fire);
    ScreenFixture::settle();
    QVERIFY(!s.sheet->warningShown());
}

void FocusSoundSheetTest::staleCheckNeverWarns()
{
    Sheet s;
    s.holdChecks = true;
    s.sheet->choose(FocusSoundType::Rain);   // rain: missing, answered late
    s.sheet->choose(FocusSoundType::Forest); // forest: present
    QCOMPARE(s.held.size(), 2);
    s.answerHeld(false); // the rain answer arrives after forest was chosen
    QVERIFY(!s.sheet->warningShown());
    QVERIFY(s.sheet->checkPending());
    s.answerHeld(true);
    QVERIFY(!s.sheet->warningShown());
    QVERIFY(!s.sheet->checkPending());
    // The sheet opening checks the choice it opens with.
    s.holdChecks = false;
    s.missingAssets.insert(QStringLiteral("assets/sound/forest.mp3"));
    s.navigator()->pop();
    FocusSoundSheet::show(s.container(), s.navigator());
    ScreenFixture::settle();
    auto *again = qobject_cast<FocusSoundSheet *>(s.navigator()->topWidget());
    QVERIFY(again->warningShown());
    QCOMPARE(s.checked.last(), QStringLiteral("assets/sound/forest.mp3"));
}

void FocusSoundSheetTest::sameChoiceAgainChangesNothing()
{
    Sheet s;
    s.sheet->choose(FocusSoundType::Rain);
    ScreenFixture::settle();
    s.focusAudio->startFocusSound();
    const QStringList before = s.focusPlayer->calls;
    platform::HapticsRecord haptics;
    const int refreshes = s.sheet->refreshCount();
    s.sheet->choose(FocusSoundType::Rain);
    QCOMPARE(haptics.played(), QList<HapticFeedback>{HapticFeedback::SelectionClick});
    QVERIFY(s.sheet->refreshCount() > refreshes);
    QCOMPARE(s.focusPlayer->calls, before);
}

void FocusSoundSheetTest::choicesReachTheFocusPeriod()
{
    Sheet s;
    // No focus period: the choice is only kept.
    s.sheet->choose(FocusSoundType::Stream);
    QVERIFY(!s.focusPlayer->calls.contains(QStringLiteral("asset:assets/sound/stream.mp3")));
    s.focusAudio->startFocusSound();
    QVERIFY(s.focusPlayer->calls.contains(QStringLiteral("asset:assets/sound/stream.mp3")));
    // During one: switched at once.
    s.sheet->choose(FocusSoundType::Forest);
    ScreenFixture::settle();
    QCOMPARE(s.focusPlayer->item, QStringLiteral("assets/sound/forest.mp3"));
}

void FocusSoundSheetTest::volumeSlider()
{
    Sheet s;
    s.sheet->choose(FocusSoundType::Rain);
    ScreenFixture::settle();
    QSlider *slider = s.sheet->volumeSlider();
    QCOMPARE(slider->value(), 500); // the service's 0.5
    slider->setValue(800);          // paused: only kept, for the next start
    QCOMPARE(s.focusAudio->volume(), 0.8);
    s.focusAudio->startFocusSound();
    ScreenFixture::settle();
    QCOMPARE(s.focusPlayer->volume, 0.8);
    slider->setValue(250);
    QCOMPARE(s.focusPlayer->volume, 0.25);
    QCOMPARE(slider->accessibleName(), QStringLiteral("Volume"));
}

// By keyboard the volume moves in steps a listener hears: from half, a 20th, a page a tenth, and
// to the ends.
void FocusSoundSheetTest::volumeByKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("volume");
    QTest::newRow("right") << int(Qt::Key_Right) << 0.55;
    QTest::newRow("left") << int(Qt::Key_Left) << 0.45;
    QTest::newRow("page up") << int(Qt::Key_PageUp) << 0.6;
    QTest::newRow("end") << int(Qt::Key_End) << 1.0;
}

void FocusSoundSheetTest::volumeByKeys()
{
    QFETCH(int, key);
    QFETCH(double, volume);
    Sheet s;
    s.sheet->choose(FocusSoundType::Rain);
    ScreenFixture::settle();
    QSlider *slider = s.sheet->volumeSlider();
    QCOMPARE(s.focusAudio->volume(), 0.5);
    QTest::keyClick(slider, Qt::Key(key));
    QCOMPARE(s.focusAudio->volume(), volume);
}

void FocusSoundSheetTest::realBundleHasEveryLoop()
{
    // The app's own check against its compiled-in assets: every loop is there, an unknown one
    // is not, and the answer never comes on the caller's stack.
    for (const auto t : {FocusSoundType::Rain, FocusSoundType::Fire, FocusSoundType::Forest, FocusSoundType::Stream}) {
        QFuture<bool> f = checkBundledAsset(*focusSoundAsset(t));
        QVERIFY(!f.isFinished());
        QTRY_VERIFY(f.isFinished());
        QVERIFY(f.result());
    }
    QFuture<bool> missing = checkBundledAsset(QStringLiteral("assets/sound/none.mp3"));
    QTRY_VERIFY(missing.isFinished());
    QVERIFY(!missing.result());
}

QTEST_MAIN(FocusSoundSheetTest)
#include "test_focus_sound_sheet.moc"
