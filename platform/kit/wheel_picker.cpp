/*
 * Draws scrolling wheel columns and combines them into pickers for a duration and for a time of
 * day with an optional day. A column keeps a fractional position_ in item units; drags, wheel
 * steps, keys and animation all move it through setPosition(), which signals when the rounded
 * index changes, and settled follows once a turn ends. The composite pickers read the column
 * indices back into a value on those signals. TimeWheelPicker mutes them with syncing_ while it
 * sets its own columns, and uses settled to enforce its minimum.
 */
#include "platform/kit/wheel_picker.h"

#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/display_text.h"
#include "platform/kit/navigator.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorlo::platform {

namespace {

constexpr int kSnapMs = 180;
// A press that moves 3 px or less is still a tap; beyond that it becomes a drag.
constexpr int kDragSlopPx = 3;
constexpr int kPageItems = 5;
constexpr int kBandRadius = 8;
constexpr double kOffCentreOpacity = 0.55;
constexpr double kDisabledOpacity = 0.28;

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// The band behind the centre line across the whole of w.
void paintBand(QWidget *w, const QColor &color, int extent)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QRectF band(4, (w->height() - extent) / 2.0, w->width() - 8, extent);
    p.drawRoundedRect(band, kBandRadius, kBandRadius);
}

// Composite pickers draw one band behind their columns.
class BandBackground : public QObject {
public:
    BandBackground(QWidget *w, ItemWheelPicker *reference) : QObject(w), w_(w), reference_(reference)
    {
        w->installEventFilter(this);
    }
    QColor color = QColor(118, 118, 128, 30);

protected:
    // Paints before the widget handles the same event and returns false so that handling goes on.
    // Child columns are painted after their parent, so their text lies over the band.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == w_ && e->type() == QEvent::Paint)
            paintBand(w_, color, reference_->itemExtent());
        return false;
    }

private:
    QWidget *w_;
    ItemWheelPicker *reference_;
};

} // namespace

// ---- one column ----------------------------------------------------------------------------

ItemWheelPicker::ItemWheelPicker(QWidget *parent) : QWidget(parent), snap_(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::WheelFocus);
    setAccessible(this, QStringLiteral("wheel"), QAccessible::SpinBox);
    // The item under the centre line is the value (its text is the description).
    AccessibleValue value{
        .current = [this] { return double(currentIndex()); },
        .set =
            [this](double v) {
                setCurrentIndex(int(std::lround(v)));
                settle();
            },
        .range = [this] { return std::pair<double, double>(firstEnabled_, std::max(0, count() - 1)); }};
    // Assistive technology sees the index as a number from the first enabled item to the last.
    // Setting it jumps without animation and then settles, as a finished user turn would.
    setAccessibleBehaviour(this, {.value = std::move(value)});
    font_ = font();
    font_.setPixelSize(20);
    snap_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step goes through setPosition(), so the index signal fires for the items
    // passed on the way.
    connect(snap_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setPosition(v.toDouble()); });
    connect(snap_, &QVariantAnimation::finished, this, [this] {
        // Lands exactly on the whole item before settling. Stopping the animation early does not
        // emit finished, so an interrupted turn does not settle here.
        setPosition(target_);
        settle();
    });
}

ItemWheelPicker::~ItemWheelPicker() = default;

// Replaces the items but keeps the position where it still fits: index 30 of 31 items becomes 27
// when 28 are set. lastIndex_ is updated directly, so no currentIndexChanged is emitted and the
// caller must read the index itself if it needs it.
void ItemWheelPicker::setItems(const QList<WheelItem> &items)
{
    snap_->stop();
    items_ = items;
    firstEnabled_ = std::clamp(firstEnabled_, 0, std::max(0, count() - 1));
    position_ = std::clamp(position_, 0.0, double(std::max(0, count() - 1)));
    lastIndex_ = currentIndex();
    updateAccessibleText();
    updateGeometry();
    update();
}

