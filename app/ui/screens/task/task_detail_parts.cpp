/*
 * Builds the widgets a running task is shown and ended with: a hand-painted checklist row and
 * countdown line, a full-screen message, and two panels for giving up or moving the task. The row
 * and the countdown hold only what their setters were last given; a setter stores the values and
 * asks for a repaint, and a tap on a row goes out as a signal without changing the row. The
 * message and the reschedule panel close by popping their own route, while the abort panel only
 * reports which button was pressed and leaves closing to its owner.
 */
#include "app/ui/screens/task/task_detail_parts.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/implicit_animation.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/soft_shadow.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/message_host.h"
#include "platform/kit/navigator.h"
#include "platform/kit/wheel_picker.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace vorlo::detail {

// ---- StepRow --------------------------------------------------------------------------

namespace {
constexpr double kLineHeight = 60; // a one-line row's text band
// Space kept above and below a title that wraps; a short title gets its room from kLineHeight
// instead.
constexpr double kTextPadding = 16;

QFont countdownFont() { return AppTheme::font(16, QFont::Bold, FontRole::Courier); }

// The one source of the title's font, so the width at which the text wraps is measured with the
// same weight it is painted in. Bold text is usually wider, so a title may need another line once
// its step becomes active.
QFont stepTitleFont(bool done, bool active)
{
    QFont tf = AppTheme::font(16, active ? QFont::Bold : QFont::Normal);
    tf.setStrikeOut(done);
    return tf;
}
} // namespace

// Starts as a plain, open step; titleFont_ is built for exactly that state and setState replaces
// it only when done or active changes. countdownMetrics_ is made from countdownFont_, so the font
// must stay declared before the metrics in the class.
StepRow::StepRow(QString title, QWidget *parent)
    : TapTarget(parent), title_(std::move(title)), titleFont_(stepTitleFont(false, false)),
      countdownFont_(countdownFont()), countdownMetrics_(countdownFont_),
      emphasis_(new ImplicitAnimation(this, kAnimationMs, 0, QEasingCurve::InOutCubic))
{
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProperty(platform::kFullTextProperty, title_);
    platform::setAccessible(this, title_, QAccessible::CheckBox);
    // Reads done_ at the time of the question, so assistive tools see the state last given to
    // setState. A click alone does not flip it: tapped() goes out and the owner has to answer with
    // setState.
    setAccessibleChecked([this] { return done_; });
    connect(this, &TapTarget::clicked, this, &StepRow::tapped);
}

// Width left for the title, which must match the text box in paintEvent or the measured height
// will not fit the painted lines. A 320 px row leaves 320 - 74 = 246 px; an active row with a 50
// px countdown leaves 246 - 62 = 184 px. The floor of 1 keeps a very narrow row from measuring
// with a zero or negative width.
double StepRow::textWidth(int rowWidth) const
{
    // box inset 2, circle 16 + 24 + 14 before the text, 16 after it (and the countdown).
    double w = rowWidth - 4 - 16 - 24 - 14 - 16;
    if (active_ && !countdown_.isEmpty())
        w -= countdownAdvance_ + 12;
    return std::max(1.0, w);
}

// Height of the band holding circle, title and countdown, at least 60 px. A title measured 38 px
// high gives 38 + 32 = 70, while one of 19 px gives 51 and is raised to 60. The title never
// changes after construction, so width and font are enough to identify a cached result; a setter
// for the title would have to clear bands_.
double StepRow::textBand(int rowWidth) const
{
    const double width = textWidth(rowWidth);
    // A hit is moved to the front, so the entry at the back is the least recently used. Unused
    // entries have width -1 and cannot match, because textWidth is at least 1.
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        if (bands_[i].textWidth == width && bands_[i].font == titleFont_) {
            std::rotate(bands_.begin(), bands_.begin() + i, bands_.begin() + i + 1);
            return bands_[0].height;
        }
    }
    // The whole title, on as many lines as it needs.
    const QRectF r =
        QFontMetricsF(titleFont_).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft, title_);
    // Moves the oldest entry to the front, where the next line overwrites it; the other
    // measurement survives as the second entry.
    std::rotate(bands_.begin(), bands_.end() - 1, bands_.end());
    bands_[0] = {width, titleFont_, std::max(kLineHeight, std::ceil(r.height()) + 2 * kTextPadding)};
    return bands_[0].height;
}

