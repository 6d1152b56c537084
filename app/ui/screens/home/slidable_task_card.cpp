/*
 * Shows one task as a row that slides sideways: time, title, chips, length and step count on a
 * glass card, with action panes at both ends. A task whose steps are still being generated gets a
 * spinner box instead, and that choice holds for the widget's lifetime. Construction builds the
 * parts and ends in a refresh, which fills what depends on language, clock, routine list and
 * theme; the plain texts come straight from the task. An existing card can be given another task,
 * so the pane buttons and the long press read the stored task when they fire. Edits go out through
 * the repository and the routine notifier, and messages go to the app's root messenger.
 */
#include "app/ui/screens/home/slidable_task_card.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/repositories/task_repository.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/kit/glass_container.h"
#include "app/ui/screens/create/create_task_modal.h"
#include "app/ui/screens/create/sub_task_editor_sheet.h"
#include "app/ui/screens/task/task_detail_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/display_text.h"
#include "platform/kit/backdrop_blur.h"
#include "platform/kit/long_press.h"
#include "platform/kit/message_host.h"
#include "platform/kit/navigator.h"
#include "platform/kit/slidable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <cmath>

namespace vorlo::detail {

namespace {

// The card's fonts, in one place: its parts are made with them, and warmFonts matches them.
QFont hoursFont() { return AppTheme::font(28, QFont::ExtraBold); }
QFont minutesFont() { return AppTheme::font(13, QFont::DemiBold); }
QFont titleFont() { return AppTheme::font(16, QFont::Bold); }
QFont chipFont() { return AppTheme::font(11, QFont::Bold); }
QFont infoFont() { return AppTheme::font(13); }

constexpr int kRadius = 24;

QColor faded(const QColor &c, double a) { return AppTheme::fade(c, a); }

// The card's first line: the title, then the repeat and expired chips. The title is cut
// with an ellipsis when they do not fit, but keeps at least kTitleShare of the line (or its
// whole width when shorter); past that the chips give way and cut their own texts.
class TitleLine : public QWidget {
public:
    static constexpr double kTitleShare = 0.5;
    static constexpr int kSpacing = 6;
    // The ignored width policy makes the layout disregard how wide the title would like to be, so
    // a long title is cut inside the card instead of widening it.
    explicit TitleLine(QWidget *parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }
    // The order of the chips matters: place() hands out room from the last one back, so the last
    // keeps its text longest. The filters let the line notice changes in its items that bring it
    // no resize.
    void setItems(QWidget *title, QList<QWidget *> chips)
    {
        title_ = title;
        chips_ = std::move(chips);
        title_->installEventFilter(this);
        for (QWidget *w : chips_)
            w->installEventFilter(this);
    }
    // The width everything would need uncut. Hidden chips count neither their own width nor the
    // gap before them.
    QSize sizeHint() const override
    {
        int w = title_ ? title_->sizeHint().width() : 0;
        int h = title_ ? title_->sizeHint().height() : 0;
        for (QWidget *c : chips_)
            if (!c->isHidden()) {
                w += kSpacing + c->sizeHint().width();
                h = std::max(h, c->sizeHint().height());
            }
        return {w, h};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    // Before its items are drawn: a chip or the title may have changed its size while the
    // line was hidden, when no layout request reaches it.
    void paintEvent(QPaintEvent *) override { place(); }
    bool event(QEvent *e) override
    {
        // A chip's text changed; or the line comes into view: Qt sends no layout request to a
        // hidden parent, so a card given another task while hidden would keep the old places.
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show)
            place();
        return QWidget::event(e);
    }
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // A chip shown or hidden, or a font that arrives with the style: measured again.
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent || e->type() == QEvent::FontChange
            || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish) {
            // The layout learns of the new hint here, but if the line keeps its size afterwards no
            // resize event follows, so the items are also placed at once.
            updateGeometry();
            place();
        }
        return QWidget::eventFilter(watched, e);
    }

private:
    // Example: a row of 200, a title of 180 and chips of 60 and 50. With gaps the chips want 122,
    // which would leave the title 78, but it keeps half the row, 100. Of the other 100 the last
    // chip takes 6 + 50, and the first gets 38 of its 60 after its own gap. They end up at 106 and
    // 150, and the row is exactly full.
    void place()
    {
        if (!title_)
            return;
        QList<QWidget *> shown;
        int chipsWidth = 0;
        for (QWidget *c : chips_)
            if (!c->isHidden()) {
                shown << c;
                chipsWidth += kSpacing + c->sizeHint().width();
            }
        const int rowWidth = width();
        const int natural = title_->sizeHint().width();
        const int kept = std::min(natural, int(std::ceil(rowWidth * kTitleShare)));
        // The bounds stay in order, as std::clamp requires: kept never exceeds natural, so the
        // lower bound cannot pass the upper one. A short title gets no more than its natural
        // width, and the chips then follow it directly.
        const int titleWidth = std::clamp(rowWidth - chipsWidth, std::min(kept, rowWidth), std::max(natural, 0));
        const int h = height();
        title_->setGeometry(0, (h - title_->sizeHint().height()) / 2, std::min(titleWidth, rowWidth),
                            title_->sizeHint().height());
        // What is left goes to the chips, the last (the expired mark) first: the repeat days
        // are cut before the mark is.
        int left = std::max(0, rowWidth - title_->width());
        QList<int> widths(shown.size(), 0);
        for (qsizetype i = shown.size() - 1; i >= 0; --i) {
            // With no room left a chip gets width 0 but stays visible in Qt's sense, so it comes
            // back as soon as the row grows.
            widths[i] = std::min(shown[i]->sizeHint().width(), std::max(0, left - kSpacing));
            left = std::max(0, left - kSpacing - widths[i]);
        }
        int x = title_->width();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            shown[i]->setGeometry(x + kSpacing, (h - shown[i]->sizeHint().height()) / 2, widths[i],
                                  shown[i]->sizeHint().height());
            x += kSpacing + widths[i];
        }
    }
    QWidget *title_ = nullptr;
    QList<QWidget *> chips_;
};