void ItemWheelPicker::setItemTexts(const QStringList &texts)
{
    QList<WheelItem> items;
    items.reserve(texts.size());
    for (const auto &t : texts)
        items.append({t, {}, false});
    setItems(items);
}

void ItemWheelPicker::setItemExtent(int px)
{
    // The extent divides pixel distances in painting, dragging and tapping, so it must stay above
    // zero.
    extent_ = std::max(8, px);
    updateGeometry();
    update();
}

void ItemWheelPicker::setDiameterRatio(double ratio)
{
    diameterRatio_ = std::max(0.5, ratio);
    update();
}

void ItemWheelPicker::setTextFont(const QFont &font)
{
    font_ = font;
    updateGeometry();
    update();
}

void ItemWheelPicker::setTextColor(const QColor &c)
{
    textColor_ = c;
    update();
}

void ItemWheelPicker::setTextAlignment(Qt::Alignment a)
{
    alignment_ = a;
    update();
}

void ItemWheelPicker::setCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    updateGeometry();
    update();
}

void ItemWheelPicker::setSelectionBandVisible(bool visible)
{
    bandVisible_ = visible;
    update();
}

void ItemWheelPicker::setSelectionBandColor(const QColor &c)
{
    bandColor_ = c;
    update();
}

// Items before this index are drawn faint and cannot be settled on. A wheel at rest on one turns
// to the bound at once; during a drag it is left alone, and the release clamps it.
void ItemWheelPicker::setFirstEnabledIndex(int index)
{
    firstEnabled_ = std::clamp(index, 0, std::max(0, count() - 1));
    update();
    if (!dragging_ && !isMoving() && currentIndex() < firstEnabled_)
        animateTo(firstEnabled_);
}

// Limits a target to the enabled items. setPosition() limits to the whole list instead, so a drag
// can pass over disabled items before it turns back. Both setters keep firstEnabled_ within the
// list, which std::clamp needs.
int ItemWheelPicker::clampIndex(int index) const
{
    if (items_.isEmpty())
        return 0;
    return std::clamp(index, firstEnabled_, count() - 1);
}

// Gives the item nearest the centre line, so 2.4 is item 2 and 2.5 is item 3; -1 means there are
// no items.
int ItemWheelPicker::currentIndex() const
{
    if (items_.isEmpty())
        return -1;
    return std::clamp(int(std::lround(position_)), 0, count() - 1);
}

// Without animation this emits currentIndexChanged if the index differs but not settled; with
// animation settled follows through animateTo().
void ItemWheelPicker::setCurrentIndex(int index, bool animated)
{
    snap_->stop();
    if (animated) {
        animateTo(index);
        return;
    }
    target_ = clampIndex(index);
    setPosition(target_);
}

bool ItemWheelPicker::isMoving() const { return snap_->state() == QAbstractAnimation::Running; }

void ItemWheelPicker::setPosition(double p)
{
    position_ = std::clamp(p, 0.0, double(std::max(0, count() - 1)));
    const int index = currentIndex();
    // Many small moves fall within one item, so the signal and the accessible text wait for a
    // change of the rounded index.
    if (index != lastIndex_) {
        lastIndex_ = index;
        updateAccessibleText();
        emit currentIndexChanged(index);
    }
    update();
}

// Turns to the nearest enabled item and settles there. With animations off, or already in place,
// it jumps and settles at once, so callers get settled either way. The turn starts from the
// present position, which lets a new target take over midway without a jump.
void ItemWheelPicker::animateTo(int index)
{
    snap_->stop();
    target_ = clampIndex(index);
    if (!Navigator::animationsEnabled() || std::abs(position_ - target_) < 1e-9) {
        setPosition(target_);
        settle();
        return;
    }
    snap_->setDuration(kSnapMs);
    snap_->setStartValue(position_);
    snap_->setEndValue(double(target_));
    snap_->start();
}

void ItemWheelPicker::settle()
{
    if (!items_.isEmpty())
        emit settled(currentIndex());
}

