#pragma once
// VoiceInputButton: the kit's hold-to-talk button for a text field (the creation wizard's
// title). Voice turns go through the voice facade (voiceAIServiceProvider); an unactivated
// device is shown its activation code in a dialog.

#include "platform/base/stream.h"
#include "platform/kit/lifetime.h"
#include "platform/kit/provider.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;

namespace vorlo::platform {
class LongPressDetector;
} // namespace vorlo::platform

namespace vorlo {

class VoiceAIService;
struct XiaozhiActivationResult;

// Hold to talk: a long press starts a speech-to-text turn through the voice facade, the
// release ends it; an accepted transcript goes to onResult.
class VoiceInputButton : public QWidget {
    Q_OBJECT
public:
    enum class State { Idle, Recording, Processing };
    VoiceInputButton(platform::ProviderContainer &container, QWidget *parent = nullptr);
    ~VoiceInputButton() override;

    State state() const;
    // A change of look (idle, recording, processing) runs for kLookChangeMs: the circle's
    // colour goes from the old look's to the new one's while the contents cross-fade.
    static constexpr int kLookChangeMs = 200;
    QVariantAnimation *lookChange() const { return look_; }
    // The circle's colour as drawn now.
    QColor circleColor() const;
    void startRecording();
    void stopRecording();
    platform::LongPressDetector *longPress() const { return longPress_; }

    std::function<void(const QString &)> onResult;
    // How long processing waits after the facade is ready again / after the stop request
    // (tests shorten them).
    static inline int readyFallbackMs = 3000;
    static inline int stopFallbackMs = 8000;

    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onTranscript(const QString &text);
    void onActivation(const XiaozhiActivationResult &result);
    void onState(int state);
    void setFlags(bool recording, bool processing);
    struct Look {
        QColor circle;
        QColor content;
    };
    Look lookOf(State s) const;
    void paintContent(QPainter &p, State s, const QColor &color);
    double lookProgress() const;
    void showActivationDialog(const QString &code, const std::optional<QString> &message);

    platform::ProviderContainer &container_;
    platform::Lifetime lifetime_;
    std::vector<platform::StreamSubscription> subscriptions_;
    bool isRecording_ = false;
    bool isProcessing_ = false;
    std::shared_ptr<VoiceAIService> voiceService_;
    platform::LongPressDetector *longPress_;
    QVariantAnimation *spin_;
    QVariantAnimation *look_;
    State lookFrom_ = State::Idle;
};

} // namespace vorlo
