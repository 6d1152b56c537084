// The venting screen in each of its states: idle, recording with each drag hint, the typing
// bar, thinking, the result card typing and typed, a failure, the letter, the call and the
// activation dialog.

#include "gallery/gallery.h"

#include "app/ui/kit/activation_dialog.h"
#include "app/ui/screens/venting/encouragement_view.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "platform/kit/timers.h"
#include "support/fake_audio.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <stdexcept>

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
    // Recorded and recognised; the analysis asked for.
    void recognised(Scene &s)
    {
        holdFor(4);
        screen->pointerUp();
        timers.advance(VentingScreen::kStopSettleMs);
        s.voice()->hear(s.language() == QLatin1String("zh")
                            ? QStringLiteral("今天的会开得我好累，什么都没做完。")
                            : QStringLiteral("Today's meetings wore me out and nothing got done."));
        timers.advance(VentingScreen::kPollMs);
        // The recording is written once its listing on the media ledger is on disk.
        s.preferences().waitForWrites();
        timers.advance(0);
    }
    // Recorded, recognised and answered.
    void answered(Scene &s, const QString &answer)
    {
        recognised(s);
        s.ai()->answerVenting(answer);
        timers.advance(0);
    }
    // In a call whose link keeps dropping: every reconnection attempt stays unanswered.
    void callDropping(Scene &s, int drops)
    {
        screen->switchMode();
        timers.advance(1000);
        s.voice()->onConnect = {};
        for (int i = 0; i < drops; ++i) {
            s.voice()->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
            timers.advance(VentingScreen::kReconnectDelayMs);
        }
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

// A long error text, as the chat service or the voice link words it.
QString longError(const Scene &s)
{
    return s.language() == QLatin1String("zh")
        ? QStringLiteral("服务器拒绝了请求（HTTP 401）：API 密钥缺失或已失效，请在 AI 设置中重新填写密钥后再试一次")
        : QStringLiteral("The server refused the request (HTTP 401): the API key is missing or no longer valid; "
                         "enter a new key in the AI settings and try again");
}

// The voice link giving way while the recording goes out.
QString linkError(const Scene &s)
{
    return s.language() == QLatin1String("zh")
        ? QStringLiteral("语音连接在发送录音时被关闭（关闭码 1006，异常断开），请检查网络后再试一次")
        : QStringLiteral("The voice link closed while the recording was going out (close code 1006, abnormal "
                         "closure); check the network and try again");
}

// An answer whose aphorisms run longer than the card is high.
QString longAnswer(const Scene &s)
{
    return s.language() == QLatin1String("zh")
        ? QStringLiteral("累，是因为你一直在扛，扛着别人的期待，也扛着自己的不甘心。\n"
                         "没做完的事，不会因为你的自责变少，只会因为你的休息变得更清楚。\n"
                         "会议占走的时间不是你的失败，那是今天本来的样子。\n"
                         "今天先放下，明天醒来只做一件最小的事，做完就算赢。\n"
                         "你不需要一次把所有事情做好，你只需要重新开始一次。|||慢慢来，你已经出发了。")
        : QStringLiteral("You are tired because you kept carrying it all: other people's hopes and your own "
                         "refusal to let anything slip.\nUnfinished work does not shrink with self-blame; it only "
                         "grows clearer after rest.\nThe hours the meetings took are not your failure; they are "
                         "what today was.\nPut it down tonight. Tomorrow, do the smallest thing first, and count "
                         "it as a win.\nYou do not have to get everything right at once; you only have to begin "
                         "again once.|||Go gently. You have already begun.");
}

QPushButton *actionOf(QWidget *dialog, const QString &text)
{
    if (auto *d = qobject_cast<ActivationDialog *>(dialog))
        for (QPushButton *b : d->actionButtons())
            if (b->text() == text)
                return b;
    return nullptr;
}

} // namespace

VORLO_GALLERY_VIEW(venting_idle, [](Scene &s) { s.keep<Open>(s); });

VORLO_GALLERY_VIEW(venting_recording, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(7);
});

VORLO_GALLERY_VIEW(venting_recording_cancel, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(12, -120);
});

VORLO_GALLERY_VIEW(venting_recording_type, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(3, 120);
});

VORLO_GALLERY_VIEW(venting_typing, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(1, 120);
    o.screen->pointerUp();
    o.timers.advance(0);
    o.screen->textField()->setText(s.language() == QLatin1String("zh") ? QStringLiteral("老板又在群里点名了")
                                                                       : QStringLiteral("My boss called me out again"));
});

