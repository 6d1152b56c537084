#pragma once
// InlineAudioPlayer: the player of a venting recording inside a timeline entry: a round
// play / pause button, a 4-high progress bar and the position and length (mm:ss, minutes not
// capped at 59). Pressing play after the end was reached starts again from the beginning.
//
// A file that cannot be loaded (missing, not a file, unreadable) writes "Error loading
// audio: " and the error to the debug log and leaves 00:00 / 00:00; the user sees nothing else.

#include "platform/kit/file_player.h"

#include <QWidget>

#include <memory>

class QAbstractButton;

namespace vorlo {

class InlineAudioPlayer : public QWidget {
    Q_OBJECT
public:
    InlineAudioPlayer(QString audioPath, bool isDark, QWidget *parent = nullptr);
    ~InlineAudioPlayer() override;

    bool playing() const { return playing_; }
    qint64 duration() const { return duration_; }
    qint64 position() const { return position_; }
    // position / duration clamped to 0..1; 0 when the length is under 1 ms.
    double progress() const;
    QString positionText() const;
    QString durationText() const;
    QAbstractButton *playButton() const { return button_; }
    platform::FilePlayer *player() const { return player_.get(); }

    QSize sizeHint() const override { return {240, 56}; }
    QSize minimumSizeHint() const override { return {120, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void describeTimes();
    void initAudio();
    void toggle();

    QString path_;
    bool dark_;
    std::unique_ptr<platform::FilePlayer> player_;
    std::shared_ptr<bool> alive_;
    bool playing_ = false;
    qint64 duration_ = 0;
    qint64 position_ = 0;
    QAbstractButton *button_;
};

} // namespace vorlo
