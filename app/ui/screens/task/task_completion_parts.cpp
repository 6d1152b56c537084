/*
 * Paints the pieces of the task completion sheet by hand: a check row, a time summary, round
 * action buttons and a media preview, plus a page that asks for a photo or a video. The widgets
 * hold ready-made state given to a constructor or a setter, and their paint events only read it,
 * with colours looked up in the theme at each paint. A setter stores the new state and asks for a
 * repaint. Clicks leave through the optional callbacks onTap and onClose, while the library page
 * closes its route with the choice as the result.
 */
#include "app/ui/screens/task/task_completion_parts.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/safe_area.h"

#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlo::detail {

namespace {
// Used both for the painted text and for the accessible description, so what is seen and what is
// read out stay the same.
const QString kLoadingText = QStringLiteral("Loading...");
const QString kVideoBadge = QStringLiteral("≤10s");
} // namespace

namespace {

// Cuts off the seconds instead of rounding: 119 s gives 1, 59 s gives 0.
qint64 wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

// Looked up from the widget at each call rather than stored, so a repaint after a theme change
// gets the new colour.
QColor mutedOf(const QWidget *w) { return AppTheme::of(AppTheme::isDarkAt(w)).mutedText; }
QColor textOf(const QWidget *w) { return AppTheme::of(AppTheme::isDarkAt(w)).onBackground; }

// The theme's pixel face (bundled), bold, spaced 2.
QFont pixelFont(int pixelSize)
{
    QFont f = AppTheme::font(pixelSize, QFont::Bold, FontRole::Pixel);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}

// Draws one still picture; nothing here turns it. The painter is saved and restored, so the
// caller's pen survives.
void drawSpinner(QPainter &p, const QPointF &centre, double radius, const QColor &color, double width = 2)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, with 0 at three o'clock and negative spans
    // running clockwise. The arc starts at twelve o'clock and covers 270 degrees, which leaves the
    // upper left quarter open.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, -270 * 16);
    p.restore();
}

} // namespace

CompletionCheckRow::CompletionCheckRow(QString text, QWidget *parent) : QWidget(parent), text_(std::move(text))
{
    setFixedHeight(64);
    // Reads the member, because the parameter has already been moved from.
    setAccessibleName(text_);
}

// Changes only the drawing, not the widget's size. The row is 64 high and the disc 48, so above a
// scale of about 1.33 the disc is cut off at the widget's edge.
void CompletionCheckRow::setScale(double s)
{
    scale_ = s;
    update();
}

void CompletionCheckRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = pixelFont(32);
    // Measured with the same font that draws the text, letter spacing included; a different font
    // here would put the row off centre.
    const int textW = QFontMetrics(font).horizontalAdvance(text_);
    const int circle = 48;
    const int totalW = circle + 12 + textW;
    // The origin moves to the widget's centre, the scale applies there, and the second shift goes
    // back by half the content. The row therefore grows from its middle and stays centred. With a
    // width of 400 and a text of 100, the content is 160 wide and starts at x = 120 at scale 1.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale_, scale_);
    p.translate(-totalW / 2.0, -height() / 2.0);
    const QRectF disc(0, (height() - circle) / 2.0, circle, circle);
    QColor pale = AppTheme::of(this).success;
    pale.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawEllipse(disc);
    AppIcons::paint(p, AppIcon::Check, disc.adjusted(10, 10, -10, -10), AppTheme::of(this).success);
    p.setFont(font);
    p.setPen(AppTheme::of(this).success);
    p.drawText(QRectF(circle + 12, 0, textW + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// Works out all texts once, so painting only reads them. A quick focus task gets the tall layout
// with one big number; other tasks get planned, actual and difference side by side.
CompletionSummary::CompletionSummary(const Task &task, Duration actual, const QString &language, QWidget *parent)
    : QWidget(parent)
{
    focus_ = task.isQuickFocus();
    actualMinutes_ = wholeMinutes(actual);
    focusLabel_ = AppStrings::get(QStringLiteral("focus_minutes"), language);
    // With 25 min planned and 27 min 40 s spent, the texts are "25m" and "27m".
    planned_ = QString::number(wholeMinutes(task.totalDuration())) + QStringLiteral("m");
    actual_ = QString::number(actualMinutes_) + QStringLiteral("m");
    plannedLabel_ = AppStrings::get(QStringLiteral("journal_planned"), language);
    actualLabel_ = AppStrings::get(QStringLiteral("journal_actual"), language);
    // Gets the full durations, not the whole minutes shown beside it.
    diff_ = TaskCompletionSheet::getTimeDiffInfo(task.totalDuration(), actual);
    setFixedHeight(focus_ ? 110 : 72);
    setAccessibleName(focus_ ? QString::number(actualMinutes_) + QLatin1Char(' ') + focusLabel_
                             : plannedLabel_ + QLatin1Char(' ') + planned_ + QStringLiteral(", ") + actualLabel_
                              + QLatin1Char(' ') + actual_ + QStringLiteral(", ") + diff_.text + QLatin1Char(' ')
                              + diff_.label);
}

void CompletionSummary::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (focus_) {
        QColor tint = AppTheme::of(this).warningAccent;
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(rect(), 16, 16);
        QFont big = AppTheme::font(48, QFont::Bold);
        p.setFont(big);
        p.setPen(AppTheme::of(this).warningAccent);
        p.drawText(QRect(0, 8, width(), 62), Qt::AlignCenter, QString::number(actualMinutes_));
        p.setFont(AppTheme::font(13));
        p.setPen(AppTheme::of(this).warningAccent.darker(110));
        p.drawText(QRect(0, 72, width(), 26), Qt::AlignCenter, focusLabel_);
        return;
    }
    // Integer division; the last cell takes what is left over. A width of 400 gives cells of 133,
    // 133 and 134.
    const int third = width() / 3;
    statItem(p, QRect(0, 0, third, height()), planned_, plannedLabel_);
    divider(p, third);
    statItem(p, QRect(third, 0, third, height()), actual_, actualLabel_);
    divider(p, 2 * third);
    // The chip: the difference on a pill tinted with its colour, the label under it.
    const QRect cell(2 * third, 0, width() - 2 * third, height());
    const QFont chipFont = AppTheme::font(14, QFont::Bold);
    // Leaves 10 px on each side of the text. The chip has the same top and height as the values in
    // statItem(), and its label the same row as theirs, so the three cells line up.
    const int chipW = QFontMetrics(chipFont).horizontalAdvance(diff_.text) + 20;
    const QRectF chip(cell.center().x() - chipW / 2.0, 10, chipW, 28);
    QColor tint = diff_.color;
    tint.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(chip, 14, 14);
    p.setFont(chipFont);
    p.setPen(diff_.color);
    p.drawText(chip, Qt::AlignCenter, diff_.text);
    p.setFont(AppTheme::font(11));
    p.setPen(mutedOf(this));
    p.drawText(QRect(cell.left(), 42, cell.width(), 18), Qt::AlignCenter, diff_.label);
}

void CompletionSummary::statItem(QPainter &p, const QRect &cell, const QString &value, const QString &label)
{
    p.setFont(AppTheme::font(20, QFont::Bold));
    p.setPen(textOf(this));
    p.drawText(QRect(cell.left(), 10, cell.width(), 28), Qt::AlignCenter, value);
    p.setFont(AppTheme::font(11));
    p.setPen(mutedOf(this));
    p.drawText(QRect(cell.left(), 42, cell.width(), 18), Qt::AlignCenter, label);
}

void CompletionSummary::divider(QPainter &p, int x)
{
    p.setPen(QPen(AppTheme::of(AppTheme::isDarkAt(this)).divider, 1));
    p.drawLine(x, 16, x, height() - 16);
}

CompactActionButton::CompactActionButton(QWidget *parent) : TapTarget(parent)
{
    setFixedSize(72, 70);
    setFocusPolicy(Qt::StrongFocus);
    platform::setAccessible(this, QStringLiteral(" "), QAccessible::Button);
    // An active one (a place attached, the note open) reads as checked.
    setAccessibleChecked([this] { return active_; });
    // onTap is read at the click, so the owner may set or replace it after construction; an empty
    // one is skipped.
    connect(this, &TapTarget::clicked, this, [this] {
        if (onTap)
            onTap();
    });
}

// Replaces the whole state at once, so a caller passes all four values even to change one. Loading
// only swaps the icon for the spinner; the click handler does not look at it.
void CompactActionButton::set(AppIcon icon, const QString &label, bool active, bool loading)
{
    icon_ = icon;
    label_ = label;
    active_ = active;
    loading_ = loading;
    setAccessibleName(label);
    update();
}

void CompactActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
    const QColor strong = t.ink;
    const QRectF disc((width() - 48) / 2.0, 0, 48, 48);
    p.setPen(active_ ? Qt::NoPen : QPen(t.divider, 1));
    // Keyboard focus shows as the hover fill, on an inactive button only.
    p.setBrush(active_ ? strong : (hasFocus() ? t.hover : t.card));
    p.drawEllipse(disc);
    const QColor fg = active_ ? t.onInk : t.onBackground;
    if (loading_)
        drawSpinner(p, disc.center(), 10, fg, 2);
    else
        AppIcons::paint(p, icon_, QRectF(disc.center().x() - 12, disc.center().y() - 12, 24, 24), fg);
    p.setFont(AppTheme::font(10));
    p.setPen(t.onBackground);
    p.drawText(QRect(0, 52, width(), 16), Qt::AlignCenter, label_);
}