VORLO_GALLERY_VIEW(venting_thinking, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(4);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs);
    o.screen->setAnimationPhase(0.6);
});

VORLO_GALLERY_VIEW(venting_result_typing, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 40);
});

VORLO_GALLERY_VIEW(venting_result, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
});

VORLO_GALLERY_VIEW(venting_failure, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(2);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs + VentingScreen::kPollMs * VentingScreen::kRecognitionPolls);
});

VORLO_GALLERY_VIEW(venting_letter, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
    o.screen->acceptResult();
});

VORLO_GALLERY_VIEW(venting_letter_entering, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, answer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 400);
    o.screen->acceptResult();
    o.screen->encouragementView()->setProgress(0.55);
});

VORLO_GALLERY_VIEW(venting_call_connecting, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    s.voice()->onConnect = {};
    o.screen->switchMode();
    o.timers.advance(0);
    s.voice()->serverEvent({XiaozhiServiceEventType::Disconnected, {}});
    o.timers.advance(0);
});

VORLO_GALLERY_VIEW(venting_call_listening, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.screen->switchMode();
    o.timers.advance(1000);
});

VORLO_GALLERY_VIEW(venting_call_speaking, [](Scene &s) {
    Open &o = s.keep<Open>(s);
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
    Open &o = s.keep<Open>(s);
    s.voice()->needActivation(QStringLiteral("482913"), QStringLiteral("请在控制台添加设备，输入上面的 6 位激活码"));
    o.timers.advance(0);
});

// The typing bar just opened: its hint in the empty field.
VORLO_GALLERY_VIEW(venting_typing_empty, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.holdFor(1, 120);
    o.screen->pointerUp();
    o.timers.advance(0);
});

// No microphone and no stand-in for one: a hold says so and opens the typing bar.
VORLO_GALLERY_VIEW(venting_hold_refused, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.audio.micGranted = false;
    o.screen->pointerDown({100, 500});
    o.timers.advance(0);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs);
});

VORLO_GALLERY_VIEW(venting_long_aphorisms, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, longAnswer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 1000);
});

// Scrolled to the end of a long card: the accept button and the re-record link under it.
VORLO_GALLERY_VIEW(venting_long_aphorisms_end, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.answered(s, longAnswer(s));
    o.timers.advance(VentingScreen::kTypingIntervalMs * 1000);
    Scene::settle();
    if (auto *scroll = o.screen->findChild<QScrollArea *>()) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        Scene::settle();
    }
});

// The chat service refuses the analysis: the failure with its long cause, and the re-record pill.
VORLO_GALLERY_VIEW(venting_processing_failed, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.recognised(s);
    s.ai()->failVenting(longError(s));
    o.timers.advance(0);
});

// The voice link fails while the recording goes out.
VORLO_GALLERY_VIEW(venting_send_failed, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    const QString why = linkError(s);
    s.voice()->onStartListening = [why](testing::ScriptedVoiceAIService &) {
        throw std::runtime_error(why.toStdString());
    };
    o.holdFor(4);
    o.screen->pointerUp();
    o.timers.advance(VentingScreen::kStopSettleMs);
});

// In a call, the microphone switched off: the status line asks for a tap.
VORLO_GALLERY_VIEW(venting_call_mic_off, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.screen->switchMode();
    o.timers.advance(1000);
    o.screen->toggleMic();
    o.timers.advance(0);
});

// Five silent attempts, then the lasting bar with its retry.
VORLO_GALLERY_VIEW(venting_reconnect_bar, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.callDropping(s, VentingScreen::kMaxReconnectAttempts + 1);
});

// The companion call without the microphone: the bar says why, and hold to speak returns.
VORLO_GALLERY_VIEW(venting_mic_refused, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    o.audio.micGranted = false;
    o.screen->switchMode();
    o.timers.advance(1000);
});

// The server names no message: the registration site stands in its place.
VORLO_GALLERY_VIEW(venting_activation_no_message, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    s.voice()->serverEvent(
        {XiaozhiServiceEventType::NeedActivation, QVariantMap{{QStringLiteral("code"), QStringLiteral("482913")}}});
    o.timers.advance(0);
});

// "已激活" on a device that is now activated.
VORLO_GALLERY_VIEW(venting_activated, [](Scene &s) {
    Open &o = s.keep<Open>(s);
    s.voice()->needActivation(QStringLiteral("482913"), QStringLiteral("请在控制台添加设备，输入上面的 6 位激活码"));
    o.timers.advance(0);
    if (auto *done = actionOf(o.screen->activationDialog(), QStringLiteral("已激活")))
        done->click();
    Scene::settle();
    o.timers.advance(0);
});
