#pragma once
// Wheel pickers in the phone's style: items on a turning drum, the one under the centre line
// selected.
//
//   ItemWheelPicker      one column of items; snaps to an item when it comes to rest
//   DurationWheelPicker  hours 0..23 and minutes 0..59 (in steps of minuteInterval)
//   TimeWheelPicker      24-hour hours and minutes, optionally after a day column, never
//                        below its lower bound
//
// Input: a mouse drag turns the drum and it snaps to the nearest item on release; each notch
// of the wheel moves one item; Up/Down move one item, Page Up/Down five, Home/End to the ends.
// A column never rests on a disabled item (an item before its first enabled one): it moves
// on to the first enabled item, as the phone's picker springs back below its minimum.
//
// currentIndexChanged fires whenever another item comes under the centre line (also during
// a drag); settled fires once the column has come to rest on an item. Snapping animates
// unless Navigator::setAnimationsEnabled(false) made every change immediate.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QVariantAnimation;

namespace vorlo::platform {

struct WheelItem {
    QString text;
    QColor color; // invalid: the picker's text colour
    bool bold = false;
};

class ItemWheelPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultItemExtent = 32;

    explicit ItemWheelPicker(QWidget *parent = nullptr);
    ~ItemWheelPicker() override;

    void setItems(const QList<WheelItem> &items);
    void setItemTexts(const QStringList &texts);
    const QList<WheelItem> &items() const { return items_; }
    int count() const { return int(items_.size()); }

    // Height of one item in pixels.
    void setItemExtent(int px);
    int itemExtent() const { return extent_; }
    // Diameter of the drum as a multiple of the picker's height (the phone's default 1.07).
    void setDiameterRatio(double ratio);
    void setTextFont(const QFont &font);
    QFont textFont() const { return font_; }
    // Without one (or given an invalid colour) the items are drawn in the palette's text colour,
    // which follows the app's look.
    void setTextColor(const QColor &c);
    QColor textColor() const { return textColor_.isValid() ? textColor_ : palette().color(QPalette::Text); }
    void setTextAlignment(Qt::Alignment a);
    // A fixed caption drawn on the centre line beside the items ("hours", "min").
    void setCaption(const QString &caption);
    QString caption() const { return caption_; }
    // Draws the rounded band behind the centre line.
    void setSelectionBandVisible(bool visible);
    void setSelectionBandColor(const QColor &c);

    // Items before this index are drawn faint and cannot be chosen.
    void setFirstEnabledIndex(int index);
    int firstEnabledIndex() const { return firstEnabled_; }

    int currentIndex() const;
    // Moves the drum to index (clamped into the enabled range).
    void setCurrentIndex(int index, bool animated = false);
    // The drum's position in items: 0 = the first item centred.
    double position() const { return position_; }
    bool isMoving() const;

    QSize sizeHint() const override;

signals:
    void currentIndexChanged(int index);
    void settled(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int clampIndex(int index) const;
    void setPosition(double p);
    void animateTo(int index);
    void settle();
    void updateAccessibleText();

    QList<WheelItem> items_;
    int extent_ = kDefaultItemExtent;
    double diameterRatio_ = 1.07;
    QFont font_;
    QColor textColor_;
    QColor bandColor_ = QColor(118, 118, 128, 30);
    bool bandVisible_ = true;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    QString caption_;
    int firstEnabled_ = 0;
    double position_ = 0;
    int lastIndex_ = 0;
    bool dragging_ = false;
    bool pressed_ = false;
    double pressY_ = 0;
    double pressPosition_ = 0;
    int wheelRemainder_ = 0;
    int target_ = 0;
    QVariantAnimation *snap_;
};

class DurationWheelPicker : public QWidget {
    Q_OBJECT
public:
    explicit DurationWheelPicker(QWidget *parent = nullptr, int minuteInterval = 1);

    // Clamped into 0 .. 23 h 59 min and cut down to whole minutes of the interval.
    void setDuration(std::chrono::seconds d);
    std::chrono::seconds duration() const;
    void setCaptions(const QString &hours, const QString &minutes);
    // The phone picker's own captions in a language: "hour"/"hours" and "min", or 小时 and
    // 分钟 for "zh".
    void setLanguage(const QString &code);
    void setTextStyle(const QFont &font, const QColor &color);
    ItemWheelPicker *hoursColumn() const { return hours_; }
    ItemWheelPicker *minutesColumn() const { return minutes_; }

signals:
    void durationChanged(std::chrono::seconds d);

private:
    void columnChanged();
    void updateLanguageCaptions();
    ItemWheelPicker *hours_;
    ItemWheelPicker *minutes_;
    int interval_;
    QString language_; // empty: captions as set
    std::chrono::seconds last_{0};
};

class TimeWheelPicker : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Time, DateAndTime };
    static constexpr int kDays = 366;           // days offered after the first one of the day column
    static constexpr int kTimeColumnWidth = 96; // each column in Time mode

    explicit TimeWheelPicker(Mode mode = Mode::Time, QWidget *parent = nullptr);

    // The value shown; raised to the lower bound when below it. Untouched wheels keep the
    // value as given (seconds included); a turned wheel gives whole minutes.
    void setDateTime(const QDateTime &value);
    QDateTime dateTime() const { return value_; }
    // The earliest value the wheels may show: the first whole minute at or after it. An
    // invalid instant removes the bound.
    void setMinimumDateTime(const QDateTime &minimum);
    QDateTime minimumDateTime() const { return minimum_; }
    // Text of a day in the day column (default: the locale's short weekday, month and day).
    void setDateLabeler(std::function<QString(const QDate &)> labeler);
    void setTextStyle(const QFont &font, const QColor &color);

    Mode mode() const { return mode_; }
    ItemWheelPicker *dateColumn() const { return date_; } // null in Time mode
    ItemWheelPicker *hourColumn() const { return hour_; }
    ItemWheelPicker *minuteColumn() const { return minute_; }

signals:
    void dateTimeChanged(const QDateTime &value);

private:
    QDateTime lowest() const;
    QDate firstDate() const;
    void rebuildDates();
    void showValue(bool animated);
    void updateEnabled();
    void columnMoved();
    void columnSettled();

    Mode mode_;
    ItemWheelPicker *date_ = nullptr;
    ItemWheelPicker *hour_;
    ItemWheelPicker *minute_;
    QDateTime value_;
    QDateTime minimum_;
    QDate dayZero_; // the date of the day column's first item
    std::function<QString(const QDate &)> labeler_;
    bool syncing_ = false;
};

} // namespace vorlo::platform