void ItemWheelPicker::updateAccessibleText()
{
    const int i = currentIndex();
    // The caption is read with the item, for example "5 min"; an empty wheel has no description.
    setAccessibleDescription(i >= 0 ? items_[i].text + (caption_.isEmpty() ? QString() : QLatin1Char(' ') + caption_)
                                    : QString());
}

QSize ItemWheelPicker::sizeHint() const
{
    const QFontMetrics fm(font_);
    int w = 0;
    for (const auto &item : items_)
        w = std::max(w, fm.horizontalAdvance(item.text));
    if (!caption_.isEmpty())
        w += fm.horizontalAdvance(caption_) + 12;
    // Room for the widest item plus margins, and five rows in height.
    return {w + 32, extent_ * 5};
}

void ItemWheelPicker::paintEvent(QPaintEvent *)
{
    if (bandVisible_)
        paintBand(this, bandColor_, extent_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The items lie on a cylinder seen from the front. With height 200, ratio 1 and extent 40 the
    // radius is 100, so the item next to the centre sits at 0.4 rad: about 39 px away and squeezed
    // to 92% of its height.
    const double radius = std::max(1.0, diameterRatio_ * height() / 2.0);
    const double cy = height() / 2.0;
    const QColor ink = textColor();
    QVariantList inks;
    const QFontMetrics fm(font_);
    // With a caption the items end where the caption begins, both around the middle.
    const int textRight = caption_.isEmpty() ? width() - 8 : (width() + fm.horizontalAdvance(QStringLiteral("00"))) / 2;
    // Both boxes are centred on y = 0, because the painter is moved to each item's line before
    // drawing.
    const QRect textBox = caption_.isEmpty() ? QRect(8, -extent_ / 2, width() - 16, extent_)
                                             : QRect(4, -extent_ / 2, textRight - 4, extent_);
    const Qt::Alignment align = caption_.isEmpty() ? (alignment_ | Qt::AlignVCenter)
                                                   : (Qt::AlignRight | Qt::AlignVCenter);

    // Limits the loop to about a quarter turn each way, with one item to spare. At position 10,
    // radius 100 and extent 40 it covers 5 to 15, and the angle test below leaves 7 to 13.
    const int first = std::max(0, int(std::floor(position_ - radius * M_PI_2 / extent_)) - 1);
    const int last = std::min(count() - 1, int(std::ceil(position_ + radius * M_PI_2 / extent_)) + 1);
    for (int i = first; i <= last; ++i) {
        const double d = i - position_;
        const double theta = d * extent_ / radius;
        if (std::abs(theta) >= M_PI_2)
            continue;
        const double c = std::cos(theta);
        QColor color = items_[i].color.isValid() ? items_[i].color : ink;
        double opacity = std::abs(d) < 0.5 ? 1.0 : kOffCentreOpacity;
        // Comes after the centre test so that a disabled item stays faint even under the centre
        // line.
        if (i < firstEnabled_)
            opacity = kDisabledOpacity;
        // The factor 1.2 keeps items near the centre at full strength and fades them once the
        // cosine falls below about 0.83.
        color.setAlphaF(float(color.alphaF() * opacity * std::clamp(c * 1.2, 0.0, 1.0)));
        QFont f = font_;
        if (items_[i].bold)
            f.setBold(true);
        p.save();
        p.translate(0, cy + radius * std::sin(theta));
        p.scale(1.0, c);
        p.setFont(f);
        p.setPen(color);
        p.drawText(textBox, int(align), items_[i].text);
        p.restore();
        // Records the ink of the centre item, and of the caption below, for the property set at
        // the end of painting.
        if (std::abs(d) < 0.5)
            inks << drawnInk(textBox.translated(0, int(cy)), color, false);
    }
    if (!caption_.isEmpty()) {
        QFont f = font_;
        f.setBold(true);
        // The caption takes four fifths of the item size, so 20 px gives 16, and at least 10.
        f.setPixelSize(std::max(10, font_.pixelSize() * 4 / 5));
        p.setFont(f);
        p.setPen(ink);
        const QRect box(textRight + 6, int(cy) - extent_ / 2, std::max(0, width() - textRight - 6), extent_);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, caption_);
        inks << drawnInk(box, ink, false);
    }
    setProperty(kDrawnInkProperty, inks);
}