CompletionMediaPreview::CompletionMediaPreview(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(240);
    setCursor(Qt::PointingHandCursor);
}

void CompletionMediaPreview::set(const std::optional<QString> &image, bool video, bool mirrored, bool generating)
{
    // Decodes only when the path changes, so frequent calls are cheap, but a file rewritten under
    // the same path is not read again. A failed read leaves a null image, which is painted like
    // having none.
    if (image != imagePath_) {
        imagePath_ = image;
        QImageReader reader(image.value_or(QString()));
        // Applies the orientation stored in the file, without which such photos would appear
        // turned.
        reader.setAutoTransform(true);
        image_ = image ? reader.read() : QImage();
    }
    video_ = video;
    mirrored_ = mirrored;
    generating_ = generating;
    // What the picture says in words: a video still loading, and a video's length limit.
    QStringList said;
    // The same case in which paintEvent() draws the loading text. It has to come after image_ and
    // the flags are updated.
    if (video_ && image_.isNull() && !generating_)
        said << kLoadingText;
    if (video_)
        said << kVideoBadge;
    setAccessibleDescription(said.join(QStringLiteral(", ")));
    update();
}

void CompletionMediaPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 16, 16);
    // Stays in force for the rest of the paint, so the marks on top are cut to the rounded corners
    // too.
    p.setClipPath(clip);
    p.fillRect(rect(), AppTheme::of(this).media);
    const QPointF centre = QRectF(rect()).center();
    // The order decides what shows: a decoded picture wins over the spinner, and the spinner over
    // the loading text. A photo without a picture leaves the plain background.
    if (!image_.isNull()) {
        // Cover the box: scale to fill, crop the overflow, flip when mirrored.
        QImage shown = mirrored_ ? image_.mirrored(true, false) : image_;
        // A 300 x 400 picture in a 400 x 240 box becomes 400 x 533 and is drawn from y = -146, so
        // the top and bottom are cropped evenly.
        const QSize scaled = shown.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawImage(target, shown);
    } else if (generating_) {
        drawSpinner(p, centre, 14, AppTheme::of(this).onMedia, 3);
    } else if (video_) {
        AppIcons::paint(p, AppIcon::Videocam, QRectF(centre.x() - 24, centre.y() - 40, 48, 48),
                        AppTheme::fade255(AppTheme::of(this).onMedia, 180));
        p.setPen(AppTheme::fade255(AppTheme::of(this).onMedia, 180));
        p.setFont(AppTheme::font(13));
        p.drawText(QRectF(0, centre.y() + 12, width(), 20), Qt::AlignCenter, kLoadingText);
    }
    // The play mark needs a decoded thumbnail; otherwise the spinner or the camera icon has the
    // centre.
    if (video_ && !image_.isNull() && !generating_) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 110));
        p.drawEllipse(centre, 28, 28);
        AppIcons::paint(p, AppIcon::Play, QRectF(centre.x() - 16, centre.y() - 16, 32, 32), AppTheme::of(this).onMedia);
    }
    // The close mark.
    const QRect close = closeMark();
    // Cleared again because the loading branch above leaves a pen set, which would outline the
    // disc.
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 140));
    p.drawEllipse(close);
    AppIcons::paint(p, AppIcon::Close, QRectF(close).adjusted(7, 7, -7, -7), AppTheme::of(this).onMedia);
    if (video_) {
        const QString badge = kVideoBadge;
        p.setFont(AppTheme::font(11, QFont::Bold));
        // The font must be set first, as the width is measured from the painter's current one.
        const int w = QFontMetrics(p.font()).horizontalAdvance(badge) + 14;
        const QRectF box(width() - w - 10, height() - 32, w, 22);
        p.setBrush(AppTheme::fade255(AppTheme::of(this).shade, 140));
        p.drawRoundedRect(box, 11, 11);
        p.setPen(AppTheme::of(this).onMedia);
        p.drawText(box, Qt::AlignCenter, badge);
    }
}

