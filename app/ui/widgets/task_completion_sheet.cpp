/*
 * Builds and runs the sheet for a finished task, which stores the completion alone or with a photo
 * or video, a note and a place. Taps, pickers, the camera and location answers change the state
 * fields, and refresh() copies those fields into the hand-painted child widgets. Late answers
 * check closed_ before they change the state, and thumbnail answers also check a request counter.
 * onSkip() and onSaveWithRecord() both go through writeTask() and close the route with true; media
 * files are copied into the documents folder before the task is written.
 */
#include "app/ui/widgets/task_completion_sheet.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/app_state_providers.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/media_providers.h"
#include "app/data/repositories/task_repository.h"
#include "app/data/services/camera_service.h"
#include "app/data/services/sound_effect_service.h"
#include "app/ui/screens/camera_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/platform_brightness.h"
#include "app/data/providers/settings_providers.h"
#include "app/ui/widgets/video_player_dialog.h"
#include "app/utils/haptic_helper.h"
#include "app/utils/snack_bar_helper.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/long_press.h"
#include "platform/video_thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vorlo {

using platform::debugLog;

namespace {

// Green marks the check row and a faster finish, orange a slower finish and the quick focus box,
// blue a finish on time.
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kBlue(0x21, 0x96, 0xF3);

// The cast cuts off the seconds: 119 seconds count as 1 minute.
qint64 wholeMinutes(Duration d) { return std::chrono::duration_cast<std::chrono::minutes>(d).count(); }

// The colour is looked up at the time of the call, so a paint event that uses it follows a theme
// change.
QColor mutedOf(const QWidget *w) { return AppTheme::of(AppTheme::isDarkAt(w)).mutedText; }
QColor textOf(const QWidget *w) { return AppTheme::of(AppTheme::isDarkAt(w)).onBackground; }

// The "downloadable" pixel font resolves to an installed mono family.
QFont pixelFont(int pixelSize)
{
    QFont f;
    // The families are tried in this order; the monospace hint steers the fallback when none of
    // them is installed.
    f.setFamilies({QStringLiteral("VT323"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixelSize);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}

// Draws a still arc, not an animation. Qt counts angles in sixteenths of a degree, so 90 * 16
// starts at twelve o'clock and -270 * 16 runs three quarters of the circle clockwise. The
// painter's state is saved and restored, so the caller's pen survives.
void drawSpinner(QPainter &p, const QPointF &centre, double radius, const QColor &color, double width = 2)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, -270 * 16);
    p.restore();
}

// A scroll area that asks for its whole content: the sheet takes the height it needs and
// scrolls only when the navigator gives it less.
class FitScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Without a content widget there is nothing to measure, so the default hint is used.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

// The sheet's grab handle.
class GrabHandle : public QWidget {
public:
    explicit GrabHandle(QWidget *parent) : QWidget(parent) { setFixedSize(40, 4); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::of(AppTheme::isDarkAt(this)).divider);
        p.drawRoundedRect(rect(), 2, 2);
    }
};

} // namespace