// Adds to the text band the room around it, with 20 px more in the active row for the progress
// bar. A one-line row is 64 px high, or 84 px when active: there the bar covers y 60 to 66, inside
// a box that ends at y 78.
int StepRow::heightForWidth(int w) const { return int(textBand(w)) + (active_ ? 24 : 4); }

QSize StepRow::sizeHint() const
{
    // A row no layout has placed yet has the default width of any widget, not its own.
    return {320, heightForWidth(testAttribute(Qt::WA_Resized) ? width() : 320)};
}

// Takes the whole state at once and can be called at every tick: the countdown is measured only
// when its text changed, and a new layout is requested only when something that can alter the
// height did. Progress outside 0..1 is clamped.
void StepRow::setState(bool done, bool active, const QString &countdown, double progress)
{
    const bool activeChanged = active != active_;
    const double advance = countdown == countdown_ ? countdownAdvance_ : countdownMetrics_.horizontalAdvance(countdown);
    // The countdown narrows the title, the bar adds its band: the height follows both.
    const bool heightChanged = activeChanged || advance != countdownAdvance_ || done != done_;
    if (done != done_ || activeChanged)
        titleFont_ = stepTitleFont(done, active);
    done_ = done;
    active_ = active;
    countdown_ = countdown;
    countdownAdvance_ = advance;
    progress_ = std::clamp(progress, 0.0, 1.0);
    emphasis_->animateTo(active ? 1.0 : 0.0);
    // Must come after the fields and titleFont_ are set, since the layout will ask heightForWidth,
    // which reads them.
    if (heightChanged)
        updateGeometry();
    setAccessibleDescription(active_ ? countdown_ : QString());
    update();
}

void StepRow::paintEvent(QPaintEvent *)
{
    const ThemeData &theme = AppTheme::of(AppTheme::isDarkAt(this));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -6);
    const double radius = 16;
    // Runs from 0 (plain) to 1 (active) and drives shadow and border together: the border goes
    // from 1 px at 10% opacity to 2 px at 65%. Halfway it is 1.5 px at 37.5%.
    const double emphasis = emphasis_->value();
    if (emphasis > 0)
        paintSoftShadow(p, box, radius, 12, 3, AppTheme::fade(theme.shade, (theme.dark ? 0.45 : 0.12) * emphasis));
    p.setPen(QPen(AppTheme::fade(theme.onSurface, 0.10 + 0.55 * emphasis), 1 + emphasis));
    p.setBrush(theme.card);
    p.drawRoundedRect(box, radius, radius);

    const double contentTop = box.top();
    // The same measurement heightForWidth uses, so circle, title and countdown are centred in the
    // band the layout reserved.
    const double lineHeight = textBand(width());
    const QRectF circle(box.left() + 16, contentTop + (lineHeight - 24) / 2, 24, 24);
    if (done_) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.onSurface);
        p.drawEllipse(circle);
        AppIcons::paint(p, AppIcon::Check, circle.adjusted(4, 4, -4, -4), theme.surface);
    } else {
        p.setPen(QPen(AppTheme::fade(theme.onSurface, 0.45), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }

    // Right edge of the title. The countdown takes its width plus a 12 px gap from it, the same
    // amount textWidth subtracts.
    double right = box.right() - 16;
    if (active_ && !countdown_.isEmpty()) {
        p.setFont(countdownFont_);
        p.setPen(theme.onSurface);
        const double w = countdownAdvance_;
        p.drawText(QRectF(right - w, contentTop, w, lineHeight), Qt::AlignVCenter | Qt::AlignRight, countdown_);
        right -= w + 12;
    }
    p.setFont(titleFont_);
    p.setPen(done_ ? theme.mutedText : theme.onSurface);
    const QRectF textBox(circle.right() + 14, contentTop, right - circle.right() - 14, lineHeight);
    const QString &shown = title_;
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, shown);
    setProperty(platform::kShownTextProperty, shown);

    if (active_) {
        const QRectF track(box.left() + 16, contentTop + lineHeight - 2, box.width() - 32, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(theme.onSurface, 0.10));
        p.drawRoundedRect(track, 3, 3);
        // The fill is a share of the track: in a 320 px row the track is 284 px wide, so a
        // progress of 0.5 fills 142 px. At 0 nothing is drawn over the track.
        if (progress_ > 0) {
            p.setBrush(theme.onSurface);
            p.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * progress_, track.height())), 3, 3);
        }
    }
}