void CompletionMediaPreview::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Tests the same rectangle that paintEvent() draws the mark in. A click there never falls
    // through to onTap, even with no onClose set.
    if (closeMark().contains(e->position().toPoint())) {
        if (onClose)
            onClose();
    } else if (onTap) {
        onTap();
    }
}

LibraryChoiceSheet::LibraryChoiceSheet(platform::ProviderContainer &c, const QString &language)
    : Screen(c, AppStrings::get(QStringLiteral("journal_gallery"), language))
{
    auto *layout = new QVBoxLayout(this);
    // The same margins are passed to keepInsideSafeArea() below; change both together.
    layout->setContentsMargins(16, 12, 16, 20);
    auto *panel = new QWidget(this);
    AppTheme::setRole(panel, StyleRole::Card);
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(0);
    auto row = [&](AppIcon icon, const char *key, const char *name, LibraryChoice choice) {
        auto *b = new QPushButton(AppStrings::get(QString::fromLatin1(key), language), panel);
        b->setObjectName(QString::fromLatin1(name));
        AppTheme::setRole(b, StyleRole::TextButton);
        b->setIcon(AppIcons::icon(icon, AppTheme::of(this).onBackground));
        // The choice is captured by value, since the row helper's parameters are gone by the time
        // of a click.
        connect(b, &QPushButton::clicked, this, [this, choice] { closeRoute(choice); });
        rows->addWidget(b);
    };
    row(AppIcon::Image, "pick_photo", "photo", LibraryChoice::Photo);
    auto *line = new QFrame(panel);
    AppTheme::setRole(line, StyleRole::Divider);
    rows->addWidget(line);
    row(AppIcon::Videocam, "pick_video", "video", LibraryChoice::Video);
    layout->addWidget(panel);
    // The floating panel stands above the home indicator.
    platform::keepInsideSafeArea(this, QMargins(16, 12, 16, 20), Qt::BottomEdge);
}

} // namespace vorlo::detail