namespace detail {

// The check mark and the points line, grown in by the check animation.
class CompletionCheckRow : public QWidget {
public:
    CompletionCheckRow(QString text, QWidget *parent) : QWidget(parent), text_(std::move(text))
    {
        // The height is fixed whatever the scale, so the sheet below does not move while the row
        // grows.
        setFixedHeight(64);
        setAccessibleName(text_);
    }
    // Driven by the sheet's check animation through valueChanged; each step asks for a repaint.
    void setScale(double s)
    {
        scale_ = s;
        update();
    }
    double scale() const { return scale_; }

protected:
    // Circle, gap and text are measured as one group and scaled about the middle of the row. With
    // a text 100 wide the group is 48 + 12 + 100 = 160 wide.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = pixelFont(32);
        const int textW = QFontMetrics(font).horizontalAdvance(text_);
        const int circle = 48;
        const int totalW = circle + 12 + textW;
        // The origin moves to the centre before scaling and back by half the group afterwards. In
        // another order the group would drift sideways while it grows.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale_, scale_);
        p.translate(-totalW / 2.0, -height() / 2.0);
        const QRectF disc(0, (height() - circle) / 2.0, circle, circle);
        QColor pale = kGreen;
        pale.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(pale);
        p.drawEllipse(disc);
        AppIcons::paint(p, AppIcon::Check, disc.adjusted(10, 10, -10, -10), kGreen);
        p.setFont(font);
        p.setPen(kGreen);
        p.drawText(QRectF(circle + 12, 0, textW + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
    // Zero keeps the row invisible until the animation runs.
    double scale_ = 0;
};

// Planned / actual / difference, or the focus-minutes box of a quick focus record.
class CompletionSummary : public QWidget {
public:
    // The texts are prepared once here, and paintEvent() only draws them. The accessible name
    // repeats them because painted text cannot be read by assistive tools: 25 planned and 27
    // actual minutes give "Planned 25m, Actual 27m, +2 min".
    CompletionSummary(const Task &task, Duration actual, const QString &language, QWidget *parent) : QWidget(parent)
    {
        const bool zh = language == QLatin1String("zh");
        focus_ = task.isQuickFocus();
        actualMinutes_ = wholeMinutes(actual);
        focusLabel_ = AppStrings::get(QStringLiteral("focus_minutes"), language);
        planned_ = QString::number(wholeMinutes(task.totalDuration())) + QStringLiteral("m");
        actual_ = QString::number(actualMinutes_) + QStringLiteral("m");
        plannedLabel_ = zh ? QStringLiteral("计划") : QStringLiteral("Planned");
        actualLabel_ = zh ? QStringLiteral("实际") : QStringLiteral("Actual");
        // getTimeDiffInfo() works on whole minutes like the two numbers shown, so the difference
        // agrees with them.
        diff_ = TaskCompletionSheet::getTimeDiffInfo(task.totalDuration(), actual);
        setFixedHeight(focus_ ? 110 : 72);
        setAccessibleName(focus_ ? QString::number(actualMinutes_) + QLatin1Char(' ') + focusLabel_
                                 : plannedLabel_ + QLatin1Char(' ') + planned_ + QStringLiteral(", ") + actualLabel_
                                       + QLatin1Char(' ') + actual_ + QStringLiteral(", ") + diff_.text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A quick focus record shows just its minutes and their caption, so the three columns
        // below are skipped.
        if (focus_) {
            QColor tint = kOrange;
            tint.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(tint);
            p.drawRoundedRect(rect(), 16, 16);
            QFont big = AppTheme::font(48, QFont::Bold);
            p.setFont(big);
            p.setPen(kOrange);
            p.drawText(QRect(0, 8, width(), 62), Qt::AlignCenter, QString::number(actualMinutes_));
            p.setFont(AppTheme::font(13));
            p.setPen(kOrange.darker(110));
            p.drawText(QRect(0, 72, width(), 26), Qt::AlignCenter, focusLabel_);
            return;
        }
        // The last column takes what the division leaves over: a width of 302 gives columns of
        // 100, 100 and 102.
        const int third = width() / 3;
        statItem(p, QRect(0, 0, third, height()), planned_, plannedLabel_);
        divider(p, third);
        statItem(p, QRect(third, 0, third, height()), actual_, actualLabel_);
        divider(p, 2 * third);
        // The chip: the difference on a pill tinted with its colour, the label under it.
        const QRect cell(2 * third, 0, width() - 2 * third, height());
        const QFont chipFont = AppTheme::font(14, QFont::Bold);
        // The chip follows its text with 10 pixels spare on each side; the corner radius of 14 is
        // half its height of 28, which makes it a pill.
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

private:
    // Draws one value above its caption. The caption uses the same top and height as the label
    // under the chip, so the three columns line up.
    void statItem(QPainter &p, const QRect &cell, const QString &value, const QString &label)
    {
        p.setFont(AppTheme::font(20, QFont::Bold));
        p.setPen(textOf(this));
        p.drawText(QRect(cell.left(), 10, cell.width(), 28), Qt::AlignCenter, value);
        p.setFont(AppTheme::font(11));
        p.setPen(mutedOf(this));
        p.drawText(QRect(cell.left(), 42, cell.width(), 18), Qt::AlignCenter, label);
    }
    // Leaves 16 pixels free at both ends: in the 72-pixel summary the line runs from y = 16 to y =
    // 56.
    void divider(QPainter &p, int x)
    {
        p.setPen(QPen(AppTheme::of(AppTheme::isDarkAt(this)).divider, 1));
        p.drawLine(x, 16, x, height() - 16);
    }

    bool focus_ = false;
    qint64 actualMinutes_ = 0;
    QString focusLabel_, planned_, actual_, plannedLabel_, actualLabel_;
    TaskCompletionSheet::TimeDiffInfo diff_;
};

// A round 48-point button with its icon over a caption; filled when active, a spinner in
// place of the icon while loading.
class CompactActionButton : public QWidget {
public:
    // Strong focus lets the button be reached by Tab as well as by click; keyPressEvent() then
    // triggers it.
    CompactActionButton(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(72, 70);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Replaces the whole visible state at once. The flags left out fall back to false, so a caller
    // has to pass active and loading again on each call.
    void set(AppIcon icon, const QString &label, bool active = false, bool loading = false)
    {
        icon_ = icon;
        label_ = label;
        active_ = active;
        loading_ = loading;
        setAccessibleName(label);
        update();
    }
    const QString &label() const { return label_; }
    bool isActive() const { return active_; }
    bool isLoading() const { return loading_; }
    // May be empty; the event handlers test it before calling. Loading does not block a tap, so
    // the callback has to guard itself, as toggleLocation() does with isLocating_.
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
        // An active button is filled in the colour opposite to the theme, and its icon takes the
        // reverse: a white disc with a black icon in the dark theme. An inactive one has an
        // outline, with the hover colour as its focus mark.
        const QColor strong = t.dark ? Qt::white : Qt::black;
        const QRectF disc((width() - 48) / 2.0, 0, 48, 48);
        p.setPen(active_ ? Qt::NoPen : QPen(t.divider, 1));
        p.setBrush(active_ ? strong : (hasFocus() ? t.hover : t.card));
        p.drawEllipse(disc);
        const QColor fg = active_ ? (t.dark ? Qt::black : Qt::white) : t.onBackground;
        if (loading_)
            drawSpinner(p, disc.center(), 10, fg, 2);
        else
            AppIcons::paint(p, icon_, QRectF(disc.center().x() - 12, disc.center().y() - 12, 24, 24), fg);
        p.setFont(AppTheme::font(10));
        p.setPen(t.onBackground);
        p.drawText(QRect(0, 52, width(), 16), Qt::AlignCenter, label_);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must happen inside the button, so dragging off it before letting go cancels
        // the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap)
            onTap();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Other keys go to the base class, which leaves them to the parent widgets.
        if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) && onTap)
            onTap();
        else
            QWidget::keyPressEvent(e);
    }

private:
    AppIcon icon_ = AppIcon::Camera;
    QString label_;
    bool active_ = false;
    bool loading_ = false;
};

// The attached photo or video thumbnail in a black box 240 high.
class CompletionMediaPreview : public QWidget {
public:
    explicit CompletionMediaPreview(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(240);
        setCursor(Qt::PointingHandCursor);
    }
    // Takes over the sheet's media state. The file is decoded again only when the path differs,
    // which matters because refresh() calls this after each edit of the note.
    void set(const std::optional<QString> &image, bool video, bool mirrored, bool generating)
    {
        if (image != imagePath_) {
            imagePath_ = image;
            QImageReader reader(image.value_or(QString()));
            // Applies the orientation stored in the file, so a photo taken sideways is shown
            // upright.
            reader.setAutoTransform(true);
            // A file that cannot be decoded leaves a null image, which paintEvent() treats like
            // having no picture.
            image_ = image ? reader.read() : QImage();
        }
        video_ = video;
        mirrored_ = mirrored;
        generating_ = generating;
        update();
    }
    bool hasPicture() const { return !image_.isNull(); }
    // One rectangle serves both painting and hit testing. It lies 8 pixels from the top and right
    // edges: at a width of 300 it starts at x = 260 and is 32 wide.
    QRect closeMark() const { return QRect(width() - 40, 8, 32, 32); }
    std::function<void()> onClose;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        p.fillRect(rect(), Qt::black);
        const QPointF centre = QRectF(rect()).center();
        if (!image_.isNull()) {
            // Cover the box: scale to fill, crop the overflow, flip when mirrored.
            QImage shown = mirrored_ ? image_.mirrored(true, false) : image_;
            // The size grows until both sides are covered, keeping the proportions. A 200 by 200
            // picture in a 320 by 240 box becomes 320 by 320 and starts at y = -40, so 40 pixels
            // are cut at the top and at the bottom.
            const QSize scaled = shown.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            p.drawImage(target, shown);
        } else if (generating_) {
            drawSpinner(p, centre, 14, Qt::white, 3);
        } else if (video_) {
            AppIcons::paint(p, AppIcon::Videocam, QRectF(centre.x() - 24, centre.y() - 40, 48, 48), QColor(255, 255, 255, 180));
            p.setPen(QColor(255, 255, 255, 180));
            p.setFont(AppTheme::font(13));
            p.drawText(QRectF(0, centre.y() + 12, width(), 20), Qt::AlignCenter, QStringLiteral("Loading..."));
        }
        // The play mark needs a finished still picture; during generation the spinner has this
        // place.
        if (video_ && !image_.isNull() && !generating_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 110));
            p.drawEllipse(centre, 28, 28);
            AppIcons::paint(p, AppIcon::Play, QRectF(centre.x() - 16, centre.y() - 16, 32, 32), Qt::white);
        }
        // The close mark.
        const QRect close = closeMark();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 140));
        p.drawEllipse(close);
        AppIcons::paint(p, AppIcon::Close, QRectF(close).adjusted(7, 7, -7, -7), Qt::white);
        if (video_) {
            const QString badge = QStringLiteral("≤10s");
            p.setFont(AppTheme::font(11, QFont::Bold));
            const int w = QFontMetrics(p.font()).horizontalAdvance(badge) + 14;
            const QRectF box(width() - w - 10, height() - 32, w, 22);
            p.setBrush(QColor(0, 0, 0, 140));
            p.drawRoundedRect(box, 11, 11);
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignCenter, badge);
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // The close mark is tested first, because it lies inside the area that would otherwise
        // count as a tap on the media.
        if (closeMark().contains(e->position().toPoint())) {
            if (onClose)
                onClose();
        } else if (onTap) {
            onTap();
        }
    }