// ---- EncouragementOverlay -------------------------------------------------------------

EncouragementOverlay::EncouragementOverlay(const QString &language, QWidget *parent)
    : QWidget(parent), animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("EncouragementOverlay"));
    const AppText t(language);
    title_ = t.tr(QStringLiteral("encourage_title"));
    content_ = t.tr(QStringLiteral("encourage_content"));
    platform::setAccessible(this, title_, QAccessible::Dialog, content_);
    ok_ = new QPushButton(t.tr(QStringLiteral("ok_cool")), this);
    ok_->setObjectName(QStringLiteral("encourageOk"));
    AppTheme::setRole(ok_, StyleRole::OnDarkTextButton); // white on the veil in both themes
    ok_->setCursor(Qt::PointingHandCursor);
    ok_->setFont(AppTheme::font(16, QFont::DemiBold));
    connect(ok_, &QPushButton::clicked, this, [this] { closeSelf(); });
    autoClose_ = new QTimer(this);
    autoClose_->setObjectName(QStringLiteral("encourageAutoClose"));
    autoClose_->setSingleShot(true);
    autoClose_->setInterval(kAutoCloseMs);
    connect(autoClose_, &QTimer::timeout, this, [this] { closeSelf(); });
    // Counts from construction, not from the end of the animation, so with the 800 ms entrance
    // about 2.2 seconds remain at full size.
    autoClose_->start();
    animation_->setDuration(kAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        value_ = v.toDouble();
        update();
    });
    // Without animations value_ keeps its initial 1.0, and the first paint already shows the final
    // picture.
    if (platform::Navigator::animationsEnabled()) {
        value_ = 0;
        animation_->start();
    }
}

// Shared end for the button and the timer. Stopping the timer first keeps it from popping a second
// time after a click; without a navigator above the widget only the timer stops.
void EncouragementOverlay::closeSelf()
{
    autoClose_->stop();
    if (auto *nav = platform::Navigator::of(this))
        nav->popRoute(this);
}

void EncouragementOverlay::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

// The button is a child widget and is not part of the painted, scaled content, so it is placed
// here at every resize: centred, 120 px below the middle and at least 44 px high.
void EncouragementOverlay::place()
{
    const QSize hint = ok_->sizeHint();
    ok_->setGeometry((width() - hint.width()) / 2, height() / 2 + 120, hint.width(), std::max(44, hint.height()));
}

void EncouragementOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(this);
    // Filled before opacity and scale are set, so the veil covers the whole widget from the first
    // frame while only the content grows in.
    p.fillRect(rect(), AppTheme::fade255(t.shade, int(255 * 0.95)));
    // Scale on an elastic curve over the whole animation, fade in over its first half.
    const double scale = QEasingCurve(QEasingCurve::OutElastic).valueForProgress(value_);
    const double opacity = std::min(1.0, value_ / 0.5);
    // The painter's scale and opacity do not reach the child button, so it stays hidden during the
    // first half and appears once the content is fully opaque.
    ok_->setVisible(value_ >= 1.0 || !platform::Navigator::animationsEnabled() || value_ > 0.5);
    p.setOpacity(opacity);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moves the origin to the centre and back around the scaling, so the content grows from the
    // middle instead of from the top left corner.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    const double w = width() - 64;
    double y = height() / 2.0 - 150;
    AppIcons::paint(p, AppIcon::Heart, QRectF(centre.x() - 40, y, 80, 80), AppTheme::of(this).heart);
    y += 80 + 24;
    QFont tf = AppTheme::font(32, QFont::Black);
    p.setFont(tf);
    p.setPen(t.onMedia);
    // The height of 0 is only a start for measuring: boundingRect returns the height the wrapped
    // title needs, and the text below is placed from that.
    const QRectF titleBox(32, y, w, 0);
    const QRectF titleRect = p.boundingRect(titleBox, Qt::AlignHCenter | Qt::TextWordWrap, title_);
    p.drawText(QRectF(32, y, w, titleRect.height()), Qt::AlignHCenter | Qt::TextWordWrap, title_);
    y += titleRect.height() + 16;
    QFont cf = AppTheme::font(18);
    p.setFont(cf);
    p.setPen(AppTheme::fade(t.onMedia, 0.8));
    p.drawText(QRectF(32, y, w, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, content_);
}

// ---- AbortSheet -----------------------------------------------------------------------