void ItemWheelPicker::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || items_.isEmpty()) {
        e->ignore();
        return;
    }
    // Pressing catches a turning wheel where it is; the drag is then measured from that position.
    snap_->stop();
    pressed_ = true;
    dragging_ = false;
    pressY_ = e->position().y();
    pressPosition_ = position_;
    e->accept();
}

void ItemWheelPicker::mouseMoveEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    const double dy = e->position().y() - pressY_;
    if (!dragging_ && std::abs(dy) > kDragSlopPx)
        dragging_ = true;
    // Measured from the press and not from the last move, so rounding does not build up. Dragging
    // down brings earlier items: 80 px down at extent 40 turns item 10 to item 8.
    if (dragging_)
        setPosition(pressPosition_ - dy / extent_);
    e->accept();
}

void ItemWheelPicker::mouseReleaseEvent(QMouseEvent *e)
{
    if (!pressed_)
        return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        animateTo(int(std::lround(position_)));
    } else {
        // A tap on an item above or below the centre line turns it to the centre.
        const double d = (e->position().y() - height() / 2.0) / extent_;
        // Uses flat row distances: with height 200 and extent 40, a tap at y = 140 is one row
        // below the centre and picks the next item. A tap on the centre line also settles, and it
        // finishes a turn the press had stopped.
        animateTo(int(std::lround(position_ + d)));
    }
    e->accept();
}

void ItemWheelPicker::wheelEvent(QWheelEvent *e)
{
    if (items_.isEmpty()) {
        e->ignore();
        return;
    }
    // One notch is 120 units. Finer devices send less, so the rest is carried over: three deltas
    // of 50 make one step and leave 30.
    wheelRemainder_ += e->angleDelta().y();
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (steps != 0) {
        // Counting from the target while turning lets quick notches add up, where the current
        // index would lose those not yet reached. A positive delta moves to earlier items.
        const int base = isMoving() ? target_ : currentIndex();
        animateTo(base - steps);
    }
    e->accept();
}