private:
    std::optional<QString> imagePath_;
    QImage image_;
    bool video_ = false;
    bool mirrored_ = false;
    bool generating_ = false;
};

// The small sheet of the library button: photo or video.
class LibraryChoiceSheet : public platform::Screen {
public:
    // Builds two rows, each of which closes the sheet with a word as its result. pickFromGallery()
    // compares that word with "photo" and "video", so the strings here and there must stay the
    // same.
    LibraryChoiceSheet(platform::ProviderContainer &c, const QString &language)
        : Screen(c, AppStrings::get(QStringLiteral("journal_gallery"), language))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 20);
        auto *panel = new QWidget(this);
        panel->setProperty("vorloRole", QStringLiteral("card"));
        auto *rows = new QVBoxLayout(panel);
        rows->setContentsMargins(8, 4, 8, 4);
        rows->setSpacing(0);
        auto row = [&](AppIcon icon, const char *key, const char *choice) {
            auto *b = new QPushButton(AppStrings::get(QString::fromLatin1(key), language), panel);
            b->setObjectName(QString::fromLatin1(choice));
            b->setProperty("vorloRole", QStringLiteral("textButton"));
            b->setIcon(AppIcons::icon(icon, AppTheme::of(dark_).onBackground));
            // The inner lambda copies the pointer. That is enough because the callers pass string
            // literals, which live as long as the program, while row() has long returned when the
            // click comes.
            connect(b, &QPushButton::clicked, this, [this, choice] { closeRoute(QString::fromLatin1(choice)); });
            rows->addWidget(b);
        };
        row(AppIcon::Image, "pick_photo", "photo");
        auto *line = new QFrame(panel);
        line->setProperty("vorloRole", QStringLiteral("divider"));
        rows->addWidget(line);
        row(AppIcon::Videocam, "pick_video", "video");
        layout->addWidget(panel);
    }
    bool dark_ = false;
};

} // namespace detail

// ---- pure parts ---------------------------------------------------------------------------

TaskCompletionSheet::TimeDiffInfo TaskCompletionSheet::getTimeDiffInfo(Duration planned, Duration actual)
{
    // Both times are cut to whole minutes before the subtraction. 25:00 planned and 25:59 actual
    // give 0 and "Perfect!", while 24:50 planned and 25:10 actual give +1 although they are 20
    // seconds apart.
    const qint64 d = wholeMinutes(actual) - wholeMinutes(planned);
    if (d > 0)
        return {QStringLiteral("+%1 min").arg(d), QStringLiteral("slower"), kOrange};
    if (d == 0)
        return {QStringLiteral("Perfect!"), QStringLiteral("on time"), kBlue};
    // Here d is negative and is turned positive for the text: 20 actual against 25 planned minutes
    // gives "-5 min".
    return {QStringLiteral("-%1 min").arg(-d), QStringLiteral("faster"), kGreen};
}

// One point for each whole minute plus a fixed 10: 25 minutes give "+35 XP", and less than one
// minute still gives "+10 XP".
QString TaskCompletionSheet::experienceText(Duration actual)
{
    return QStringLiteral("+%1 XP").arg(wholeMinutes(actual) + 10);
}

// Prefers a non-empty address and otherwise writes the coordinates with four decimals, such as
// "51.5000, -0.1200".
QString TaskCompletionSheet::placeText(const LocationResult &result)
{
    if (result.address() && !result.address()->isEmpty())
        return *result.address();
    return QString::number(result.latitude(), 'f', 4) + QStringLiteral(", ") + QString::number(result.longitude(), 'f', 4);
}

