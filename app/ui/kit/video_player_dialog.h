#pragma once
// VideoPlayerDialog: the full-screen player of a recorded video: black page, the video
// fitted with bars, looping, a tap anywhere shows or hides the controls (fading over
// 300 ms): play/pause in the centre, a seekable progress bar with the position and length at
// the bottom, and a close button at the top right. A mirrored video is painted flipped left
// to right; the controls are not.
//
// The close button is there from the start, also while the file is opening, and a file that
// cannot be opened shows an error text instead of the spinner; the failure is also logged.
// Faded-out controls take no taps: the first tap only shows them.

#include "platform/kit/media_module.h"
#include "platform/kit/screen.h"

#include <QImage>

#include <memory>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vorlo {

class VideoPlayerDialog : public platform::Screen {
    Q_OBJECT
public:
    VideoPlayerDialog(platform::ProviderContainer &container, QString videoPath, bool isMirrored,
                      QWidget *parent = nullptr);
    ~VideoPlayerDialog() override;

    // Whole minutes modulo 60 and seconds modulo 60, two digits each: 62:05 gives "02:05".
    static QString formatDuration(qint64 ms);

    bool isInitialized() const { return initialized_; }
    bool hasFailed() const { return failed_; }
    bool controlsShown() const { return showControls_; }
    bool isMirrored() const { return mirrored_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *playButton() const { return play_; }
    QWidget *seekBar() const { return progress_; }
    QLabel *errorLabel() const { return error_; }
    // Null without the media module.
    platform::MediaPlayback *player() const { return player_.get(); }
    // Where the current frame is drawn (fitted into the page), for tests.
    QRect videoRect() const;
    // Shows the last frame (the player calls it; tests hand in frames).
    void showFrame(const QImage &frame);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void refresh() override;

private:
    void initializeVideo();
    void fail(const QString &error);
    void toggleControls();
    void layoutControls();

    QString path_;
    bool mirrored_;
    bool initialized_ = false;
    bool failed_ = false;
    bool showControls_ = true;
    std::unique_ptr<platform::MediaPlayback> player_;
    QImage frame_;
    QWidget *layer_;
    QWidget *bottom_;
    QWidget *progress_;
    QLabel *position_;
    QLabel *length_;
    QPushButton *play_;
    QPushButton *close_;
    QLabel *error_;
    QWidget *spinner_;
    QVariantAnimation *fade_;
};

} // namespace vorlo
