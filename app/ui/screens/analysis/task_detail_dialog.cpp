/*
 * Shows one task record as a dialog card: status, title and date, then planned against actual time
 * and the journal where the record has them. The constructor builds it all once from the task,
 * theme flag and locale it is given, and leaves out blocks that do not apply. A click on the media
 * box runs openMedia(), which opens a video player or a PhotoDialog through the navigator.
 * sizeHint() fixes the card's width and works out the matching height, while FittingScroll lets a
 * long journal shrink and scroll. PhotoDialog loads its picture once and fits it to the size it
 * gets.
 */
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/data/providers/media_providers.h"
#include "platform/base/display_text.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/video_player_dialog.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/journal_media_box.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kMaxWidth = 400;

// A scroll area as tall as what it holds (the dialog caps it to what the screen leaves).
class FittingScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        // Wrapped text grows taller as it gets narrower, so the height is measured at the
        // viewport's width. The floor of 200 keeps a very narrow viewport, such as one not laid
        // out yet, from giving a huge height: at 90 wide the content is still measured at 200.
        const int w = std::max(200, viewport()->width());
        const int h = widget()->hasHeightForWidth() ? widget()->heightForWidth(w) : widget()->sizeHint().height();
        return {w, h};
    }
    // The low minimum lets the layout squeeze the journal down to 60 high and scroll it, so the
    // journal gives way before the head does.
    QSize minimumSizeHint() const override { return {0, 60}; }
};

// A one-pixel rule: the constructor fixes its thickness and the layout stretches the other
// dimension.
class Divider : public QWidget {
public:
    Divider(bool vertical, bool dark, QWidget *parent) : QWidget(parent), dark_(dark)
    {
        if (vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::fade(AppTheme::of(dark_).ink, 0.1f));
    }

private:
    bool dark_;
};

// The quotation-mark box of the note.
class NoteFrame : public QWidget {
public:
    NoteFrame(bool dark, QWidget *parent) : QWidget(parent), dark_(dark) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(AppTheme::of(dark_).ink, 0.04f));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The icon ends 30 from the top (12 + 18), and the dialog's layout for this box starts the
        // note at 36, so the two do not overlap. Change these numbers together.
        AppIcons::paint(p, AppIcon::FormatQuote, QRectF(12, 12, 18, 18), AppTheme::fade(AppTheme::of(dark_).ink, 0.3f));
    }

private:
    bool dark_;
};

} // namespace