// Copies a picked or recorded file to media/<folder> under the documents folder and leaves the
// source in place. The result has three forms: a path on success, an error on failure, and neither
// when there was nothing to copy.
TaskCompletionSheet::PersistResult TaskCompletionSheet::persistFile(const std::optional<QString> &source,
                                                                    const QString &folder, const QString &documentsFolder)
{
    // No path, an empty path and a path that is not an existing file all count as nothing to copy,
    // not as an error.
    if (!source || source->isEmpty() || !QFileInfo(*source).isFile())
        return {};
    const QString dir = documentsFolder + QStringLiteral("/media/") + folder;
    QString error;
    // mkpath() also creates missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(dir)) {
        error = QStringLiteral("cannot create ") + dir;
    } else {
        // Only the file's own name goes into the path.
        const QString target = dir + QLatin1Char('/') + QString::number(platform::Clock::now().toMSecsSinceEpoch())
                               + QLatin1Char('_') + QFileInfo(*source).fileName();
        // QFile::copy() refuses to overwrite and returns false if the target exists. The
        // milliseconds in front of the name keep apart files of the same name saved at different
        // moments, for example 1700000000000_a.jpg.
        QFile file(*source);
        if (file.copy(target)) {
            debugLog(QStringLiteral("✅ Persisted file to: ") + target);
            return {target, std::nullopt};
        }
        error = file.errorString() + QStringLiteral(" (") + target + QLatin1Char(')');
    }
    debugLog(QStringLiteral("❌ Error persisting file: ") + error);
    return {std::nullopt, error};
}

// The pointer form of any_cast gives null for an empty value or another type instead of throwing.
// A sheet dismissed without a result therefore counts as not written.
bool TaskCompletionSheet::wasWritten(const std::any &result)
{
    const bool *b = std::any_cast<bool>(&result);
    return b && *b;
}

// ---- the sheet ----------------------------------------------------------------------------