AbortSheet::AbortSheet(const QString &language, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AbortSheet"));
    const AppText t(language);
    platform::setAccessible(this, t.tr(QStringLiteral("abort_title")), QAccessible::Dialog);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(0);
    SheetFrame::attach(this, 24, SheetFrame::Ground::Card);
    column->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto *title = new QLabel(t.tr(QStringLiteral("abort_title")), this);
    title->setObjectName(QStringLiteral("abortTitle"));
    title->setFont(AppTheme::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(12);
    auto *content = new QLabel(t.tr(QStringLiteral("abort_content")), this);
    content->setObjectName(QStringLiteral("abortContent"));
    AppTheme::setRole(content, StyleRole::Secondary);
    content->setFont(AppTheme::font(14));
    content->setAlignment(Qt::AlignCenter);
    content->setWordWrap(true);
    // Rich text is used for the 150% line height. The translated text is escaped first, so
    // characters such as & or < in it appear as written and are not read as markup.
    content->setTextFormat(Qt::RichText);
    content->setText(QStringLiteral("<div style=\"line-height:150%;\">%1</div>")
                         .arg(t.tr(QStringLiteral("abort_content")).toHtmlEscaped()));
    column->addWidget(content);
    column->addSpacing(24);
    reschedule_ = new QPushButton(t.tr(QStringLiteral("reschedule")), this);
    reschedule_->setObjectName(QStringLiteral("abortReschedule"));
    reschedule_->setFixedHeight(56);
    reschedule_->setCursor(Qt::PointingHandCursor);
    reschedule_->setIconSize(QSize(20, 20));
    column->addWidget(reschedule_);
    column->addSpacing(12);
    quit_ = new QPushButton(t.tr(QStringLiteral("btn_quit")), this);
    quit_->setObjectName(QStringLiteral("abortQuit"));
    AppTheme::setRole(quit_, StyleRole::DangerOutlined);
    quit_->setFixedHeight(56);
    quit_->setCursor(Qt::PointingHandCursor);
    column->addWidget(quit_);
    column->addSpacing(8);
    cancel_ = new QPushButton(t.tr(QStringLiteral("cancel")), this);
    cancel_->setObjectName(QStringLiteral("abortCancel"));
    AppTheme::setRole(cancel_, StyleRole::MutedTextButton);
    cancel_->setCursor(Qt::PointingHandCursor);
    column->addWidget(cancel_);
    connect(reschedule_, &QPushButton::clicked, this, &AbortSheet::rescheduleChosen);
    connect(quit_, &QPushButton::clicked, this, &AbortSheet::quitChosen);
    connect(cancel_, &QPushButton::clicked, this, &AbortSheet::cancelChosen);
}

void AbortSheet::paintEvent(QPaintEvent *)
{
    // The icon follows the theme the sheet is shown in. Set only when that changes: a new icon
    // lays the button out again, which paints the sheet again (at every frame, a core's worth).
    const bool dark = AppTheme::isDarkAt(this);
    // iconDark_ is empty until the first paint, so that paint always sets the icon, in either
    // theme.
    if (iconDark_ == dark)
        return;
    iconDark_ = dark;
    reschedule_->setIcon(AppIcons::icon(AppIcon::CalendarEdit, AppTheme::of(dark).onPrimary, 20));
}

// ---- RescheduleSheet ------------------------------------------------------------------

RescheduleSheet::RescheduleSheet(platform::ProviderContainer &container, const QString &language,
                                 const QDateTime &initial, const QDateTime &minimum, QWidget *parent)
    : QWidget(parent), container_(container), chosen_(initial)
{
    setObjectName(QStringLiteral("RescheduleSheet"));
    const AppText t(language);
    platform::setAccessible(this, t.tr(QStringLiteral("reschedule")), QAccessible::Dialog);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    SheetFrame::attach(this, 28, SheetFrame::Ground::Card);
    auto *heading = new QLabel(t.tr(QStringLiteral("reschedule")), this);
    heading->setObjectName(QStringLiteral("rescheduleHeading"));
    heading->setFont(AppTheme::font(18, QFont::Bold));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    picker_ = new platform::TimeWheelPicker(platform::TimeWheelPicker::Mode::DateAndTime, this);
    picker_->setObjectName(QStringLiteral("rescheduleWheels"));
    // Locale and format are captured by value, because the wheels call this long after the
    // constructor and its language argument are gone.
    picker_->setDateLabeler([locale = AppLocale::localeFor(language),
                             format = AppStrings::get(QStringLiteral("date_day_weekday"), language)](const QDate &d) {
        return locale.toString(d, format);
    });
    picker_->setMinimumDateTime(minimum);
    picker_->setDateTime(initial);
    column->addWidget(picker_, 1);
    save_ = new QPushButton(t.tr(QStringLiteral("save")), this);
    save_->setObjectName(QStringLiteral("rescheduleSave"));
    save_->setFixedHeight(48);
    save_->setCursor(Qt::PointingHandCursor);
    column->addWidget(save_);
    // Connected after the minimum and the start value are set, so setting up the wheels causes no
    // haptic click and no chosenChanged.
    connect(picker_, &platform::TimeWheelPicker::dateTimeChanged, this, [this](const QDateTime &v) {
        HapticHelper(container_).selectionClick();
        // Stored before the signal goes out, so a slot that calls chosen() already gets the new
        // value.
        chosen_ = v;
        emit chosenChanged(v);
    });
    // Saving only closes the sheet. The owner takes the time from chosen() or chosenChanged; until
    // a wheel reports a change, chosen() is the initial value.
    connect(save_, &QPushButton::clicked, this, [this] {
        if (auto *nav = platform::Navigator::of(this))
            nav->popRoute(this);
    });
}

void RescheduleSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The wheels follow the theme the sheet is shown in.
    picker_->setTextStyle(AppTheme::font(20), AppTheme::of(AppTheme::isDarkAt(this)).onSurface);
}

// ---- CountdownText ---------------------------------------------------------------------

CountdownText::CountdownText(QWidget *parent) : QWidget(parent)
{
    setFont(AppTheme::font(24, QFont::Bold, FontRole::Courier));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Does nothing when text and colour are both unchanged, so it can be called more often than the
// display changes. No new layout is requested, because sizeHint does not depend on the text.
void CountdownText::setText(const QString &text, const QColor &color)
{
    if (text == text_ && color == color_)
        return;
    text_ = text;
    color_ = color;
    setAccessibleName(text);
    setProperty(platform::kShownTextProperty, text);
    update();
}

// Measured on a fixed sample, not on the current text, so the top bar does not shift as the digits
// change.
QSize CountdownText::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("+ 000:00")), fm.height()};
}

void CountdownText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace vorlo::detail
