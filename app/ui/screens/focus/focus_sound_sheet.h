#pragma once
// FocusSoundSheet: the bottom sheet in which the user picks the ambient sound of focus time
// (silent, rain, bonfire, forest, stream) and its volume. It keeps no state of its own: the
// choice and the volume live in FocusAudioService, which applies them at once while focus
// sound is on, so the sheet also changes the sound a run or a quick focus period started.
//
// A chosen sound whose file cannot be loaded from the bundle brings up an orange warning
// with the file's name. The check is asynchronous (assetCheckProvider); a check that answers
// after the choice has changed again is dropped, so the warning never speaks of an older
// choice.
//
// Shown by its callers as a scroll-controlled modal sheet over a transparent background; the
// sheet paints its own panel in the theme's card colour.

#include "app/data/services/focus_audio_service.h"
#include "platform/kit/screen.h"

#include <QAbstractButton>
#include <QList>

class QLabel;
class QSlider;

namespace vorlo {

namespace detail {

// One selectable pill: the sound's icon and label in one colour; the whole pill is the tap
// target. Selected: the theme's inverse; otherwise the neutral grey.
class SoundOption : public QAbstractButton {
    Q_OBJECT
public:
    SoundOption(FocusSoundType type, QWidget *parent = nullptr);
    FocusSoundType type() const { return type_; }
    void setLabel(const QString &label);
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {} // the service's choice decides, not the click

private:
    FocusSoundType type_;
};

// Lays its children out in rows that wrap.
class WrapRow : public QWidget {
    Q_OBJECT
public:
    explicit WrapRow(int spacing, QWidget *parent = nullptr);
    void addWidget(QWidget *w);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget *> items_;
    int spacing_;
};

} // namespace detail

class FocusSoundSheet : public platform::Screen {
    Q_OBJECT
public:
    explicit FocusSoundSheet(platform::ProviderContainer &container, QWidget *parent = nullptr);

    // Opens the sheet on navigator the way every caller does.
    static QFuture<std::any> show(platform::ProviderContainer &container, platform::Navigator *navigator);

    // The asset's file name after the last "/", e.g. "rain.mp3"; empty for none.
    static QString assetFileName(FocusSoundType type);

    // What the sheet shows, for tests and the gallery.
    bool volumeShown() const;
    bool warningShown() const;
    QString warningText() const;
    bool checkPending() const { return pendingCheck_ != 0; }
    detail::SoundOption *option(FocusSoundType type) const;
    QSlider *volumeSlider() const { return slider_; }

    // A tap on a pill.
    void choose(FocusSoundType type);

protected:
    void refresh() override;

private:
    void checkAsset();
    std::shared_ptr<FocusAudioService> audio() const;

    QList<detail::SoundOption *> options_;
    QLabel *title_;
    QLabel *volumeLabel_;
    QWidget *volumeRow_;
    QSlider *slider_;
    QWidget *warning_;
    QLabel *warningIcon_;
    QLabel *warningText_;
    QString warningPlain_;
    // The choice the warning speaks of; unset while no check has answered for the choice.
    std::optional<FocusSoundType> missing_;
    quint64 pendingCheck_ = 0; // the running check's number, 0 when none runs
    quint64 checks_ = 0;
};

} // namespace vorlo
