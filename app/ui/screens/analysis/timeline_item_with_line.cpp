/*
 * Shows one record on a vertical timeline: the dot and connecting line are painted in a left rail,
 * and the text sits in child widgets beside it. The button's checked state mirrors whether the
 * journal is open. A click passes through nextCheckState to setExpanded, which builds or clears
 * the journal and the media thumbnail together. The record's kind picks the dot's colour and
 * glyph, while the first line tests the flags itself. A long note is cut to a bounded number of
 * lines before the label gets it.
 */
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/media_providers.h"
#include "platform/base/display_text.h"

#include "app/data/providers/locale_provider.h"
#include "app/data/repositories/task_queries.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/screens/analysis/inline_audio_player.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/journal_media_box.h"
#include "app/ui/screens/analysis/photo_viewer_page.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/kit/haptics.h"
#include "platform/kit/long_press.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vorlo {

using analysis::RecordKind;

namespace {

constexpr int kRail = 28;
constexpr int kDot = 16;
// This gap is the content's bottom margin and so part of the item's own height, which lets the
// painted line run through it to the next item's dot.
constexpr int kGapBelow = 24;

// The note of a record: a tinted box for venting and decisions, a neutral one otherwise.
class NoteBox : public QWidget {
public:
    NoteBox(RecordKind kind, bool dark, QWidget *parent) : QWidget(parent), kind_(kind), dark_(dark) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const InsightPalette &pal = InsightPalette::of(dark_);
        // A default QColor is invalid, and that marks the neutral case below. Only after the box
        // is chosen does accent get the muted colour, for the icon.
        QColor accent;
        AppIcon icon = AppIcon::FormatQuote;
        if (kind_ == RecordKind::Venting) {
            accent = pal.venting;
            icon = AppIcon::Bubbles;
        } else if (kind_ == RecordKind::Decision) {
            accent = pal.decision;
            icon = AppIcon::Psychology;
        }
        if (accent.isValid()) {
            p.setPen(QPen(AppTheme::fade(accent, 0.3f), 1));
            p.setBrush(AppTheme::fade(accent, dark_ ? 0.12f : 0.06f));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::fade(AppTheme::of(dark_).ink, 0.04f));
            accent = AppTheme::of(dark_).mutedText;
        }
        // Half a pixel of inset keeps the one-pixel outline wholly inside the widget; on the bare
        // rect its outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // The icon covers x 10 to 26. The layout that buildJournal puts in this box starts its
        // text at 34, so move the two together.
        AppIcons::paint(p, icon, QRectF(10, 11, 16, 16), accent);
    }

private:
    RecordKind kind_;
    bool dark_;
};

// The note wrapped to the label's width, at most kNoteLines lines; when it goes on, the last
// line ends in an ellipsis. The lines are laid out here (no wrap of the label's own), so what
// shows is what was counted; only a head that can fill the lines is laid out at all.
class NoteText : public QLabel {
public:
    static constexpr int kNoteLines = 100;