void ItemWheelPicker::keyPressEvent(QKeyEvent *e)
{
    // As with the wheel, repeated keys count from the target of a running turn.
    const int base = isMoving() ? target_ : currentIndex();
    switch (e->key()) {
    case Qt::Key_Up:
        animateTo(base - 1);
        break;
    case Qt::Key_Down:
        animateTo(base + 1);
        break;
    case Qt::Key_PageUp:
        animateTo(base - kPageItems);
        break;
    case Qt::Key_PageDown:
        animateTo(base + kPageItems);
        break;
    case Qt::Key_Home:
        // animateTo() clamps, so Home ends on the first enabled item.
        animateTo(0);
        break;
    case Qt::Key_End:
        animateTo(count() - 1);
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

// ---- hours and minutes ---------------------------------------------------------------------

DurationWheelPicker::DurationWheelPicker(QWidget *parent, int minuteInterval)
    : QWidget(parent), hours_(new ItemWheelPicker(this)), minutes_(new ItemWheelPicker(this)),
      interval_(std::clamp(minuteInterval, 1, 30))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(hours_, 1);
    layout->addWidget(minutes_, 1);
    QStringList h, m;
    for (int i = 0; i < 24; ++i)
        h << QString::number(i);
    // A column index is a step and not a minute: an interval of 15 gives 0, 15, 30 and 45, and
    // index 3 means 45.
    for (int i = 0; i < 60; i += interval_)
        m << QString::number(i);
    hours_->setItemTexts(h);
    minutes_->setItemTexts(m);
    hours_->setAccessibleName(QStringLiteral("hours"));
    minutes_->setAccessibleName(QStringLiteral("minutes"));
    for (auto *c : {hours_, minutes_}) {
        c->setSelectionBandVisible(false);
        connect(c, &ItemWheelPicker::currentIndexChanged, this, &DurationWheelPicker::columnChanged);
    }
    // The columns' own bands are off, so this one spans both; the picker owns it as its parent.
    new BandBackground(this, hours_);
    setCaptions(QStringLiteral("hours"), QStringLiteral("min"));
}

// Limits the value to 0:00 to 23:59 and rounds minutes down to a step, so 1 h 50 min with an
// interval of 15 shows 1 h 45 min.
void DurationWheelPicker::setDuration(std::chrono::seconds d)
{
    using namespace std::chrono;
    const qint64 maxMinutes = 23 * 60 + 59;
    const qint64 total = std::clamp<qint64>(duration_cast<minutes>(d).count(), 0, maxMinutes);
    const int h = int(total / 60);
    const int m = int(total % 60) / interval_;
    hours_->setCurrentIndex(h);
    minutes_->setCurrentIndex(m);
    last_ = duration();
}

std::chrono::seconds DurationWheelPicker::duration() const
{
    // An empty column reports -1, which counts as zero here.
    return std::chrono::seconds(qint64(std::max(0, hours_->currentIndex())) * 3600
                                + qint64(std::max(0, minutes_->currentIndex())) * interval_ * 60);
}

void DurationWheelPicker::setCaptions(const QString &hours, const QString &minutes)
{
    // Without a language, updateLanguageCaptions() returns early, so captions given here survive
    // later turns of the wheels.
    language_.clear();
    hours_->setCaption(hours);
    minutes_->setCaption(minutes);
}

// Switches to captions that follow the value; an empty code means English.
void DurationWheelPicker::setLanguage(const QString &code)
{
    language_ = code.isEmpty() ? QStringLiteral("en") : code;
    updateLanguageCaptions();
}

void DurationWheelPicker::updateLanguageCaptions()
{
    if (language_.isEmpty())
        return;
    if (language_ == QLatin1String("zh")) {
        hours_->setCaption(QStringLiteral("小时"));
        minutes_->setCaption(QStringLiteral("分钟"));
        return;
    }
    // The singular is for exactly one hour, so the caption has to be renewed whenever a column
    // changes.
    hours_->setCaption(hours_->currentIndex() == 1 ? QStringLiteral("hour") : QStringLiteral("hours"));
    minutes_->setCaption(QStringLiteral("min"));
}

void DurationWheelPicker::setTextStyle(const QFont &font, const QColor &color)
{
    for (auto *c : {hours_, minutes_}) {
        c->setTextFont(font);
        c->setTextColor(color);
    }
}

// Renews the captions on each change, but reports the duration only when it differs from the last
// one noted.
void DurationWheelPicker::columnChanged()
{
    updateLanguageCaptions();
    const auto d = duration();
    if (d == last_)
        return;
    last_ = d;
    emit durationChanged(d);
}

// ---- time of day (and day) -----------------------------------------------------------------

TimeWheelPicker::TimeWheelPicker(Mode mode, QWidget *parent)
    : QWidget(parent), mode_(mode), hour_(new ItemWheelPicker(this)), minute_(new ItemWheelPicker(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a day column date_ stays null, which is why the loops over the three columns test
    // for it.
    if (mode_ == Mode::DateAndTime) {
        date_ = new ItemWheelPicker(this);
        date_->setAccessibleName(QStringLiteral("day"));
        date_->setTextAlignment(Qt::AlignRight);
        layout->addWidget(date_, 5);
    }
    if (mode_ == Mode::DateAndTime) {
        layout->addWidget(hour_, 2);
        layout->addWidget(minute_, 2);
    } else {
        // Hours and minutes alone: two columns of a phone picker's width, side by side in the
        // middle, rather than two halves whose digits meet at the centre line.
        hour_->setFixedWidth(kTimeColumnWidth);
        minute_->setFixedWidth(kTimeColumnWidth);
        layout->addStretch(1);
        layout->addWidget(hour_);
        layout->addWidget(minute_);
        layout->addStretch(1);
    }
    QStringList h, m;
    for (int i = 0; i < 24; ++i)
        h << twoDigits(i);
    for (int i = 0; i < 60; ++i)
        m << twoDigits(i);
    hour_->setItemTexts(h);
    minute_->setItemTexts(m);
    hour_->setAccessibleName(QStringLiteral("hour"));
    minute_->setAccessibleName(QStringLiteral("minute"));
    hour_->setTextAlignment(Qt::AlignHCenter);
    minute_->setTextAlignment(Qt::AlignHCenter);
    for (auto *c : {date_, hour_, minute_}) {
        if (!c)
            continue;
        c->setSelectionBandVisible(false);
        connect(c, &ItemWheelPicker::currentIndexChanged, this, &TimeWheelPicker::columnMoved);
        connect(c, &ItemWheelPicker::settled, this, &TimeWheelPicker::columnSettled);
    }
    new BandBackground(this, hour_);
    // Must be set before setDateTime(), which builds the day texts with it.
    labeler_ = [](const QDate &d) { return QLocale().toString(d, QStringLiteral("ddd MMM d")); };
    setDateTime(Clock::now());
}

// Gives the first full minute not before the minimum, since the wheels show no seconds: 10:15:30
// becomes 10:16:00. Without a minimum the result is invalid, and callers test for that.
QDateTime TimeWheelPicker::lowest() const
{
    if (!minimum_.isValid())
        return {};
    QDateTime m = minimum_;
    const QTime t = m.time();
    if (t.second() != 0 || t.msec() != 0)
        m = m.addSecs(60 - t.second()).addMSecs(-t.msec());
    return m;
}

// The day list starts at the minimum's day, or at the value's day if that is earlier, so the value
// always has a row. Without a minimum it starts kDays before the value.
QDate TimeWheelPicker::firstDate() const
{
    if (minimum_.isValid())
        return std::min(lowest().date(), value_.date());
    return value_.date().addDays(-kDays);
}

void TimeWheelPicker::rebuildDates()
{
    if (!date_)
        return;
    dayZero_ = firstDate();
    // Leaves kDays after the value's day in either case. Without a minimum the value sits in the
    // middle of 2 * kDays + 1 rows; with a minimum three days earlier the last index is 3 + kDays.
    const int last = int(std::max<qint64>(dayZero_.daysTo(value_.date()), minimum_.isValid() ? 0 : kDays) + kDays);
    QStringList texts;
    texts.reserve(last + 1);
    for (int i = 0; i <= last; ++i)
        texts << labeler_(dayZero_.addDays(i));
    syncing_ = true;
    date_->setItemTexts(texts);
    syncing_ = false;
}

// An invalid value becomes the current time, and one before the minimum becomes lowest(). value_
// is set before rebuildDates() because the day list is laid out around it, and showValue() comes
// last because it counts from the new dayZero_.
void TimeWheelPicker::setDateTime(const QDateTime &value)
{
    QDateTime v = value.isValid() ? value : Clock::now();
    const QDateTime low = lowest();
    if (low.isValid() && v < minimum_)
        v = low;
    value_ = v;
    rebuildDates();
    showValue(false);
}

void TimeWheelPicker::setMinimumDateTime(const QDateTime &minimum)
{
    minimum_ = minimum;
    // Runs the present value through the new bound, which also rebuilds the day list.
    setDateTime(value_);
}

void TimeWheelPicker::setDateLabeler(std::function<QString(const QDate &)> labeler)
{
    if (!labeler)
        return;
    labeler_ = std::move(labeler);
    // Setting new texts does not choose a row, so showValue() follows to put the value's day back
    // under the centre line.
    rebuildDates();
    showValue(false);
}

void TimeWheelPicker::setTextStyle(const QFont &font, const QColor &color)
{
    for (auto *c : {date_, hour_, minute_}) {
        if (!c)
            continue;
        c->setTextFont(font);
        c->setTextColor(color);
    }
}

void TimeWheelPicker::showValue(bool animated)
{
    // Keeps columnMoved() from reading the columns while some still show the old value. An
    // animated turn goes on after the flag is cleared, so its later steps do reach columnMoved().
    syncing_ = true;
    // Bounds first, so that no column is held back by the bounds of the previous value.
    for (auto *c : {date_, hour_, minute_})
        if (c)
            c->setFirstEnabledIndex(0);
    if (date_)
        date_->setCurrentIndex(int(dayZero_.daysTo(value_.date())), animated);
    hour_->setCurrentIndex(value_.time().hour(), animated);
    minute_->setCurrentIndex(value_.time().minute(), animated);
    syncing_ = false;
    updateEnabled();
}

// Sets which hours and minutes may be chosen for the day shown. With a bound of 14:30, hours start
// at 14 on that day and minutes at 30 while the hour is 14; at hour 15, or on a later day, all
// minutes are open.
void TimeWheelPicker::updateEnabled()
{
    const QDateTime low = lowest();
    const QDate day = date_ ? dayZero_.addDays(std::max(0, date_->currentIndex())) : value_.date();
    const bool sameDay = low.isValid() && day == low.date();
    const int hourFloor = sameDay ? low.time().hour() : 0;
    // An hour still below the floor counts as the floor hour, since the wheel is about to turn
    // there.
    const bool sameHour = sameDay && hour_->currentIndex() <= hourFloor;
    const bool wasSyncing = syncing_;
    // A new bound can move a column at once and signal, which must not re-enter the handlers. The
    // old flag is restored in case the caller had already muted them.
    syncing_ = true;
    hour_->setFirstEnabledIndex(hourFloor);
    minute_->setFirstEnabledIndex(sameHour ? low.time().minute() : 0);
    syncing_ = wasSyncing;
}

// Turns the columns into a value and reports it. While a wheel passes below the bound the value is
// held at the bound, so listeners do not get a time before it. Without a day column the date of
// the old value is kept.
void TimeWheelPicker::columnMoved()
{
    if (syncing_)
        return;
    const QDate day = date_ ? dayZero_.addDays(std::max(0, date_->currentIndex())) : value_.date();
    QDateTime shown(day, QTime(std::max(0, hour_->currentIndex()), std::max(0, minute_->currentIndex())));
    const QDateTime low = lowest();
    if (low.isValid() && shown < low)
        shown = low;
    QDateTime current = value_;
    // Drops the seconds for the comparison, as the wheels cannot show them: a value of 10:15:42
    // equals wheels at 10:15.
    current.setTime(QTime(current.time().hour(), current.time().minute()));
    if (shown == current)
        return; // still the same minute: an untouched value keeps its seconds
    value_ = shown;
    emit dateTimeChanged(value_);
}

void TimeWheelPicker::columnSettled()
{
    if (syncing_)
        return;
    // The bounds are brought up to date before the value is read, because the minute bound depends
    // on the hour just chosen.
    updateEnabled();
    columnMoved();
    // Below the bound the wheels turn back to it.
    const QDateTime low = lowest();
    const QDate day = date_ ? dayZero_.addDays(std::max(0, date_->currentIndex())) : value_.date();
    const QDateTime shown(day, QTime(std::max(0, hour_->currentIndex()), std::max(0, minute_->currentIndex())));
    // columnMoved() has already raised value_ to the bound, so showing the value turns the wheels
    // up to it: with a bound of 14:30, wheels left at 13:45 turn to 14:30. The turn settles again,
    // and the check then passes.
    if (low.isValid() && shown < low)
        showValue(true);
}

} // namespace vorlo::platform
