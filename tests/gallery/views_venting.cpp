// The venting screen in each of its states: idle, recording with each drag hint, the typing
// bar, thinking, the result card typing and typed, a failure, the letter, the call and the
// activation dialog.

#include "gallery/gallery.h"

#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "platform/timers.h"
#include "support/fake_audio.h"

#include <QLineEdit>

using namespace vorlo;
using vorlo::gallery::Scene;

namespace {

struct Open {
    testing::FakeAudio audio;
    platform::ManualTimers timers;
    VentingScreen *screen = nullptr;

    explicit Open(Scene &s)
    {
        s.setRoot(new QWidget);
        screen = new VentingScreen(s.container(), VentingMode::VoiceInput);
        s.navigator()->push(screen);
        Scene::settle();
        timers.advance(0);
        screen->setAnimationPhase(0.3);
    }
    void speak(int chunks)
    {
        for (int i = 0; i < chunks; ++i)
            audio.recorder->push(QByteArray(1920, 60));
    }
    void holdFor(int seconds, double drag = 0)
    {
        screen->pointerDown({100, 500});
        timers.advance(0);
        speak(3);
        timers.advance(seconds * 1000);
        if (drag != 0)
            screen->pointerMove({100, 500 + drag});
    }
    // Recorded, recognised and answered.
    void answered(Scene &s, const QString &answer)
    {
        holdFor(4);
        screen->pointerUp();
        timers.advance(VentingScreen::kStopSettleMs);
        s.voice()->hear(s.language() == QLatin1String("zh")
                            ? QStringLiteral("今天的会开得我好累，什么都没做完。")
                            : QStringLiteral("Today's meetings wore me out and nothing got done."));
        timers.advance(VentingScreen::kPollMs);
        s.ai()->answerVenting(answer);
        timers.advance(0);
    }
};

QString answer(const Scene &s)
{
    return s.language() == QLatin1String("zh")
        ? QStringLiteral("累，是因为你一直在扛。\n没做完的事，不会因为你的自责变少。\n今天先放下，明天只做一件。|||"
                         "慢慢来，你已经出发了。")
        : QStringLiteral(
            "You are tired because you kept carrying it all.\nUnfinished work does not shrink with self-blame.\n"
            "Put it down tonight; tomorrow, do one thing.|||Go gently. You have already begun.");
}

} // namespace

VORLO_GALLERY_VIEW(venting_idle, [](Scene &s) { Open o(s); });

VORLO_GALLERY_VIEW(venting_recording, [](Scene &s) {
    Open o(s);
    o.holdFor(7);
});

VORLO_GALLERY_VIEW(venting_recording_cancel, [](Scene &s) {
    Open o(s);
    o.holdFor(12, -120);
});

VORLO_GALLERY_VIEW(venting_recording_type, [](Scene &s) {
    Open o(s);
    o.holdFor(3, 120);
});

VORLO_GALLERY_VIEW(venting_typing, [](Scene &s) {
    Open o(s);
    o.holdFor(1, 120);
    o.screen->pointerUp();
    o.timers.advance(0);
    o.screen->textField()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("老板又在群里点名了")
                                                                       : QStringLiteral("My boss called me out again"));
});

VORLO_GALLERY_VIEW(venting_thinking, [](Scene &s) {
    Open o(s);
    o.holdFor(4);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs);
    o.screen->setAnimationPhase(0.6);
});

VORLO_GALLERY_VIEW(venting_result_typing, [](Scene &s) {
    Open o(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 40);
});

VORLO_GALLERY_VIEW(venting_result, [](Scene &s) {
    Open o(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
});

VORLO_GALLERY_VIEW(venting_failure, [](Scene &s) {
    Open o(s);
    o.holdFor(2);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs + VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
});

VORLO_GALLERY_VIEW(venting_letter, [](Scene &s) {
    Open o(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
    o.screen->acceptResult();
});

VORLO_GALLERY_VIEW(venting_letter_entering, [](Scene &s) {
    Open o(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
    o.screen->acceptResult();
    o.screen->encouragementView()->setProgress(0.55);
});

VORLO_GALLERY_VIEW(venting_call_connecting, [](Scene &s) {
    Open o(s);
    s.voice()->onConnect = {};
    o.screen->switchMode();
    o.timers.advance(0);
    s.voice()->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    o.timers.advance(0);
});

VORLO_GALLERY_VIEW(venting_call_listening, [](Scene &s) {
    Open o(s);
    o.screen->switchMode();
    o.timers.advance(1000);
});

VORLO_GALLERY_VIEW(venting_call_speaking, [](Scene &s) {
    Open o(s);
    o.screen->switchMode();
    o.timers.advance(1000);
    s.voice()->serverEvent({XiaozhiServiceEventType::TtsStart, {}});
    s.voice()->serverEvent(
        {XiaozhiServiceEventType::TextMessage,
         s.language() == QLatin1String("zh")
             ? QStringLiteral(
                 "听起来今天真的很不容易。你愿意说说，最让你难受的是哪一刻吗？我在这儿听着，不着急，慢慢说。")
             : QStringLiteral("That sounds like a really hard day. Which moment weighed on you the most? "
                              "I'm here and listening, take your time.")});
    o.timers.advance(0);
});

VORLO_GALLERY_VIEW(venting_activation, [](Scene &s) {
    Open o(s);
    s.voice()->needActivation(QStringLiteral("482913"), QStringLiteral("请在控制台添加设备，输入上面的 6 位激活码"));
    o.timers.advance(0);
});