    NoteText(QString note, QWidget *parent) : QLabel(parent), note_(std::move(note))
    {
        setTextFormat(Qt::PlainText);
        // The text's natural width comes from lines already broken for an earlier width. Ignoring
        // it lets the parent layout set the width, and the wrapping follows from that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // QWidget::setFont is not virtual, so this version only hides it. Called through a QLabel
    // pointer, the font would change without the note being laid out again for it.
    void setFont(const QFont &f)
    {
        QLabel::setFont(f);
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        relayout();
    }

private:
    // Setting the text changes the size hint, which can bring another resize. The width and font
    // are recorded before setText, so a second pass with the same values returns at once instead
    // of looping.
    void relayout()
    {
        const int w = std::max(1, contentsRect().width());
        if (w == laidOutWidth_ && font() == laidOutFont_)
            return;
        laidOutWidth_ = w;
        laidOutFont_ = font();
        setText(clamped(note_, font(), w));
    }
    // Returns the lines to show, joined by newlines. The work depends on the width and not on the
    // note's length: at a width of 200 at most 100 * 201 = 20100 characters are laid out, even
    // from a note of a million.
    static QString clamped(const QString &note, const QFont &font, int width)
    {
        // No glyph is narrower than a pixel, so this head holds every character the lines can.
        const qsizetype bound = qsizetype(kNoteLines) * (width + 1);
        QString head = note.left(bound);
        // QTextLayout breaks a line at U+2028 but not at a newline. The swap is one character for
        // one, so the positions the layout reports still index into head.
        head.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(head, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        // A head shorter than the note already proves that text was left out, even if the head
        // itself fits in fewer than 100 lines.
        bool more = head.size() < note.size();
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // A valid line after 100 stored ones is the 101st, so the note goes on. A note of
            // exactly 100 lines ends the loop normally and gets no ellipsis.
            if (lines.size() == kNoteLines) {
                more = true;
                break;
            }
            QString piece = head.mid(line.textStart(), line.textLength());
            // The join at the end supplies the line break, so a separator left in the piece would
            // show as an extra empty line.
            piece.remove(QChar::LineSeparator);
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1); // the blank a line breaks at stays out of it
            lines << piece;
        }
        layout.endLayout();
        if (more && !lines.isEmpty()) {
            // The last line shown ends in the ellipsis, shortened until both fit.
            const QFontMetrics fm(font);
            const QString dots(QChar(0x2026));
            QString last = lines.last();
            while (!last.isEmpty() && fm.horizontalAdvance(last + dots) > width)
                last.chop(last.size() > 1 && last.back().isLowSurrogate() ? 2 : 1);
            lines.last() = last + dots;
        }
        return lines.join(QLatin1Char('\n'));
    }

    QString note_;
    // The width used is at least 1, so -1 never matches and the first call lays the note out.
    int laidOutWidth_ = -1;
    QFont laidOutFont_;
};

} // namespace