// One line, cut with an ellipsis.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole title apart from the cut one on screen. The null check lets the first call
    // through even when the title equals the empty initial value, so that the name and the
    // properties are set.
    void setFullText(const QString &t)
    {
        const QString full = platform::displayText(t);
        if (full == full_ && !text().isNull())
            return;
        full_ = full;
        hint_ = {};
        setAccessibleName(full_);
        setProperty(platform::kFullTextProperty, full_);
        setProperty(platform::kMayElideProperty, int(platform::TextCut::KeepsHalf));
        elide();
    }
    QSize minimumSizeHint() const override { return {20, sizeHint().height()}; }
    // Asked again and again by the line as it places its items: measured once per text and font.
    QSize sizeHint() const override
    {
        // Measured from the whole title, not from the cut text now shown; otherwise a title once
        // cut would ask for its cut width and never grow back in a wider row.
        if (!hint_.isValid())
            hint_ = {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
        return hint_;
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }
    void changeEvent(QEvent *e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
            // The cached size belongs to the old font, so it is dropped before the text is cut
            // again.
            hint_ = {};
            elide(); // cut again with the metrics it is drawn with
        }
    }

private:
    void elide()
    {
        // Cuts the full text again from the start each time, so widening the label restores
        // letters that an earlier cut took away.
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()));
        if (shown != text())
            setText(shown);
    }
    QString full_;
    mutable QSize hint_;
};