TaskCompletionSheet::TaskCompletionSheet(platform::ProviderContainer &container, Task task, Duration actualDuration,
                                         bool playSound, QWidget *parent)
    : Screen(container, task.title(), parent), task_(std::move(task)), actualDuration_(actualDuration),
      playSound_(playSound)
{
    setObjectName(QStringLiteral("TaskCompletionSheet"));
    language_ = read(localeProvider); // sheets read the language once, when they open
    // A decision that already carries a note skips the first two buttons and opens with the note
    // field showing; the text is filled in further down.
    if (task_.isDecision() && task_.journalNote()) {
        isRecordMode_ = true;
        showNote_ = true;
    }

    checkAnimController_ = new QVariantAnimation(lifetime().context());
    checkAnimController_->setDuration(600);
    checkAnimController_->setStartValue(0.0);
    checkAnimController_->setEndValue(1.0);
    // This curve runs past 1 before it settles, so the row is briefly larger than its final size.
    checkAnimController_->setEasingCurve(QEasingCurve::OutBack);
    warmUpTimer_ = lifetime().timer(kCameraWarmUpDelayMs, true);
    // The sheet may have closed in the meantime. Warming up then would undo the release of the
    // camera in onClosed().
    connect(warmUpTimer_, &QTimer::timeout, this, [this] {
        if (!closed_)
            (void)CameraService::instance().prewarm();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new FitScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    auto *content = new QWidget;
    scroll_->setWidget(content);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(24, 10, 24, 24);
    v->setSpacing(0);

    auto *handle = new GrabHandle(content);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    v->addSpacing(16);

    checkRow_ = new detail::CompletionCheckRow(experienceText(actualDuration_), content);
    v->addWidget(checkRow_);
    // The lower bound keeps the scale from turning negative, which would draw the row mirrored.
    connect(checkAnimController_, &QVariantAnimation::valueChanged, checkRow_,
            [this](const QVariant &value) { checkRow_->setScale(std::max(0.0, value.toDouble())); });
    v->addSpacing(12);

    title_ = new QLabel(task_.title(), content);
    title_->setObjectName(QStringLiteral("completion_title"));
    title_->setFont(AppTheme::font(20, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    v->addWidget(title_);
    v->addSpacing(16);

    // Stays null for a decision, which has no times to compare; code that uses this pointer must
    // test it.
    summary_ = nullptr;
    if (!task_.isDecision()) {
        summary_ = new detail::CompletionSummary(task_, actualDuration_, language_, content);
        summary_->setObjectName(QStringLiteral("completion_summary"));
        v->addWidget(summary_);
        v->addSpacing(20);
    }

    // Initial mode: skip (one part) and add record (two parts).
    initialButtons_ = new QWidget(content);
    auto *ib = new QHBoxLayout(initialButtons_);
    ib->setContentsMargins(0, 0, 0, 0);
    ib->setSpacing(12);
    skipButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_skip"), language_), initialButtons_);
    skipButton_->setObjectName(QStringLiteral("journal_skip"));
    skipButton_->setProperty("vorloRole", QStringLiteral("outlined"));
    addRecordButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_add_record"), language_), initialButtons_);
    addRecordButton_->setObjectName(QStringLiteral("journal_add_record"));
    // Read once during construction; the icons made from it below keep these colours.
    const ThemeData &theme = AppTheme::of(read(darkThemeProvider));
    addRecordButton_->setIcon(AppIcons::icon(AppIcon::AddPhoto, theme.onPrimary, 18));
    for (auto *b : {skipButton_, addRecordButton_}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
    }
    ib->addWidget(skipButton_, 1);
    ib->addWidget(addRecordButton_, 2);
    v->addWidget(initialButtons_);
    connect(skipButton_, &QPushButton::clicked, this, [this] { onSkip(); });
    connect(addRecordButton_, &QPushButton::clicked, this, [this] { onAddRecord(); });

    // Record mode.
    recordPanel_ = new QWidget(content);
    auto *rv = new QVBoxLayout(recordPanel_);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(12);
    preview_ = new detail::CompletionMediaPreview(recordPanel_);
    preview_->setObjectName(QStringLiteral("completion_media"));
    platform::setAccessible(preview_, caption("媒体", "Media"), QAccessible::Graphic);
    preview_->onClose = [this] { removeMedia(); };
    // openVideo() returns at once when no video is attached, so a tap on a photo does nothing.
    preview_->onTap = [this] { openVideo(); };
    rv->addWidget(preview_);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(0);
    captureButton_ = new detail::CompactActionButton(recordPanel_);
    captureButton_->setObjectName(QStringLiteral("completion_capture"));
    galleryButton_ = new detail::CompactActionButton(recordPanel_);
    galleryButton_->setObjectName(QStringLiteral("completion_gallery"));
    locationButton_ = new detail::CompactActionButton(recordPanel_);
    locationButton_->setObjectName(QStringLiteral("completion_location"));
    noteButton_ = new detail::CompactActionButton(recordPanel_);
    noteButton_->setObjectName(QStringLiteral("completion_note"));
    for (auto *b : {captureButton_, galleryButton_, locationButton_, noteButton_}) {
        platform::setAccessible(b, QStringLiteral(" "), QAccessible::Button);
        actions->addStretch();
        actions->addWidget(b);
    }
    actions->addStretch();
    rv->addLayout(actions);
    // Tap and long press both hand over to the camera.
    captureButton_->onTap = [this] { openCustomCamera(); };
    auto *press = new platform::LongPressDetector(captureButton_);
    connect(press, &platform::LongPressDetector::longPressStarted, this, [this] { openCustomCamera(); });
    galleryButton_->onTap = [this] { pickFromGallery(); };
    locationButton_->onTap = [this] { toggleLocation(); };
    // refresh() comes first so that the field is visible before it gets the focus.
    noteButton_->onTap = [this] {
        showNote_ = !showNote_;
        refresh();
        if (showNote_)
            noteEdit_->setFocus();
    };

    noteEdit_ = new QPlainTextEdit(recordPanel_);
    noteEdit_->setObjectName(QStringLiteral("completion_note_field"));
    noteEdit_->setPlaceholderText(caption("写点什么...", "Write something..."));
    noteEdit_->setAccessibleName(caption("文字", "Note"));
    // Tab moves on to the next control instead of typing a tab into the note.
    noteEdit_->setTabChangesFocus(true);
    // Room for three lines plus 22 pixels: a line spacing of 20 gives a height of 82.
    noteEdit_->setFixedHeight(QFontMetrics(AppTheme::font(theme.bodyFontSize)).lineSpacing() * 3 + 22);
    // Must stay ahead of the textChanged connection below. That handler calls refresh(), which
    // uses the place line and the save button, and neither exists yet at this point.
    if (isRecordMode_ && task_.journalNote())
        noteEdit_->setPlainText(task_.journalNote()->left(kNoteMaxLength));
    rv->addWidget(noteEdit_);
    noteCounter_ = new QLabel(recordPanel_);
    noteCounter_->setProperty("vorloRole", QStringLiteral("secondary"));
    noteCounter_->setAlignment(Qt::AlignRight);
    rv->addWidget(noteCounter_);
    connect(noteEdit_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = noteEdit_->toPlainText();
        if (text.size() > kNoteMaxLength) {
            // Without the blocker, setPlainText() would fire textChanged again from inside its own
            // handler.
            QSignalBlocker block(noteEdit_);
            noteEdit_->setPlainText(text.left(kNoteMaxLength));
            // Setting the text puts the cursor back at the start, so it is moved to the end for
            // further typing.
            noteEdit_->moveCursor(QTextCursor::End);
        }
        refresh();
    });

    placeLine_ = new QWidget(recordPanel_);
    auto *pl = new QHBoxLayout(placeLine_);
    pl->setContentsMargins(4, 0, 4, 0);
    pl->setSpacing(6);
    auto *mapIcon = new QLabel(placeLine_);
    mapIcon->setPixmap(AppIcons::pixmap(AppIcon::Map, theme.mutedText, 14));
    placeText_ = new QLabel(placeLine_);
    placeText_->setObjectName(QStringLiteral("completion_place"));
    placeText_->setProperty("vorloRole", QStringLiteral("secondary"));
    // With this policy the label's text width is ignored, so a long address cannot widen the
    // sheet; the label takes whatever the row has left.
    placeText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pl->addWidget(mapIcon);
    pl->addWidget(placeText_, 1);
    rv->addWidget(placeLine_);

    saveButton_ = new QPushButton(AppStrings::get(QStringLiteral("journal_save"), language_), recordPanel_);
    saveButton_->setObjectName(QStringLiteral("journal_save"));
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setMinimumHeight(48);
    rv->addWidget(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, [this] { onSaveWithRecord(); });
    v->addWidget(recordPanel_);
    v->addStretch();

    // Comes last because the widgets it brings up to date must all have been created.
    refreshNow();
}

// Covers a sheet destroyed without being closed first. After a normal close, onClosed() finds
// closed_ set and returns.
TaskCompletionSheet::~TaskCompletionSheet() { onClosed(); }

// Creates the sheet and hands it to the given navigator or, failing that, to the global one. The
// future carries the result of the closed route, which wasWritten() can interpret.
QFuture<std::any> TaskCompletionSheet::show(platform::ProviderContainer &container, const Task &task, Duration actualDuration,
                                            bool playSound, platform::Navigator *navigator)
{
    if (!navigator)
        navigator = platform::navigatorKey.navigator();
    auto *sheet = new TaskCompletionSheet(container, task, actualDuration, playSound);
    // With no navigator nothing can take over the sheet, so it is deleted here. The caller still
    // gets a finished future, with an empty value that wasWritten() reads as false, and does not
    // wait forever.
    if (!navigator) {
        delete sheet;
        QPromise<std::any> p;
        p.start();
        p.addResult(std::any());
        p.finish();
        return p.future();
    }
    platform::SheetOptions options;
    options.name = QStringLiteral("TaskCompletionSheet");
    options.isScrollControlled = true;
    options.transparentBackground = true;
    return navigator->showModalBottomSheet(sheet, options);
}

// Picks between two built-in texts: Chinese for "zh", English for any other code.
QString TaskCompletionSheet::caption(const char *zh, const char *en) const
{
    return language_ == QLatin1String("zh") ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QString TaskCompletionSheet::note() const { return noteEdit_->toPlainText(); }

bool TaskCompletionSheet::debugToasts() { return read(debugLogEnabledProvider); }

// Brings the widgets in line with the state fields. Code that changes imagePath_, videoPath_,
// locationText_, showNote_ or one of the flags has to call it afterwards, or the screen keeps the
// old state.
void TaskCompletionSheet::refresh()
{
    initialButtons_->setVisible(!isRecordMode_);
    recordPanel_->setVisible(isRecordMode_);
    // A video counts even without a still picture, so the preview also appears while a thumbnail
    // is being made.
    const bool hasMedia = imagePath_ || videoPath_;
    preview_->setVisible(hasMedia);
    preview_->set(imagePath_, videoPath_.has_value(), isMirrored_, isGeneratingThumbnail_);
    captureButton_->set(AppIcon::Camera, caption("拍摄", "Capture"));
    galleryButton_->set(AppIcon::PhotoLibrary, caption("相册", "Gallery"));
    // The filled look means a place is attached; the spinner belongs to a request started by
    // toggleLocation().
    locationButton_->set(locationText_ ? AppIcon::LocationOn : AppIcon::LocationOff,
                         locationText_ ? caption("已定位", "On") : caption("位置", "Location"), locationText_.has_value(),
                         isLocating_);
    const bool hasNote = !noteEdit_->toPlainText().isEmpty();
    noteButton_->set(hasNote ? AppIcon::EditNote : AppIcon::Notes, caption("文字", "Note"), hasNote);
    // Hiding the field does not clear it: onSaveWithRecord() reads its text whether or not it is
    // showing.
    noteEdit_->setVisible(showNote_);
    noteCounter_->setVisible(showNote_);
    // Counts UTF-16 units, the same measure as the length limit, so many emoji count as two.
    noteCounter_->setText(QStringLiteral("%1/%2").arg(noteEdit_->toPlainText().size()).arg(kNoteMaxLength));
    // The place gives way while the note field is open; it stays attached and is saved all the
    // same.
    placeLine_->setVisible(locationText_ && !showNote_);
    if (locationText_) {
        // The text is cut to the label's present width, but to no less than 80 pixels, so a very
        // narrow label does not shrink it to a bare ellipsis. The tooltip keeps the full text.
        placeText_->setText(QFontMetrics(placeText_->font()).elidedText(*locationText_, Qt::ElideRight,
                                                                        std::max(80, placeText_->width())));
        placeText_->setToolTip(*locationText_);
    }
    saveButton_->setEnabled(!saving_);
    skipButton_->setEnabled(!saving_);
    // The sheet grows with what it shows (record mode, media, note).
    scroll_->widget()->updateGeometry();
    // The size hint of FitScrollArea comes from its content, so a change inside has to be
    // announced outward step by step: content, scroll area, layout, sheet.
    scroll_->updateGeometry();
    if (layout())
        layout()->invalidate();
    updateGeometry();
}

void TaskCompletionSheet::paintEvent(QPaintEvent *)
{
    // The panel: the theme's card colour with curved top corners.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
    QPainterPath path;
    const QRectF r = QRectF(rect());
    const double radius = 28;
    // The outline starts at the bottom left and bends around the two upper corners, with the true
    // corner as control point; the bottom corners stay square.
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    p.fillPath(path, t.dialog);
}

void TaskCompletionSheet::showEvent(QShowEvent *event)
{
    Screen::showEvent(event);
    // A widget can be shown more than once, but the sound, the animation and the location request
    // belong to the first time. The zero timer defers them until control is back in the event
    // loop.
    if (!firstFrameDone_) {
        firstFrameDone_ = true;
        lifetime().singleShot(0, [this] { afterFirstFrame(); });
    }
}

// Starts everything that should not hold up the opening of the sheet. It checks closed_ first,
// since the sheet can be closed between showEvent() and this call.
void TaskCompletionSheet::afterFirstFrame()
{
    if (closed_)
        return;
    if (playSound_)
        (void)read(soundEffectServiceProvider)->playSuccess();
    checkAnimController_->start();
    fetchLocationOnStart();
    warmUpTimer_->start();
}

// Tries to attach a place without being asked. Unlike toggleLocation() it shows neither a spinner
// nor a message; on failure the location button simply stays off.
void TaskCompletionSheet::fetchLocationOnStart()
{
    QFuture<std::optional<LocationResult>> f;
    // The service may throw while starting the request, before there is a future that could carry
    // the failure.
    try {
        f = LocationService::instance().getCurrentLocation();
    } catch (...) {
        return; // silent
    }
    lifetime().whenFinished(f, [this](const QFuture<std::optional<LocationResult>> &done) {
        // A future that failed or was cancelled has no result to read, so it ends here as well.
        if (closed_ || done.resultCount() == 0)
            return;
        try {
            if (const auto result = done.result()) {
                locationText_ = placeText(*result);
                refresh();
            }
        } catch (...) {
            // the silent fetch never reports
        }
    });
}

// Ends the sheet's activity exactly once. closed_ is set before anything is stopped, and the
// callbacks that arrive later test it before they change the sheet. The camera is released here
// because the warm-up timer may have prepared it.
void TaskCompletionSheet::onClosed()
{
    if (closed_)
        return;
    closed_ = true;
    warmUpTimer_->stop();
    checkAnimController_->stop();
    CameraService::instance().release();
}

// Only switches the view; nothing is stored until the save button is used.
void TaskCompletionSheet::onAddRecord()
{
    HapticHelper(container()).mediumImpact();
    isRecordMode_ = true;
    refresh();
}

// The single way to the repository for both closing paths. written_ is set first, so a second
// click on skip or save while the route is closing does not write the task again. A decision goes
// in through addTask(), other tasks through updateTask().
void TaskCompletionSheet::writeTask(const Task &task)
{
    written_ = true;
    auto repository = read(taskRepositoryProvider);
    if (task.isDecision())
        repository->addTask(task);
    else
        repository->updateTask(task);
}

// Stores the completion without a journal record: actual duration, time and completed flag are the
// only changes passed on, even if a place has been found in the meantime.
void TaskCompletionSheet::onSkip()
{
    if (saving_ || written_)
        return;
    HapticHelper(container()).mediumImpact();
    writeTask(task_.copyWith({.actualDuration = actualDuration_,
                              .completedAt = platform::Clock::now(),
                              .isCompleted = true}));
    closeRoute(true);
}

// Copies the media, writes the task and closes, in that order. A failed copy stops it before
// writeTask(), so the sheet stays open with the user's entries and the task is untouched.
void TaskCompletionSheet::onSaveWithRecord()
{
    if (saving_ || written_)
        return;
    // The refresh that follows disables save and skip for as long as the flag is set.
    saving_ = true;
    refresh();
    HapticHelper(container()).heavyImpact();
    debugLog(QStringLiteral("💾 Saving task - Processing media..."));
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("💾 Persisting media files..."));
    const QString documents = read(documentsFolderProvider);
    // A video can bring two files: imagePath_ then holds its thumbnail, which is kept as an image
    // beside the video itself.
    const PersistResult image = persistFile(imagePath_, QStringLiteral("images"), documents);
    // After an image error the video is not tried; the empty result stands for "nothing done" and
    // carries no error of its own.
    const PersistResult video = image.error ? PersistResult{} : persistFile(videoPath_, QStringLiteral("videos"), documents);
    // If the image was copied but the video failed, image.path is set and that copy is deleted, so
    // no unused file stays behind. The source files remain, which is what makes a retry possible.
    if (image.error || video.error) {
        // Nothing is written with a path into the temporary folder: the user retries, or
        // removes the media and saves without them.
        if (image.path)
            QFile::remove(*image.path);
        // Cleared before the refresh below, which turns the buttons back on.
        saving_ = false;
        showError(caption("媒体文件保存失败，请重试或移除后保存", "Could not save the media file. Try again or remove it."));
        if (!closed_)
            refresh();
        return;
    }
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("💾 Media persisted: ") + (videoPath_ ? QStringLiteral("video") : QStringLiteral("photo")));
    // A note made of blanks alone counts as no note.
    const QString trimmed = noteEdit_->toPlainText().trimmed();
    // Starts with the values written in each case. The journal fields below are added only when
    // there is something to store, and the media paths point to the copies, not to the temporary
    // sources.
    Task::Changes changes{.actualDuration = actualDuration_,
                          .completedAt = platform::Clock::now(),
                          .isCompleted = true,
                          .journalMediaMirrored = isMirrored_};
    if (image.path)
        changes.journalImagePath = image.path;
    if (video.path)
        changes.journalVideoPath = video.path;
    if (locationText_)
        changes.journalLocation = locationText_;
    if (!trimmed.isEmpty())
        changes.journalNote = trimmed;
    writeTask(task_.copyWith(changes));
    // From here written_ guards against a second save, so saving_ can be cleared.
    saving_ = false;
    if (!closed_)
        closeRoute(true);
}

// Messages are dropped once the sheet is closed, so an answer that comes late does not speak up on
// another page.
void TaskCompletionSheet::showError(const QString &message)
{
    if (!closed_)
        SnackBarHelper::showError(message);
}

// One button, three cases: with a place attached it removes the place, during a request it does
// nothing, and otherwise it starts a request whose failure is reported, since the user asked for
// it.
void TaskCompletionSheet::toggleLocation()
{
    HapticHelper(container()).selectionClick();
    if (locationText_) {
        locationText_.reset();
        refresh();
        return;
    }
    if (isLocating_)
        return;
    // Set before the request starts, so the spinner shows and a second tap is turned away.
    isLocating_ = true;
    refresh();
    QFuture<std::optional<LocationResult>> f;
    try {
        f = LocationService::instance().getCurrentLocation();
    } catch (const std::exception &e) {
        isLocating_ = false;
        showError(QStringLiteral("Could not get location: ") + platform::errorText(e));
        refresh();
        return;
    }
    lifetime().whenFinished(f, [this](const QFuture<std::optional<LocationResult>> &done) {
        try {
            // The future has already finished, so this does not block. The copy shares its state
            // and is used only to throw the stored exception, which the resultCount() test alone
            // would hide.
            QFuture<std::optional<LocationResult>>(done).waitForFinished(); // rethrows a failure
            const std::optional<LocationResult> result = done.resultCount() > 0 ? done.result() : std::nullopt;
            // Covers both an answer without a place and a future that finished without an answer.
            if (!result) {
                showError(QStringLiteral("Could not get location. Check permissions."));
            } else if (!closed_) {
                locationText_ = placeText(*result);
                HapticHelper(container()).mediumImpact();
            }
        } catch (const std::exception &e) {
            showError(QStringLiteral("Could not get location: ") + platform::errorText(e));
        }
        // Reached after success as well as after a reported failure; otherwise the button would go
        // on spinning and refuse further taps.
        isLocating_ = false;
        if (!closed_)
            refresh();
    });
}

// Opens the small choice sheet and continues with the picker that matches its result. Without a
// navigator nothing happens after the click feedback.
void TaskCompletionSheet::pickFromGallery()
{
    HapticHelper(container()).selectionClick();
    auto *nav = navigator();
    if (!nav)
        return;
    auto *choice = new detail::LibraryChoiceSheet(container(), language_);
    choice->setObjectName(QStringLiteral("LibraryChoiceSheet"));
    choice->dark_ = AppTheme::isDarkAt(this);
    platform::SheetOptions options;
    options.name = QStringLiteral("LibraryChoiceSheet");
    options.transparentBackground = true;
    lifetime().whenFinished(nav->showModalBottomSheet(choice, options), [this](const QFuture<std::any> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        const std::any result = f.result();
        // Gives null when the sheet was dismissed without a choice. The cast points into the local
        // copy above, so that copy must outlive the comparisons.
        const QString *picked = std::any_cast<QString>(&result);
        if (!picked)
            return;
        if (*picked == QLatin1String("photo"))
            pickPhoto();
        else if (*picked == QLatin1String("video"))
            pickVideo();
    });
}

// Replaces the attached media with one photo. Cancelling or a failing picker leaves no path, and
// what was attached before stays.
void TaskCompletionSheet::pickPhoto()
{
    auto picker = read(mediaPickerProvider);
    lifetime().whenFinished(picker->pickImage(1920, 1920, 80), [this](const QFuture<std::optional<QString>> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        std::optional<QString> path;
        try {
            path = f.result();
        } catch (...) {
        }
        if (!path)
            return;
        // Makes a thumbnail still in progress for an earlier video out of date, so it cannot
        // replace the new photo.
        ++thumbnailRequest_;
        imagePath_ = path;
        videoPath_.reset();
        // A mirrored flag from an earlier camera picture must not flip this one.
        isMirrored_ = false;
        isGeneratingThumbnail_ = false;
        refresh();
    });
}

// Works like pickPhoto(), but the still picture has to be made afterwards by generateThumbnail(),
// which also advances the request number.
void TaskCompletionSheet::pickVideo()
{
    auto picker = read(mediaPickerProvider);
    lifetime().whenFinished(picker->pickVideo(), [this](const QFuture<std::optional<QString>> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        std::optional<QString> path;
        try {
            path = f.result();
        } catch (...) {
        }
        if (!path)
            return;
        videoPath_ = path;
        // Drops the previous picture, which would otherwise be shown and saved as the still of
        // this video.
        imagePath_.reset();
        isMirrored_ = false;
        refresh();
        generateThumbnail(*path);
    });
}

// Makes a still picture for the video and puts it into imagePath_. The file goes to the temporary
// folder; onSaveWithRecord() later copies it to a lasting place. If this fails the video stays
// attached without a still.
void TaskCompletionSheet::generateThumbnail(const QString &videoPath)
{
    // Each request keeps its own number. If video A has number 4 and a photo is then picked, the
    // counter is 5; A's late answer compares 4 with 5 and is dropped.
    const int request = ++thumbnailRequest_;
    isGeneratingThumbnail_ = true;
    refresh();
    platform::ThumbnailRequest r;
    r.videoPath = videoPath;
    r.folder = read(temporaryFolderProvider);
    r.format = platform::ThumbnailFormat::png;
    r.maxWidth = 1080;
    r.maxHeight = 1920;
    r.quality = 85;
    lifetime().whenFinished(platform::videoThumbnailFile(r), [this, request](const QFuture<std::optional<QString>> &f) {
        // This test precedes all changes, including the spinner flag, because by now that flag may
        // belong to a newer request.
        if (request != thumbnailRequest_) // the media changed meanwhile
            return;
        std::optional<QString> thumb;
        try {
            QFuture<std::optional<QString>>(f).waitForFinished(); // rethrows a failure
            if (f.resultCount() > 0)
                thumb = f.result();
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Error generating thumbnail: ") + platform::errorText(e));
        }
        if (closed_)
            return;
        if (thumb)
            imagePath_ = thumb;
        isGeneratingThumbnail_ = false;
        refresh();
    });
}

// Reached by both tap and long press. It pushes the camera page and passes its result to
// attachCameraResult(); coming back without a result changes nothing.
void TaskCompletionSheet::openCustomCamera()
{
    HapticHelper(container()).selectionClick();
    auto *nav = navigator();
    if (!nav || closed_)
        return;
    platform::RouteOptions options;
    options.name = QStringLiteral("CameraScreen");
    lifetime().whenFinished(nav->push(new CameraScreen(container()), options), [this](const QFuture<std::any> &f) {
        if (closed_ || f.resultCount() == 0)
            return;
        attachCameraResult(f.result());
    });
}

// Expects a map with path, type, thumbnail and mirrored. Another type of value, or an empty path,
// leaves the attached media as they are.
void TaskCompletionSheet::attachCameraResult(const std::any &result)
{
    const QVariantMap *map = std::any_cast<QVariantMap>(&result);
    if (!map)
        return;
    const QString path = map->value(QStringLiteral("path")).toString();
    const QString type = map->value(QStringLiteral("type")).toString();
    const QVariant thumbValue = map->value(QStringLiteral("thumbnail"));
    // A missing, null or empty thumbnail is treated the same: there is none, and one is made below
    // if the media is a video.
    const std::optional<QString> thumbnail =
        thumbValue.isValid() && !thumbValue.isNull() && !thumbValue.toString().isEmpty() ? std::optional(thumbValue.toString())
                                                                                         : std::nullopt;
    const bool mirrored = map->value(QStringLiteral("mirrored"), false).toBool();
    const QString flag = mirrored ? QStringLiteral("true") : QStringLiteral("false");
    debugLog(QStringLiteral("📸 Received from camera - type: ") + type + QStringLiteral(", mirrored: ") + flag);
    if (debugToasts())
        SnackBarHelper::showInfo(QStringLiteral("📸 Received: type=") + type + QStringLiteral(", mirrored=") + flag);
    if (path.isEmpty())
        return;
    // Older thumbnail requests are void from here on. Their answers return early without clearing
    // the spinner, so the flag is cleared here.
    ++thumbnailRequest_;
    isGeneratingThumbnail_ = false;
    // Any type other than "video" is handled as a photo, which also removes an earlier video.
    if (type == QLatin1String("video")) {
        videoPath_ = path;
        imagePath_ = thumbnail;
    } else {
        imagePath_ = path;
        videoPath_.reset();
    }
    isMirrored_ = mirrored;
    debugLog(QStringLiteral("📸 Set _isMirrored = ") + flag);
    refresh();
    // Comes after the fields are set, because generateThumbnail() takes a new request number and
    // turns the spinner on again.
    if (type == QLatin1String("video") && !thumbnail)
        generateThumbnail(path);
}

// Forgets the paths but deletes no file. Advancing the request number keeps a thumbnail in
// progress from bringing a picture back after the removal.
void TaskCompletionSheet::removeMedia()
{
    HapticHelper(container()).mediumImpact();
    ++thumbnailRequest_;
    imagePath_.reset();
    videoPath_.reset();
    isMirrored_ = false;
    isGeneratingThumbnail_ = false;
    refresh();
}

// Plays the video itself, not the still in imagePath_, and passes on the mirrored flag so that
// playback can match the preview.
void TaskCompletionSheet::openVideo()
{
    if (!videoPath_)
        return;
    if (auto *nav = navigator()) {
        platform::DialogOptions options;
        options.name = QStringLiteral("VideoPlayerDialog");
        options.fullScreen = true;
        nav->showDialog(new VideoPlayerDialog(container(), *videoPath_, isMirrored_), options);
    }
}

} // namespace vorlo
