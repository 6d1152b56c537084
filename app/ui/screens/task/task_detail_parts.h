#pragma once
// The run screen's own views: the step row, the encouragement overlay, the abort sheet, the
// reschedule sheet.

#include "app/data/models/achievement.h"
#include "app/ui/kit/tap_target.h"
#include "platform/kit/provider.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vorlo {
class ImplicitAnimation;
}

namespace vorlo::platform {
class TimeWheelPicker;
}

namespace vorlo::detail {

// One step of the checklist: a circle (filled with a check mark when done), the title (grey
// and struck through when done, bold when active) and, in the active row, the step countdown
// and a progress bar. The active row has a stronger border and a shadow; the change of look
// animates over 200 ms. A click toggles the step.
class StepRow : public TapTarget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    explicit StepRow(QString title, QWidget *parent = nullptr);

    void setState(bool done, bool active, const QString &countdown, double progress);
    bool isDone() const { return done_; }
    bool isActive() const { return active_; }
    QString countdown() const { return countdown_; }
    double progress() const { return progress_; }
    QSize sizeHint() const override;
    // The whole title, wrapped: the row grows with its lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double textWidth(int rowWidth) const;
    double textBand(int rowWidth) const;
    QString title_;
    bool done_ = false;
    bool active_ = false;
    QString countdown_;
    double countdownAdvance_ = 0;
    double progress_ = 0;
    QFont titleFont_;
    QFont countdownFont_;
    QFontMetricsF countdownMetrics_;
    // A layout pass asks heightForWidth, sizeHint and paint for the same band many times, and
    // wrapping the title is the costly part: the last bands measured, each for the text width
    // and font it was measured at, most recent first.
    struct Band {
        double textWidth = -1;
        QFont font;
        double height = 0;
    };
    mutable std::array<Band, 2> bands_;
    ImplicitAnimation *emphasis_; // 0 plain .. 1 active
};

// Full-screen encouragement after giving up at the time-out: a heart, a title, a line and a
// button that closes it; it grows in (800 ms, elastic) and closes itself after 3 seconds.
class EncouragementOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 800;
    static constexpr int kAutoCloseMs = 3000;
    explicit EncouragementOverlay(const QString &language, QWidget *parent = nullptr);

    QTimer *autoCloseTimer() const { return autoClose_; }
    QPushButton *okButton() const { return ok_; }
    // Animation value 0..1 (1 once shown fully).
    double value() const { return value_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void closeSelf();
    void place();
    QString title_;
    QString content_;
    QPushButton *ok_;
    QTimer *autoClose_;
    QVariantAnimation *animation_;
    double value_ = 1.0;
};

// The abort sheet's panel: title, text and the three choices.
class AbortSheet : public QWidget {
    Q_OBJECT
public:
    explicit AbortSheet(const QString &language, QWidget *parent = nullptr);
    QPushButton *rescheduleButton() const { return reschedule_; }
    QPushButton *quitButton() const { return quit_; }
    QPushButton *cancelButton() const { return cancel_; }

signals:
    void rescheduleChosen();
    void quitChosen();
    void cancelChosen();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *reschedule_;
    QPushButton *quit_;
    QPushButton *cancel_;
    std::optional<bool> iconDark_; // the theme the reschedule icon was made for
};

// The reschedule sheet: a heading, date and time wheels from now on, and a save button.
class RescheduleSheet : public QWidget {
    Q_OBJECT
public:
    RescheduleSheet(platform::ProviderContainer &container, const QString &language, const QDateTime &initial,
                    const QDateTime &minimum, QWidget *parent = nullptr);
    platform::TimeWheelPicker *picker() const { return picker_; }
    QPushButton *saveButton() const { return save_; }
    QDateTime chosen() const { return chosen_; }

signals:
    void chosenChanged(const QDateTime &value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    platform::ProviderContainer &container_;
    platform::TimeWheelPicker *picker_;
    QPushButton *save_;
    QDateTime chosen_;
};

// The overall countdown in the top bar: one line of text in its own colour (red in overtime,
// orange in the last minutes), which the style sheet's label colour must not override.
class CountdownText : public QWidget {
    Q_OBJECT
public:
    explicit CountdownText(QWidget *parent = nullptr);
    void setText(const QString &text, const QColor &color);
    QString text() const { return text_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor color_;
};

} // namespace vorlo::detail