// A small rounded chip with an optional icon; colours follow the theme at paint time.
class Chip : public QLabel {
public:
    // The flag fixes the kind of chip for good: the expired one is drawn in the danger colour
    // without an icon, the other in ink with the repeat icon.
    Chip(bool expired, QWidget *parent) : QLabel(parent), expired_(expired)
    {
        setFont(chipFont());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setProperty(platform::kMayElideProperty, int(platform::TextCut::GivesWay));
    }
    // The hint is cleared and the geometry updated together: the latter reaches the title line as
    // a layout request, and the line then measures the chip anew.
    void setChipText(const QString &t)
    {
        if (t == text() && hint_.isValid())
            return;
        setText(t);
        hint_ = {};
        setProperty(platform::kFullTextProperty, t);
        updateGeometry();
    }
    // Measured once per text and font: the title line asks for it many times as it places.
    QSize sizeHint() const override
    {
        if (!hint_.isValid()) {
            const int icon = expired_ ? 0 : 14;
            // Must agree with paintEvent. For a text 40 wide the repeat chip is 40 + 12 + 17 = 69;
            // the text starts at 23 and ends 4 before the edge, which leaves it 42. The expired
            // chip is 52, and its text gets the same 42.
            hint_ = {fontMetrics().horizontalAdvance(text()) + 12 + (icon ? icon + 3 : 0), 20};
        }
        return hint_;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            hint_ = {};
        QLabel::changeEvent(e);
    }
    // Draws the whole chip itself instead of calling QLabel, which would neither leave room for
    // the icon nor cut the text with an ellipsis.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        const QColor fg = expired_ ? t.danger : faded(t.ink, 0.7);
        p.setPen(Qt::NoPen);
        p.setBrush(expired_ ? faded(t.danger, 0.12) : faded(t.ink, 0.08));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        int x = 6;
        if (!expired_) {
            AppIcons::paint(p, AppIcon::Repeat, QRectF(x, 3, 14, 14), fg);
            x += 17;
        }
        p.setPen(fg);
        p.setFont(font());
        const QRect box(x, 0, width() - x - 4, height());
        // Cut only for drawing: text() keeps the full wording, and the property below records what
        // is really to be seen.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
        p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (property(platform::kShownTextProperty).toString() != shown)
            setProperty(platform::kShownTextProperty, shown);
    }

private:
    bool expired_;
    mutable QSize hint_;
};

class IconLabel : public QWidget {
public:
    IconLabel(AppIcon icon, QWidget *parent) : QWidget(parent), icon_(icon) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        AppIcons::paint(p, icon_, QRectF(rect()), faded(AppTheme::of(this).ink, 0.5));
    }

private:
    AppIcon icon_;
};