// Screen, as the base class, reads the title from task before task is moved into task_. The body
// must use task_ and locale_, since both parameters have been moved from.
TaskDetailDialog::TaskDetailDialog(platform::ProviderContainer &container, Task task, bool isDark, QString locale,
                                   QWidget *parent)
    : Screen(container, platform::displayText(task.title()), parent), task_(std::move(task)), dark_(isDark),
      locale_(std::move(locale))
{
    setObjectName(QStringLiteral("TaskDetailDialog"));
    const ThemeData &t = AppTheme::of(dark_);
    // Hides QObject::tr inside the constructor: keys are looked up in AppStrings for locale_, not
    // in Qt's own translations.
    auto tr = [this](const char *key) { return AppStrings::get(QString::fromLatin1(key), locale_); };
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 24, 24, 24);
    v->setSpacing(20);

    // Head.
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    status_ = new InsightPill(this);
    status_->setObjectName(QStringLiteral("statusPill"));
    status_->setTextFont(AppTheme::font(11, QFont::Bold));
    status_->setPadding(10, 4);
    const analysis::RecordStatus st = analysis::recordStatus(task_);
    // Green and red become the theme's success and danger colours; any other status colour falls
    // through to info.
    const QColor sc = st.color == analysis::StatusColor::Green ? t.success
        : st.color == analysis::StatusColor::Red               ? t.danger
                                                               : t.info;
    status_->set(AppStrings::get(st.key, locale_).toUpper(), sc, AppTheme::fade(sc, 0.12f));
    texts->addWidget(status_, 0, Qt::AlignLeft);
    title_ = new QLabel(platform::displayText(task_.title()), this);
    title_->setObjectName(QStringLiteral("recordTitle"));
    // A QLabel left to detect the format could take a title with angle brackets for rich text;
    // plain text shows it as typed. The location and the note are set the same way.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setFont(AppTheme::font(22, QFont::Bold));
    texts->addWidget(title_);
    // Month names stay in US English whatever locale_ is. The start is converted to local time
    // first, so the day is the user's: 23:30 UTC shows as the next day in a zone two hours ahead.
    date_ = new QLabel(QLocale(QLocale::English, QLocale::UnitedStates)
                           .toString(task_.scheduledStart().toLocalTime(), QStringLiteral("MMM d, yyyy")),
                       this);
    date_->setObjectName(QStringLiteral("recordDate"));
    date_->setFont(AppTheme::font(13));
    date_->setProperty("vorloRole", QStringLiteral("secondary"));
    texts->addWidget(date_);
    head->addLayout(texts, 1);
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setProperty("vorloRole", QStringLiteral("iconButton"));
    close_->setAccessibleName(tr("nav_close"));
    close_->setIcon(AppIcons::icon(AppIcon::Close, AppTheme::of(dark_).ink, 22));
    close_->setIconSize(QSize(22, 22));
    close_->setFixedSize(40, 40);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QPushButton::clicked, this, [this] { closeRoute(); });
    head->addWidget(close_, 0, Qt::AlignTop);
    v->addLayout(head);

    // Planned against actual.
    if (!task_.isDecision() && !task_.isQuickFocus()) {
        // Decisions and quick-focus records skip this block, so planned_ and actual_ are assigned
        // only for other tasks.
        auto *block = new QWidget(this);
        block->setObjectName(QStringLiteral("timeBlock"));
        auto *h = new QHBoxLayout(block);
        h->setContentsMargins(0, 0, 0, 0);
        // Both columns are added with stretch 1, which puts the divider midway between them.
        h->addWidget(buildStatItem(block, AppIcon::Schedule, tr("planned_time"),
                                   QString::number(analysis::wholeMinutes(task_.totalDuration())) + QLatin1Char('m'),
                                   &planned_),
                     1);
        h->addWidget(new Divider(true, dark_, block));
        // Without an actual duration the value is two dashes, since 0m would read as a measured
        // zero.
        h->addWidget(
            buildStatItem(block, AppIcon::Timer, tr("actual_time"),
                          task_.actualDuration()
                              ? QString::number(analysis::wholeMinutes(*task_.actualDuration())) + QLatin1Char('m')
                              : QStringLiteral("--"),
                          &actual_),
            1);
        v->addWidget(block);
    }

    // The journal.
    const bool hasNote = task_.journalNote() && !task_.journalNote()->isEmpty();
    // An empty note counts as none, whereas a location or a media path counts as soon as it is
    // set. Any one of the three brings in the journal, and location_, note_ and media_ are
    // assigned only for the parts the record has.
    const bool hasMedia = task_.journalImagePath() || task_.journalVideoPath();
    if (task_.journalLocation() || hasNote || hasMedia) {
        auto *scroll = new FittingScroll(this);
        ScrollView::takeTabOnlyToScroll(scroll);
        scroll->setFrameShape(QFrame::NoFrame);
        // The journal follows the viewport's width, so its labels wrap and only the height needs
        // scrolling; this is why the horizontal bar can be off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        platform::setAccessible(scroll, tr("journal_photo"), QAccessible::Pane);
        // Made without a parent: setWidget() below makes the scroll area its owner, after its
        // layout has been filled.
        journal_ = new QWidget;
        journal_->setObjectName(QStringLiteral("journal"));
        journal_->setAutoFillBackground(false);
        auto *jv = new QVBoxLayout(journal_);
        jv->setContentsMargins(0, 0, 0, 0);
        jv->setSpacing(14);
        if (task_.journalLocation()) {
            auto *line = new QHBoxLayout;
            line->setSpacing(6);
            auto *pin = new InsightPill(journal_);
            pin->setPadding(0, 0);
            pin->setIconSize(16);
            // The pill has an icon but no text, so it needs the accessible name given below.
            pin->set(QString(), t.mutedText, Qt::transparent, AppIcon::LocationOn);
            pin->setAccessibleName(QStringLiteral("location"));
            line->addWidget(pin, 0, Qt::AlignTop);
            location_ = new QLabel(*task_.journalLocation(), journal_);
            location_->setObjectName(QStringLiteral("recordLocation"));
            location_->setTextFormat(Qt::PlainText);
            location_->setWordWrap(true);
            location_->setFont(AppTheme::font(13));
            line->addWidget(location_, 1);
            jv->addLayout(line);
        }
        if (hasNote) {
            auto *box = new NoteFrame(dark_, journal_);
            auto *bl = new QVBoxLayout(box);
            bl->setContentsMargins(16, 36, 16, 16);
            note_ = new QLabel(*task_.journalNote(), box);
            note_->setObjectName(QStringLiteral("recordNote"));
            note_->setTextFormat(Qt::PlainText);
            note_->setWordWrap(true);
            QFont nf = AppTheme::font(14);
            nf.setItalic(true);
            note_->setFont(nf);
            bl->addWidget(note_);
            jv->addWidget(box);
        }
        if (hasMedia) {
            media_ = new JournalMediaBox(task_, 12, read(documentsFolderProvider), journal_);
            media_->setObjectName(QStringLiteral("mediaBox"));
            media_->setFixedHeight(180);
            // A record with both a video and a photo is tagged as a video, the same precedence as
            // in openMedia(); keep the two in step.
            media_->setTag(task_.journalVideoPath() ? tr("journal_video") : tr("journal_photo"));
            connect(media_, &QAbstractButton::clicked, this, &TaskDetailDialog::openMedia);
            jv->addWidget(media_);
        }
        scroll->setWidget(journal_);
        // The stretch gives the journal the height that the head and the time block leave.
        v->addWidget(scroll, 1);
    }
    refreshNow();
}