TimelineItemWithLine::TimelineItemWithLine(platform::ProviderContainer &container, Task task, bool isDark, bool isLast,
                                           std::function<void()> onLongPress, QWidget *parent)
    : QAbstractButton(parent), container_(container), task_(std::move(task)), dark_(isDark), last_(isLast),
      onLongPress_(std::move(onLongPress))
{
    setObjectName(QStringLiteral("TimelineItemWithLine"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A stored title may be megabytes: what shows, and is named, is its start.
    setText(platform::displayText(task_.title()));
    setAccessibleName(platform::displayText(task_.title()));
    const ThemeData &t = AppTheme::of(dark_);
    const InsightPalette &pal = InsightPalette::of(dark_);

    auto *row = new QHBoxLayout(this);
    // Keeps the children clear of the painted rail: the content starts at 28 + 8 = 36, while the
    // dot ends at 22.
    row->setContentsMargins(kRail + 8, 0, 0, 0);
    row->setSpacing(12);
    content_ = new QWidget(this);
    auto *v = new QVBoxLayout(content_);
    v->setContentsMargins(0, 0, 0, last_ ? 0 : kGapBelow);
    v->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    time_ = new QLabel(content_);
    time_->setObjectName(QStringLiteral("timelineTime"));
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(AppTheme::font(12, QFont::DemiBold));
    time_->setProperty("vorloRole", QStringLiteral("secondary"));
    const QString language = container_.read(localeProvider);
    const QLocale locale = AppLocale::localeFor(language);
    time_->setText(locale.toString(recordTime(task_).toLocalTime(), QStringLiteral("HH:mm")));
    first->addWidget(time_);
    auto chip = [&](const QString &text, const QColor &color, AppIcon icon) {
        chip_ = new InsightPill(content_);
        chip_->setTextFont(AppTheme::font(11, QFont::Bold));
        chip_->set(text, color, AppTheme::fade(color, 0.12f), icon);
        first->addWidget(chip_);
    };
    // The first line tests the flags in its own order (quick focus first), not the dot's.
    if (task_.isQuickFocus()) {
        chip(QStringLiteral("Focus"), pal.quickFocus, AppIcon::Bolt);
    } else if (task_.isVenting()) {
        chip(QStringLiteral("Venting"), pal.venting, AppIcon::Mic);
    } else if (task_.isDecision()) {
        chip(QStringLiteral("Decision"), pal.decision, AppIcon::Psychology);
    } else {
        minutes_ = new QLabel(analysis::plannedActualText(task_), content_);
        minutes_->setObjectName(QStringLiteral("timelineMinutes"));
        minutes_->setTextFormat(Qt::PlainText);
        minutes_->setFont(AppTheme::font(12));
        minutes_->setProperty("vorloRole", QStringLiteral("secondary"));
        first->addWidget(minutes_);
        // The pill appears only when a deviation is returned. A positive one takes the overrun
        // colour and any other value the underrun colour.
        if (const auto d = analysis::timelineDeviation(task_)) {
            deviation_ = new InsightPill(content_);
            deviation_->setTextFont(AppTheme::font(11, QFont::Bold));
            const QColor c = *d > 0 ? pal.overrun : pal.underrun;
            deviation_->set(analysis::deviationText(*d), c, AppTheme::fade(c, 0.12f));
            first->addWidget(deviation_);
        }
    }
    first->addStretch();
    v->addLayout(first);
    title_ = new QLabel(platform::displayText(task_.title()), content_);
    title_->setObjectName(QStringLiteral("timelineTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    QFont tf = AppTheme::font(15, QFont::DemiBold);
    tf.setStrikeOut(task_.isAbandoned());
    title_->setFont(tf);
    if (task_.isAbandoned())
        title_->setProperty("vorloRole", QStringLiteral("secondary"));
    v->addWidget(title_);
    row->addWidget(content_, 1);
    Q_UNUSED(t)

    if (onLongPress_) {
        auto *press = new platform::LongPressDetector(this);
        connect(press, &platform::LongPressDetector::longPressStarted, this, [this](QPoint) {
            // Without this, the release that ends the hold would count as a click and toggle the
            // journal as well.
            setDown(false);
            onLongPress_();
        });
        // The long press has no pointer-free form: a screen reader gets it as an action.
        platform::setAccessible(this, accessibleName(), QAccessible::CheckBox);
        platform::setAccessibleBehaviour(
            this, {.actions = {{AppStrings::get(QStringLiteral("steps"), language), [this] { onLongPress_(); }}}});
    }
    // The feedback hangs on clicked, which setChecked does not emit, so opening the journal from
    // code, as the constructor does below, stays silent.
    connect(this, &QAbstractButton::clicked, this,
            [] { platform::Haptics::play(platform::HapticFeedback::SelectionClick); });
    // This has to come after the layouts are set up: an expanded start calls buildJournal, which
    // adds to both the content's column and the outer row.
    setExpanded(analysis::startsExpanded(task_, platform::Clock::now()));
}

// Replaces the button's own toggle. setExpanded sets the check mark itself, so the mark and the
// journal change together.
void TimelineItemWithLine::nextCheckState() { setExpanded(!expanded_); }

void TimelineItemWithLine::keyPressEvent(QKeyEvent *event)
{
    // The context key is the desktop's long press, as on a task card.
    if (!platform::takeLongPressKey(*event, onLongPress_))
        QAbstractButton::keyPressEvent(event);
}

void TimelineItemWithLine::setExpanded(bool expanded)
{
    // The flag alone is not enough to skip the work: if expanded is asked for and already set but
    // no journal exists yet, it still has to be built.
    if (expanded == expanded_ && (expanded ? journal_ != nullptr : journal_ == nullptr))
        return;
    expanded_ = expanded;
    setChecked(expanded);
    if (expanded)
        buildJournal();
    else
        clearJournal();
}

// Hiding takes the widgets out of the layout at once, while deleteLater leaves the deletion to the
// event loop. The location, note and audio widgets are children of the journal and go with it, so
// their pointers are only reset. The thumbnail belongs to the item itself and needs its own
// removal.
void TimelineItemWithLine::clearJournal()
{
    if (journal_) {
        journal_->hide();
        journal_->deleteLater();
    }
    if (thumbnail_) {
        thumbnail_->hide();
        thumbnail_->deleteLater();
    }
    journal_ = nullptr;
    location_ = nullptr;
    note_ = nullptr;
    audio_ = nullptr;
    thumbnail_ = nullptr;
    updateGeometry();
}

// Call this only through setExpanded, whose check prevents a second journal beside the first. The
// journal goes under the title, the thumbnail into the outer row at the right. A record with
// nothing to show still gets an empty journal widget, because a non-null pointer is what marks the
// item as built.
void TimelineItemWithLine::buildJournal()
{
    const ThemeData &t = AppTheme::of(dark_);
    const RecordKind kind = analysis::kindOf(task_);
    journal_ = new QWidget(content_);
    auto *v = new QVBoxLayout(journal_);
    v->setContentsMargins(0, 6, 0, 0);
    v->setSpacing(8);
    if (task_.journalLocation()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        auto *pin = new InsightPill(journal_);
        pin->setPadding(0, 0);
        pin->setIconSize(14);
        pin->set(QString(), t.neutralAction, Qt::transparent, AppIcon::LocationOn);
        // The pill shows only an icon and has no text, so this name is what a screen reader can
        // announce.
        pin->setAccessibleName(QStringLiteral("location"));
        line->addWidget(pin, 0, Qt::AlignTop);
        location_ = new QLabel(*task_.journalLocation(), journal_);
        location_->setObjectName(QStringLiteral("timelineLocation"));
        location_->setTextFormat(Qt::PlainText);
        location_->setWordWrap(true);
        location_->setFont(AppTheme::font(12));
        location_->setProperty("vorloRole", QStringLiteral("secondary"));
        line->addWidget(location_, 1);
        v->addLayout(line);
    }
    const auto &note = task_.journalNote();
    // A note that is exactly this text is treated as no note. The comparison covers the whole
    // string, so a longer note that contains it is still shown.
    if (note && !note->isEmpty() && *note != QStringLiteral("语音倾诉")) {
        auto *box = new NoteBox(kind, dark_, journal_);
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(34, 10, 12, 10);
        auto *text = new NoteText(*note, box);
        note_ = text;
        note_->setObjectName(QStringLiteral("timelineNote"));
        QFont nf = AppTheme::font(
            13, kind == RecordKind::Venting || kind == RecordKind::Decision ? QFont::Medium : QFont::Normal);
        nf.setItalic(true);
        // Called through text, whose own setFont also lays the note out; see NoteText.
        text->setFont(nf);
        h->addWidget(note_);
        v->addWidget(box);
    }
    if (task_.journalAudioPath()) {
        audio_ = new InlineAudioPlayer(*task_.journalAudioPath(), dark_, journal_);
        v->addWidget(audio_);
    }
    // The cast relies on the constructor having given content_ a QVBoxLayout; the outer row's cast
    // below relies on its QHBoxLayout in the same way.
    static_cast<QVBoxLayout *>(content_->layout())->addWidget(journal_);
    // During construction this only marks the journal as wanted; after a click on a visible item
    // it appears at once.
    journal_->show();
    // Any record with the venting flag keeps its media to itself, whatever else it is.
    if (!task_.isVenting() && (task_.journalImagePath() || task_.journalVideoPath())) {
        thumbnail_ = new JournalMediaBox(task_, 8, container_.read(documentsFolderProvider), this);
        thumbnail_->setFixedSize(50, 50);
        // The thumbnail is a button of its own, so a click on it opens the viewer and does not
        // toggle the journal.
        connect(thumbnail_, &QAbstractButton::clicked, this, [this] { showMediaViewer(container_, this, task_); });
        static_cast<QHBoxLayout *>(layout())->addWidget(thumbnail_, 0, Qt::AlignTop);
        thumbnail_->show();
    }
    updateGeometry();
}

// The kind comes before the outcome: an abandoned decision keeps the decision colour. Only plain
// records show success or danger.
QColor TimelineItemWithLine::dotColor() const
{
    const InsightPalette &pal = InsightPalette::of(dark_);
    switch (analysis::kindOf(task_)) {
    case RecordKind::Decision:
        return pal.decision;
    case RecordKind::Venting:
        return pal.venting;
    case RecordKind::QuickFocus:
        return pal.quickFocus;
    case RecordKind::Plain:
        break;
    }
    const ThemeData &t = AppTheme::of(dark_);
    return task_.isCompleted() ? t.success : t.danger;
}

// Plain records have the minutes label and no chip, the other kinds a chip and no minutes, so one
// of these two texts is empty for any record.
QString TimelineItemWithLine::chipText() const { return chip_ ? chip_->text() : QString(); }
QString TimelineItemWithLine::minutesText() const { return minutes_ ? minutes_->text() : QString(); }

// A record with both paths opens its video; the photo is used only when there is no video. Without
// a navigator above the given widget nothing opens.
void TimelineItemWithLine::showMediaViewer(platform::ProviderContainer &container, QWidget *from, const Task &task)
{
    auto *nav = platform::Navigator::of(from);
    if (!nav)
        return;
    if (task.journalVideoPath()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("VideoPlayerDialog");
        options.fullScreen = true;
        nav->showDialog(new VideoPlayerDialog(container, *task.journalVideoPath(), task.journalMediaMirrored()),
                        options);
    } else if (task.journalImagePath()) {
        PhotoViewerPage::show(nav,
                              new PhotoViewerPage(container, *task.journalImagePath(), task.journalMediaMirrored()));
    }
}

void TimelineItemWithLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(dark_);
    const double cx = kRail / 2.0;
    // With a rail of 28 and a dot of 16, the dot spans x 6 to 22 and y 1 to 17.
    const QRectF dot(cx - kDot / 2.0, 1, kDot, kDot);
    if (!last_) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(AppTheme::of(dark_).ink, 0.1f));
        // The line starts two pixels under the dot and reaches the item's bottom edge: at a height
        // of 80 it runs from y 19 to 80.
        p.drawRect(QRectF(cx - 1, dot.bottom() + 2, 2, height() - dot.bottom() - 2));
    }
    p.setPen(QPen(t.card, 2.5));
    p.setBrush(dotColor());
    p.drawEllipse(dot);
    std::optional<AppIcon> glyph;
    switch (analysis::kindOf(task_)) {
    case RecordKind::Decision:
        glyph = AppIcon::Star;
        break;
    case RecordKind::Venting:
        glyph = AppIcon::Heart;
        break;
    case RecordKind::QuickFocus:
        glyph = AppIcon::Bolt;
        break;
    case RecordKind::Plain:
        break;
    }
    QVariantList inks;
    if (glyph) {
        const QRectF box = dot.adjusted(3.5, 3.5, -3.5, -3.5);
        const QColor ink = AppTheme::inkOnAccent(dotColor());
        AppIcons::paint(p, *glyph, box, ink);
        inks << platform::drawnInk(box.toAlignedRect(), ink, true);
    }
    // Set on every paint, also with an empty list for a plain record, so the property matches what
    // was last drawn.
    setProperty(platform::kDrawnInkProperty, inks);
    // The base class's painting is not called, so keyboard focus would be invisible without this
    // outline.
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::fade(t.primary, 0.4f), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}

} // namespace vorlo