// The thin bar between the time and the text, and the chevron at the right edge.
class Ornament : public QWidget {
public:
    Ornament(bool chevron, QWidget *parent) : QWidget(parent), chevron_(chevron)
    {
        if (chevron_)
            setFixedSize(20, 20);
        else
            setFixedSize(4, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = AppTheme::of(this).ink;
        if (chevron_) {
            AppIcons::paint(p, AppIcon::ChevronRight, QRectF(rect()), faded(ink, 0.3));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(faded(ink, 0.15));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    bool chevron_;
};

// As wide as the cards around it; below it, room for its shadow.
QRectF placeholderBox(const QRect &r) { return QRectF(r).adjusted(0, 4, 0, -10); }

// While the steps are written: a rounded box with a soft shadow, a spinner and the title.
class Placeholder : public QWidget {
public:
    explicit Placeholder(QWidget *parent) : QWidget(parent), timer_(this)
    {
        setMinimumHeight(88);
        timer_.setInterval(16);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // 8 degrees every 16 ms is a full turn in 45 ticks, about 0.7 s.
            angle_ = (angle_ + 8) % 360;
            // Repaints the spinner alone; the margin of 2 covers the round pen, which reaches
            // outside the arc's rectangle.
            update(spinnerRect().adjusted(-2, -2, 2, 2));
        });
        if (platform::Navigator::animationsEnabled()) // still in tests, the same on every run
            timer_.start();
    }
    QRect spinnerRect() const { return QRect(24, height() / 2 - 9, 18, 18); }
    QRectF box() const { return placeholderBox(rect()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        const QRectF box = this->box();
        // The blur is far dearer than the rest of the painting, and the spinner asks for a repaint
        // at every tick, so the shadow is kept as an image and made again when the size changes.
        if (shadow_.size() != size()) {
            QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            QPainter sp(&shape);
            sp.setRenderHint(QPainter::Antialiasing);
            sp.setPen(Qt::NoPen);
            sp.setBrush(AppTheme::fade255(t.shade, t.dark ? 90 : 30));
            sp.drawRoundedRect(box.translated(0, 4), kRadius, kRadius);
            sp.end();
            shadow_ = platform::gaussianBlur(shape, 5);
        }
        p.drawImage(QPoint(), shadow_);
        p.setPen(Qt::NoPen);
        p.setBrush(t.elevated);
        p.drawRoundedRect(box, kRadius, kRadius);
        QPen pen(faded(t.ink, 0.6), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negative start turns
        // the spinner clockwise. The arc spans 270 degrees and leaves a quarter open.
        p.drawArc(spinnerRect(), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
    QImage shadow_;
};

} // namespace

// An empty result means no repetition, and refresh() hides the chip for it. Seven days give the
// one word for daily; fewer give the day names in the list's own order, so 1 and 3 become the
// texts of day_1 and day_3 with a bare comma between. Numbers outside 1 to 7 are skipped.
QString SlidableTaskCard::repeatLabel(const QList<int> &repeatDays, const QString &language)
{
    if (repeatDays.isEmpty())
        return {};
    if (repeatDays.size() == 7)
        return AppStrings::get(QStringLiteral("daily"), language);
    static const char *const kDayKeys[7] = {"day_1", "day_2", "day_3", "day_4", "day_5", "day_6", "day_7"};
    QStringList names;
    for (int d : repeatDays)
        if (d >= 1 && d <= 7)
            names << AppStrings::get(QString::fromLatin1(kDayKeys[d - 1]), language);
    return names.join(QLatin1Char(','));
}

// A task expires once its start plus its whole length lies before now. A repeating one at 09:00
// for 30 minutes is still current at 09:30 exactly and expired just after. Completed tasks and
// planning mode never show the mark.
bool SlidableTaskCard::isExpired(const Task &task, bool isPlanningMode, const QDateTime &now)
{
    if (isPlanningMode || task.isCompleted())
        return false;
    QDateTime start = task.scheduledStart();
    if (!task.repeatDays().isEmpty()) {
        // Today's occurrence: the task's time of day on today's date.
        const QTime at = start.toLocalTime().time();
        // Takes today's date whatever the weekday, and drops the seconds of the stored time. A
        // repeating task at 23:50 therefore counts as still to come just after midnight, not as
        // left over from yesterday.
        start = QDateTime(now.toLocalTime().date(), QTime(at.hour(), at.minute()));
    }
    return start.addMSecs(task.totalDuration().count()) < now;
}

// The one rule for who may open the step editor. The long press, the screen reader's action and
// the sheet itself all ask here, so they cannot disagree.
bool SlidableTaskCard::canEditSteps(const Task &task)
{
    return !task.subTasks().isEmpty() && !task.isDecision() && !task.isQuickFocus();
}

// The base class is initialised first, so the title is read before the task is moved into its
// member.
SlidableTaskCard::SlidableTaskCard(platform::ProviderContainer &container, Task task, bool isPlanningMode,
                                   platform::SlidableGroup *group, QWidget *parent)
    : Screen(container, platform::displayText(task.title()), parent), task_(std::move(task)), planning_(isPlanningMode)
{
    setObjectName(QStringLiteral("SlidableTaskCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Decided once. A placeholder has no slidable_, which the other methods test to tell the two
    // forms apart, and rebind() refuses to turn one form into the other.
    if (task_.isGenerating())
        buildPlaceholder();
    else
        buildCard(group);
    // Comes after the parts are built, because refresh() fills the chips, the panes and the
    // accessible row.
    refreshNow();
}

void SlidableTaskCard::buildPlaceholder()
{
    auto *box = new Placeholder(this);
    placeholder_ = box;
    auto *row = new QHBoxLayout(box);
    // The left margin clears the spinner, which ends at 42. The drawn box starts 4 below the
    // widget's top and ends 10 above its bottom, so 14 and 20 both leave 10 inside it and the text
    // sits centred in the box.
    row->setContentsMargins(54, 14, 24, 20);
    placeholderText_ = new QLabel(
        QStringLiteral("AI is crafting '") + platform::displayText(task_.title()) + QStringLiteral("'..."), box);
    placeholderText_->setObjectName(QStringLiteral("placeholderText"));
    QFont f = AppTheme::font(14);
    f.setItalic(true);
    placeholderText_->setFont(f);
    placeholderText_->setWordWrap(true);
    AppTheme::setRole(placeholderText_, StyleRole::Secondary);
    row->addWidget(placeholderText_);
    layout()->addWidget(box);
}

void SlidableTaskCard::buildCard(platform::SlidableGroup *group)
{
    // Row, glass and content are each built inside their parent: styled once, in place.
    QWidget *content = nullptr;
    // The builder captures local variables by reference and fills content, which the long press
    // below needs, so it has to run while the Slidable is being constructed.
    slidable_ = new platform::Slidable(this, [&](QWidget *row) {
        auto *glass = new GlassContainer(nullptr, {.borderRadius = kRadius, .blur = 10.0, .opacity = 0.4},
                                         {.borderRadius = kRadius, .blur = 20.0, .opacity = 0.08}, row);
        content = buildContent(glass);
        glass->setChild(content);
        return glass;
    });
    // The key names the task the row stands for, so rebind() must change it along with the task.
    slidable_->setKey(task_.id());
    slidable_->setGroup(group);
    FocusRing::attach(slidable_, kRadius);
    layout()->addWidget(slidable_);

    longPress_ = new platform::LongPressDetector(content);
    longPress_->setEnabled(canEditSteps(task_));
    // A swipe begins with a press too; without this, a slow drag could open the step editor
    // halfway through.
    connect(slidable_, &platform::Slidable::dragStarted, longPress_, &platform::LongPressDetector::cancel);
    connect(longPress_, &platform::LongPressDetector::longPressStarted, this, [this] { showEditSubtasksSheet(); });
}

void SlidableTaskCard::warmFonts()
{
    for (const QFont &f : {hoursFont(), minutesFont(), titleFont(), chipFont(), infoFont()})
        QFontMetrics(f).height(); // loads the font engine, as the card's first measure would
}

// Builds the time column, the bar, the text column and the chevron from left to right. The chips
// stay without text here, since their wording needs the language, which refresh() supplies.
QWidget *SlidableTaskCard::buildContent(QWidget *parent)
{
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("cardContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(20, 16, 14, 16);
    row->setSpacing(14);

    auto *time = new QVBoxLayout;
    time->setSpacing(0);
    hours_ = new QLabel(content);
    hours_->setFont(hoursFont());
    hours_->setAlignment(Qt::AlignHCenter);
    minutes_ = new QLabel(content);
    minutes_->setFont(minutesFont());
    minutes_->setAlignment(Qt::AlignHCenter);
    AppTheme::setRole(minutes_, StyleRole::Secondary);
    time->addWidget(hours_);
    time->addWidget(minutes_);
    row->addLayout(time);
    row->addWidget(new Ornament(false, content));

    auto *text = new QVBoxLayout;
    text->setSpacing(6);
    auto *line = new TitleLine(content);
    auto *title = new ElidedLabel(line);
    title->setFont(titleFont());
    title_ = title;
    repeatChip_ = new Chip(false, line);
    expiredChip_ = new Chip(true, line);
    // The expired chip comes last so that it is the last to be cut.
    line->setItems(title_, {repeatChip_, expiredChip_});
    text->addWidget(line);
    auto *info = new QHBoxLayout;
    info->setSpacing(4);
    info->addWidget(new IconLabel(AppIcon::Timer, content));
    length_ = new QLabel(content);
    info->addWidget(length_);
    info->addSpacing(12);
    info->addWidget(new IconLabel(AppIcon::List, content));
    details_ = new QLabel(content);
    info->addWidget(details_);
    for (QLabel *l : {length_, details_}) {
        l->setFont(infoFont());
        AppTheme::setRole(l, StyleRole::Secondary);
    }
    info->addStretch();
    text->addLayout(info);
    // The stretch gives the text column all the width the fixed parts leave, and the title line
    // divides up that width.
    row->addLayout(text, 1);
    row->addWidget(new Ornament(true, content));
    // Needs the labels made above, so it stays at the end.
    fillTexts();
    return content;
}

// Holds the texts that depend on the task alone, in local time; called when the card is built and
// again for each new task. Lengths are cut down to whole minutes: 90 seconds show as 1 min, 59 as
// 0 min.
void SlidableTaskCard::fillTexts()
{
    const QDateTime start = task_.scheduledStart().toLocalTime();
    hours_->setText(start.toString(QStringLiteral("HH")));
    minutes_->setText(start.toString(QStringLiteral("mm")));
    static_cast<ElidedLabel *>(title_)->setFullText(task_.title());
    // Two long titles can share the same cut beginning, and then the label's visible text does not
    // change and announces nothing, though its wanted width may have. The title line is told here
    // in any case.
    title_->updateGeometry();
    const qint64 wholeMinutes = std::chrono::duration_cast<std::chrono::minutes>(task_.totalDuration()).count();
    length_->setText(QString::number(wholeMinutes) + QStringLiteral(" min"));
    details_->setText(QString::number(task_.subTasks().size()) + QStringLiteral(" steps"));
}

// Shows another task in this card. False means the caller needs a new card, because this one is a
// placeholder or the task would need one. The same task in the same mode returns true with nothing
// touched, so an open pane stays open.
bool SlidableTaskCard::rebind(Task task, bool isPlanningMode)
{
    if (!slidable_ || task.isGenerating())
        return false;
    if (task == task_ && isPlanningMode == planning_)
        return true;
    task_ = std::move(task);
    planning_ = isPlanningMode;
    setAccessibleName(platform::displayText(task_.title()));
    // The row is closed and a press in progress cancelled before the new texts appear, so that a
    // gesture begun on the old task does not act on the new one.
    slidable_->close(false);
    slidable_->setKey(task_.id());
    longPress_->cancel();
    longPress_->setEnabled(canEditSteps(task_));
    fillTexts();
    // Works out the chips, the saved state and the accessible row from the task just stored, so it
    // has to follow the assignments above.
    refreshNow();
    return true;
}

QList<QWidget *> SlidableTaskCard::tabStops() const { return slidable_ ? slidable_->tabStops() : QList<QWidget *>(); }

// The visible card without the room kept for its shadow: a placeholder of 300 by 88 at the origin
// gives a rectangle from y 4, 300 by 74.
QRect SlidableTaskCard::cardRect() const
{
    if (placeholder_)
        return placeholderBox(placeholder_->rect()).toRect().translated(placeholder_->pos());
    return slidable_ ? slidable_->geometry() : QRect();
}

void SlidableTaskCard::refresh()
{
    const QString language = watch(localeProvider);
    // A placeholder has neither chips nor panes, so there is nothing further to bring up to date.
    if (!slidable_)
        return;
    const QString repeat = repeatLabel(task_.repeatDays(), language);
    static_cast<Chip *>(repeatChip_)->setChipText(repeat);
    repeatChip_->setVisible(!repeat.isEmpty());
    // Judged at the moment of this refresh, so the mark appears with the first refresh after the
    // task has run out.
    const bool expired = isExpired(task_, planning_, platform::Clock::now());
    static_cast<Chip *>(expiredChip_)->setChipText(AppStrings::get(QStringLiteral("chip_expired"), language));
    expiredChip_->setVisible(expired);

    // Only the save action follows the routine list.
    const QList<Routine> routines = watch(routineListProvider);
    // A routine gets an id of its own when saved, so it is matched by title and total length; the
    // steps are not compared.
    saved_ = std::any_of(routines.begin(), routines.end(), [this](const Routine &r) {
        return r.title() == task_.title() && r.totalDuration() == task_.totalDuration();
    });
    const ThemeData &t = AppTheme::of(this);
    // Remembered so that event() can tell whether the panes were made for the look the card now
    // has.
    builtDark_ = t.dark;
    auto tr = [&language](const char *key) { return AppStrings::get(QString::fromLatin1(key), language); };
    // The panes' buttons act on task_ as it is when pressed: they are made again only for a
    // new language, look or saved state.
    const bool panesCurrent = paneTheme_ == &t && paneLanguage_ == language && paneSaved_ == saved_;
    paneTheme_ = &t;
    paneLanguage_ = language;
    paneSaved_ = saved_;
    if (!panesCurrent) {
        slidable_->setStartActions({
            {.label = tr("slide_do"),
             .icon = AppIcons::icon(AppIcon::Play, t.onInk),
             .background = t.ink,
             .foreground = t.onInk,
             .onPressed = [this] { navigator()->push(new TaskDetailScreen(container(), task_)); },
             .name = "slide_do",
             .radius = kRadius},
            {.label = tr("slide_edit"),
             .icon = AppIcons::icon(AppIcon::CalendarEdit, t.onAction),
             .background = t.actionNeutral,
             .foreground = t.onAction,
             .onPressed =
                 [this] {
                     platform::SheetOptions o;
                     o.name = QStringLiteral("CreateTaskModal");
                     o.isScrollControlled = true;
                     o.transparentBackground = true;
                     navigator()->showModalBottomSheet(new CreateTaskModal(container(), task_), o);
                 },
             .name = "slide_edit",
             .radius = kRadius},
        });
        // Once the task is saved the first button stays in place but is disabled, with another
        // label, icon and background.
        slidable_->setEndActions({
            {.label = saved_ ? tr("saved") : tr("save_as_routine"),
             .icon = AppIcons::icon(saved_ ? AppIcon::BookmarkAdded : AppIcon::BookmarkAdd, t.onAction),
             .background = saved_ ? t.actionNeutral : t.actionAccent,
             .foreground = t.onAction,
             .enabled = !saved_,
             .onPressed = [this] { saveAsRoutine(); },
             .name = "save_as_routine",
             .radius = kRadius},
            {.label = tr("slide_drop"),
             .icon = AppIcons::icon(AppIcon::Delete, t.onAction),
             .background = t.actionDanger,
             .foreground = t.onAction,
             .onPressed = [this] { drop(); },
             .name = "slide_drop",
             .radius = kRadius},
        });
    }
    // The panes and the long press, for a screen reader (a name of reasonable length).
    QList<platform::Slidable::AccessibleAction> extra;
    if (canEditSteps(task_))
        extra.append({tr("edit_steps"), [this] { showEditSubtasksSheet(); }});
    // Set at every refresh, outside the check on the panes, since the title and the right to edit
    // steps change with the task.
    slidable_->setAccessibleRow(task_.title().left(200), extra);
}

bool SlidableTaskCard::event(QEvent *e)
{
    // The actions' colours follow the theme the card is shown in.
    if ((e->type() == QEvent::Polish || e->type() == QEvent::PaletteChange) && slidable_
        && AppTheme::isDarkAt(this) != builtDark_)
        refreshNow();
    return Screen::event(e);
}

void SlidableTaskCard::saveAsRoutine()
{
    if (saved_)
        return; // counted once, also for a second tap before the list has refreshed
    // Only saved_ changes here. paneSaved_ still holds the old value, so the next refresh sees the
    // difference and makes the save button again as saved.
    saved_ = true;
    const Routine routine(QUuid::createUuid().toString(QUuid::WithoutBraces), task_.title(), task_.totalDuration(),
                          task_.subTasks());
    notifier(routineListProvider)->addRoutine(routine);
    showMessage(AppStrings::get(QStringLiteral("save_routine_success"), read(localeProvider)),
                platform::MessageHost::kDefaultDurationMs);
}

void SlidableTaskCard::drop()
{
    // No undo: the task goes at once, and the card with it at the list's next refresh.
    read(taskRepositoryProvider)->removeTask(task_.id());
    showMessage(QStringLiteral("Task deleted"), 4000);
}

void SlidableTaskCard::showEditSubtasksSheet()
{
    if (!canEditSteps(task_))
        return;
    platform::SheetOptions o;
    o.name = QStringLiteral("SubTaskEditorSheet");
    o.isScrollControlled = true;
    o.transparentBackground = true;
    auto &c = container();
    // The sheet's callback may run after this card has gone or shows another task, so it holds its
    // own copy of the task and the container, not the card. The container has to outlive the
    // sheet.
    const Task task = task_;
    auto *editor = new SubTaskEditorSheet(
        c, task.subTasks(), task.totalDuration(), false, [&c, task](const QList<SubTask> &edited) {
            // Saves the edited steps on the copy, under the task the sheet was opened for.
            c.read(taskRepositoryProvider)->updateTask(task.copyWith({.subTasks = edited}));
            platform::SnackBarOptions green;
            green.background = AppTheme::lightTheme().success;
            platform::rootScaffoldMessengerKey.showSnackBar(
                AppStrings::get(QStringLiteral("save"), c.read(localeProvider)), 1000, green);
        });
    navigator()->showModalBottomSheet(editor, o);
}

// Goes through the root messenger, which does not belong to the card, so the message can outlast a
// card that drop() has caused to be removed.
void SlidableTaskCard::showMessage(const QString &text, int durationMs, const QColor &background)
{
    platform::SnackBarOptions o;
    o.background = background;
    platform::rootScaffoldMessengerKey.showSnackBar(text, durationMs, o);
}

} // namespace vorlo::detail