// Builds one column, the labelled icon above the value, and returns it as a child of parent. The
// value's label also goes back through valueLabel, which must not be null; the constructor fills
// planned_ and actual_ this way.
QWidget *TaskDetailDialog::buildStatItem(QWidget *parent, AppIcon icon, const QString &label, const QString &value,
                                         QLabel **valueLabel)
{
    const ThemeData &t = AppTheme::of(dark_);
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto *l = new InsightPill(w);
    l->setPadding(0, 0);
    l->setIconSize(14);
    l->setTextFont(AppTheme::font(12, QFont::Medium));
    l->set(label, t.mutedText, Qt::transparent, icon);
    v->addWidget(l, 0, Qt::AlignHCenter);
    auto *val = new QLabel(value, w);
    val->setFont(AppTheme::font(20, QFont::Bold, FontRole::Mono));
    val->setAlignment(Qt::AlignCenter);
    v->addWidget(val);
    *valueLabel = val;
    return w;
}

// Runs on a click on the media box. Without a navigator there is nothing to show a dialog with, so
// the click has no effect.
void TaskDetailDialog::openMedia()
{
    auto *nav = navigator();
    if (!nav)
        return;
    // The video wins when both paths are set, so the photo opens only for a record without a
    // video. Each path is dereferenced only after the test that it is set.
    if (task_.journalVideoPath()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("VideoPlayerDialog");
        options.fullScreen = true;
        nav->showDialog(new VideoPlayerDialog(container(), *task_.journalVideoPath(), task_.journalMediaMirrored()),
                        options);
    } else if (task_.journalImagePath()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("PhotoDialog");
        options.transparentBackground = true;
        nav->showDialog(new PhotoDialog(container(), *task_.journalImagePath(), task_.journalMediaMirrored()), options);
    }
}

QFuture<std::any> TaskDetailDialog::show(platform::Navigator *nav, TaskDetailDialog *dialog)
{
    platform::DialogOptions o;
    o.name = QStringLiteral("TaskDetailDialog");
    // paintEvent() draws the card with rounded corners, so the dialog's own background must be
    // clear or it would show behind them.
    o.transparentBackground = true;
    return nav->showDialog(dialog, o);
}

// The width is fixed at 400 and the height is what the layout needs at that width, because the
// wrapped title, location and note take more lines when narrower. The base class's height serves
// only while the layout's height does not depend on its width.
QSize TaskDetailDialog::sizeHint() const
{
    const QSize s = Screen::sizeHint();
    const int w = kMaxWidth;
    return {w, layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : s.height()};
}

void TaskDetailDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(InsightPalette::of(dark_).recordCard);
    p.drawRoundedRect(QRectF(rect()), 24, 24);
}

PhotoDialog::PhotoDialog(platform::ProviderContainer &container, const QString &imagePath, bool mirrored,
                         QWidget *parent)
    : Screen(container, QStringLiteral("Photo"), parent), mirrored_(mirrored)
{
    setObjectName(QStringLiteral("PhotoDialog"));
    // Loaded once, so that sizeHint() and paintEvent() work on the same picture. The result may be
    // null, and both test for that.
    image_ = JournalMediaBox::loadPicture(imagePath, QSize(2048, 2048), read(documentsFolderProvider));
    refreshNow();
}

QSize PhotoDialog::sizeHint() const
{
    if (image_.isNull())
        return {280, 200};
    // Fits the picture into 560 x 760 with its proportions kept: 2000 x 1000 becomes 560 x 280,
    // and 1000 x 2000 becomes 380 x 760. A picture smaller than the box is enlarged in the same
    // way.
    return image_.size().scaled(560, 760, Qt::KeepAspectRatio);
}

void PhotoDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Without a picture the dialog shows an error icon, centred by taking half of its 48 pixels
    // off the middle. The early return also keeps an empty size out of the fit below.
    if (image_.isNull()) {
        p.fillRect(rect(), AppTheme::of(this).media);
        QColor c(AppTheme::of(this).onMedia);
        c.setAlphaF(0.5f);
        AppIcons::paint(p, AppIcon::ErrorOutline, QRectF(width() / 2.0 - 24, height() / 2.0 - 24, 48, 48), c);
        return;
    }
    // The dialog may get a size other than its hint, so the fit is worked out again and centred: a
    // square picture in a 600 x 400 dialog is drawn 400 x 400 with 100 free at each side.
    const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
    QRect r((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    if (mirrored_) {
        // Together the two steps map x to width() - x, which flips the picture and keeps it
        // centred: in a dialog 600 wide, an edge at 100 goes to 500 and one at 500 to 100. The
        // scale alone would send it to negative x, outside the widget.
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    p.drawImage(r, image_);
}

} // namespace vorlo
