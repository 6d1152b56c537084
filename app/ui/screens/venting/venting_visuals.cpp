/*
 * Paints the moving and touchable parts of a voice screen by hand with QPainter. Widgets keep a
 * copy of the look they were last given: a setter stores it and asks for a repaint, and the paint
 * code later works from that copy. The orb and the background turn a phase between 0 and 1 into
 * drift, and the background caches its glow pictures by theme and pixel ratio. The hold button
 * passes raw pointer events on through callbacks and keeps a held flag, so that an accepted press
 * is matched by one release. The label wraps its text with the same code for measuring and for
 * painting.
 */
#include "app/ui/screens/venting/venting_visuals.h"

#include "app/ui/kit/implicit_animation.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "platform/base/display_text.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextLayout>

#include <cmath>

namespace vorlo {

namespace {

// Turns a phase into an angle: phase 0.25 gives a quarter turn, π/2.
constexpr double kTwoPi = 2 * M_PI;

// Replaces the colour's own opacity and does not multiply it. A caller that wants to fade an
// already translucent colour passes its alphaF() times a factor.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// A circle filled from its colour (inner 30 % of the radius) to the colour at 30 % of its
// opacity at the edge.
void paintBlob(QPainter &p, const QPointF &centre, double radius, const QColor &colour)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0.0, colour);
    g.setColorAt(0.3, colour);
    // A blob drawn at opacity 0.45 still has 0.135 at its rim. The hard edge this leaves is
    // softened later, when the orb's small picture is scaled down and up.
    g.setColorAt(1.0, alpha(colour, colour.alphaF() * 0.3));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(centre, radius, radius);
}

// A glow fades a faint colour (8 % of it) to nothing over a few hundred pixels: drawn plainly,
// each 8-bit step of the colour it gives the page is a band many pixels wide, a ring. Its
// picture is made once for the page colour it lies on: each pixel holds what, laid over that
// colour as a painter lays it (the page kept at 255 - alpha, rounded), gives the glow's exact
// colour rounded up or down by an ordered dither, so the steps blend.
QImage ditheredGlow(int diameter, const QColor &colour, const QColor &page)
{
    // Thresholds 0..63, tiled over the picture by the low three bits of x and y. A colour value
    // with a fraction of 0.25 is rounded up where the entry is 48 or more, which is 16 of the 64
    // pixels in a tile.
    static constexpr int kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
    };
    // Premultiplied, so the channel values written below are the amounts added to the page and
    // must not exceed the pixel's alpha.
    QImage image(diameter, diameter, QImage::Format_ARGB32_Premultiplied);
    const double radius = diameter / 2.0;
    const int ink[3] = {colour.red(), colour.green(), colour.blue()};
    const int ground[3] = {page.red(), page.green(), page.blue()};
    for (int y = 0; y < diameter; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < diameter; ++x) {
            // The 0.5 measures from the pixel's centre. The distance is 0 in the middle and 1 at
            // the radius; the corners of the square lie beyond 1 and stay fully transparent.
            const double d = std::hypot(x + 0.5 - radius, y + 0.5 - radius) / radius;
            const double opacity = d < 1 ? colour.alphaF() * (1 - d) : 0;
            // Room for the dither: one step more than the opacity needs.
            const int a = opacity > 0 ? std::min(255, int(std::ceil(opacity * 255)) + 1) : 0;
            // Runs from 1/128 to 127/128, so adding it before the floor never moves a value that
            // is already whole.
            const double threshold = (kBayer[y & 7][x & 7] + 0.5) / 64.0;
            int c[3];
            for (int i = 0; i < 3; ++i) {
                // For page 250, ink 74 and opacity 0.05 the exact result is 241.2. Alpha is then
                // 14 and the painter keeps 236 of the page, so the pixel must add 5, or 6 where
                // the threshold is at least 0.8.
                const double exact = ground[i] + opacity * (ink[i] - ground[i]);
                // Adding 127 makes the integer division round to the nearest value, the rounding
                // the picture counts on when it is laid over the page.
                const int kept = (ground[i] * (255 - a) + 127) / 255;
                c[i] = std::clamp(int(std::floor(exact + threshold)) - kept, 0, a);
            }
            line[x] = qRgba(c[0], c[1], c[2], a);
        }
    }
    return image;
}

// How one blob moves: its diameter as a share of the orb's, the phase offsets a and b, the reach
// dx and dy in pane pixels, and the speeds fx and fy as multiples of the orb's phase.
struct BlobMotion {
    double size, a, b, dx, dy, fx, fy;
};

// Indexed together with the list from blobColours, so the number and order of entries must match
// the colours returned there.
constexpr BlobMotion kBlobs[5] = {
    {0.9, 0, M_PI / 3, 15, 12, 0.8, 1.0},
    {0.75, M_PI / 2, M_PI, 18, 14, 1.1, 0.7},
    {0.65, M_PI, M_PI / 4, 20, 16, 0.9, 1.2},
    {0.55, 3 * M_PI / 2, M_PI / 2, 22, 18, 1.3, 0.9},
    {1.0, 0, 0, 6, 5, 0.5, 0.6},
};

} // namespace

// ---- orb ------------------------------------------------------------------------------------

LiquidOrb::LiquidOrb(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kPaneSize, kPaneSize);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Replaces the whole look. To change one field, start from look() and pass the edited copy, or the
// other fields fall back to their defaults.
void LiquidOrb::setLook(const Look &look)
{
    look_ = look;
    update();
}

// Swelling wins over processing when both are set. A level of 0.5 enlarges the orb to 1.075; while
// processing it breathes between 0.97 and 1.03.
double LiquidOrb::scale() const
{
    const double phi = kTwoPi * look_.phase;
    if (look_.swelling)
        return 1 + 0.15 * look_.audioLevel;
    if (look_.processing)
        return 1 + 0.03 * std::sin(1.5 * phi);
    return 1;
}

// Returns five colours in the order of kBlobs, with stronger opacities on dark pages than on light
// ones.
QList<QColor> LiquidOrb::blobColours(const Look &look)
{
    // The variants: the blue with a deeper blue channel, the purple with a lighter red one.
    const QColor blueVariant(0x4A, 0x90, 0xC0);
    const QColor purpleVariant(0xC0, 0x51, 0xE0);
    const bool d = look.dark;
    QList<QColor> out;
    if (look.processing) {
        out << alpha(VentingPalette::get().blue, d ? 0.70 : 0.60)
            << alpha(VentingPalette::get().purple, d ? 0.60 : 0.50)
            << alpha(VentingPalette::get().blue, d ? 0.50 : 0.40)
            << alpha(VentingPalette::get().purple, d ? 0.40 : 0.30);
    } else {
        // The accent replaces the third colour only while a release would cancel. The alpha test
        // keeps a fully transparent accent from making that blob vanish.
        const QColor third = look.willCancel && look.accent.alpha() > 0 ? look.accent : blueVariant;
        out << alpha(VentingPalette::get().blue, d ? 0.45 : 0.35)
            << alpha(VentingPalette::get().purple, d ? 0.40 : 0.30) << alpha(third, d ? 0.35 : 0.25)
            << alpha(purpleVariant, d ? 0.30 : 0.20);
    }
    // The last and largest blob repeats the first colour at 60 % of its opacity: 0.45 becomes 0.27
    // in the idle dark look.
    out << alpha(out.first(), out.first().alphaF() * 0.6);
    return out;
}

void LiquidOrb::paintEvent(QPaintEvent *)
{
    if (look_.opacity <= 0)
        return;
    const double phi = kTwoPi * look_.phase;
    const QList<QColor> colours = blobColours(look_);
    // The pane (1.4 × the orb) is drawn at a quarter size, softened and scaled up.
    const double pane = 1.4 * kSize;
    constexpr double kShrink = 0.25;
    // With a 308 pixel pane this is 77. The softening below then goes from 77 to 15, up to 38 and
    // back to 77 pixels.
    const int small = int(std::ceil(pane * kShrink));
    QImage img(small, small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        ip.setRenderHint(QPainter::Antialiasing);
        // Lets the loop below work in full-size pane coordinates although the picture is a quarter
        // as large.
        ip.scale(kShrink, kShrink);
        const QPointF centre(pane / 2, pane / 2);
        for (int i = 0; i < 5; ++i) {
            const BlobMotion &m = kBlobs[i];
            // At phase 0 the first blob has no sideways shift and sits 6 pixels below the centre,
            // since 12 × cos(π/3) is 6.
            const QPointF offset(m.dx * std::sin(m.fx * phi + m.a), m.dy * std::cos(m.fy * phi + m.b));
            // The radius swings by 5 % either way: the first blob goes from about 94 to 104 around
            // its 99.
            const double r = m.size * kSize / 2 * (1 + 0.05 * std::sin(0.7 * phi + m.a));
            paintBlob(ip, centre + offset, r, colours.at(i));
        }
    }
    // Down to a few pixels and back up: a soft blur of about the pane's 45 px at full size.
    const QImage soft = img.scaled(small / 5, small / 5, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .scaled(small / 2, small / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .scaled(small, small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(look_.opacity, 0.0, 1.0));
    const double s = scale();
    // The origin moves to the middle before the scaling, so the orb grows about its centre and not
    // from the top left corner.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(s, s);
    // What shows through the circular pane is the blurred blobs.
    const QRectF paneBox(-pane / 2, -pane / 2, pane, pane);
    QPainterPath round;
    round.addEllipse(paneBox);
    p.setClipPath(round);
    p.drawImage(paneBox, soft);
    // A very faint film over the blobs, even out to 60 % of the radius and fading to nothing at
    // the rim.
    QRadialGradient film(QPointF(0, 0), pane / 2);
    film.setColorAt(0.6, AppTheme::fade255(AppTheme::darkTheme().ink, 3));
    film.setColorAt(1.0, AppTheme::fade255(AppTheme::darkTheme().ink, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(film);
    p.drawEllipse(paneBox);
}

// ---- background ---------------------------------------------------------------------------------

LiquidBackground::LiquidBackground(QWidget *parent) : QWidget(parent)
{
    // Pure decoration: clicks and drags pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LiquidBackground::setLook(bool dark, double phase)
{
    dark_ = dark;
    phase_ = phase;
    update();
}

void LiquidBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor page = dark_ ? AppTheme::of(dark_).scaffoldBackground : VentingPalette::get().lightPage;
    // Must be the same colour the glows were computed for, because their pixels give the right
    // result only over this page.
    p.fillRect(rect(), page);
    const double dpr = devicePixelRatioF();
    const QColor blue = alpha(VentingPalette::get().blue, dark_ ? 0.12 : 0.08);
    const QColor purple = alpha(VentingPalette::get().purple, dark_ ? 0.10 : 0.06);
    // Building a glow visits each of its pixels, 900 × 900 for the blue one at ratio 2, so it is
    // done on the first paint and after a change of theme or pixel ratio, not per frame.
    if (glowDark_ != dark_ || glowRatio_ != dpr || blueGlow_.isNull()) {
        blueGlow_ = ditheredGlow(int(std::lround(kBlueGlow * dpr)), blue, page);
        purpleGlow_ = ditheredGlow(int(std::lround(kPurpleGlow * dpr)), purple, page);
        // Makes the enlarged picture take up its logical size again, one picture pixel to one
        // device pixel.
        blueGlow_.setDevicePixelRatio(dpr);
        purpleGlow_.setDevicePixelRatio(dpr);
        glowDark_ = dark_;
        glowRatio_ = dpr;
    }
    // On whole device pixels: a picture moved by a fraction is resampled, and its dither with it.
    auto onPixels = [dpr](double x, double y) { return QPointF(std::round(x * dpr) / dpr, std::round(y * dpr) / dpr); };
    const double phi = kTwoPi * phase_;
    // At phase 0 the blue glow's corner is at (-60, -100), so it reaches in from the top left.
    const QPointF blueAt = onPixels(40 * std::cos(phi) - 100, 40 * std::sin(phi) - 100);
    // Position of the glow's right and bottom edges, from which its size is taken to get the
    // corner. At phase 0 both lie 100 pixels outside the widget.
    const double right = width() - (30 * std::sin(1.2 * phi) - 100);
    const double bottom = height() - (50 * std::cos(0.8 * phi) - 150);
    const QPointF purpleAt = onPixels(right - kPurpleGlow, bottom - kPurpleGlow);
    p.drawImage(blueAt, blueGlow_);
    p.drawImage(purpleAt, purpleGlow_);
    // Leaves the rectangles just drawn on the widget, in logical coordinates rounded to whole
    // numbers, so that they can be read without repeating the motion.
    setProperty(platform::kDrawnGlowProperty,
                QVariantList{QRectF(blueAt, QSizeF(kBlueGlow, kBlueGlow)).toRect(),
                             QRectF(purpleAt, QSizeF(kPurpleGlow, kPurpleGlow)).toRect()});
}

// ---- hold-to-speak button -------------------------------------------------------------------

HoldToSpeakButton::HoldToSpeakButton(QWidget *parent)
    : QAbstractButton(parent), diameter_(new ImplicitAnimation(this, 200, kIdleSize))
{
    // A keyboard click flips the checked state by itself; the next setLook puts it back in line
    // with the recording state.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The keyboard (space) presses the button as a click: a toggle. Assistive technology gets
    // its actions from the screen.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle)
            onToggle();
    });
}

// The animated value, used for both painting and hit testing, so the area that takes a press grows
// with the circle.
double HoldToSpeakButton::currentDiameter() const { return diameter_->value(); }

void HoldToSpeakButton::setLook(const Look &look)
{
    look_ = look;
    {
        // setChecked emits toggled when the state changes. Blocking it keeps a state set by the
        // screen from looking like something the user did.
        const QSignalBlocker block(this);
        setChecked(look.recording);
    }
    diameter_->animateTo(look.recording ? kRecordingSize : kIdleSize);
    update();
}

// A circle with 4 pixels to spare: at the idle size a press counts up to 44 pixels from the
// centre, and the widget's corners do not react.
bool HoldToSpeakButton::hitButton(const QPoint &pos) const
{
    const QPointF c = rect().center();
    return std::hypot(pos.x() - c.x(), pos.y() - c.y()) <= currentDiameter() / 2 + 4;
}

// The base class is not called, so a mouse press does not end in clicked. That signal is left to
// the keyboard, and one press cannot both start and toggle a recording.
void HoldToSpeakButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Set before the callback, so that if the callback hides the button, hideEvent still ends the
    // press.
    held_ = true;
    event->accept();
    if (onPointerDown)
        onPointerDown(event->globalPosition());
}

void HoldToSpeakButton::mouseMoveEvent(QMouseEvent *event)
{
    // Drops moves that belong to a press which began outside the circle.
    if (!held_)
        return;
    if (onPointerMove)
        onPointerMove(event->globalPosition());
}

// The position is not tested, because a drag to cancel or to switch to typing ends far from the
// circle.
void HoldToSpeakButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!held_ || event->button() != Qt::LeftButton)
        return;
    // Cleared before the callback: the callback may hide the button, and hideEvent would otherwise
    // report a second release.
    held_ = false;
    if (onPointerUp)
        onPointerUp();
}

void HoldToSpeakButton::hideEvent(QHideEvent *event)
{
    // Hidden while held, the button loses the pointer and would never see the release.
    if (held_) {
        held_ = false;
        if (onPointerUp)
            onPointerUp();
    }
    QAbstractButton::hideEvent(event);
}

void HoldToSpeakButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const double r = currentDiameter() / 2;
    const QColor iconColour = (look_.dark ? AppTheme::of(look_.dark).ink
                                          : AppTheme::fade255(AppTheme::of(look_.dark).ink, 222));
    const QColor base = AppTheme::of(look_.dark).ink;
    if (look_.recording) {
        // The glow: blur 30, spread 5.
        const QColor glow = look_.willCancel ? alpha(VentingPalette::get().rose, 0.3)
                                             : alpha(VentingPalette::get().blue, 0.3);
        QRadialGradient g(c, r + 5 + 30);
        g.setColorAt(0.0, glow);
        // The glow keeps its full colour up to 5 pixels beyond the circle and fades over the next
        // 30. With a radius of 50 this stop lies at 55/85, about 0.65.
        g.setColorAt((r + 5) / (r + 35), glow);
        g.setColorAt(1.0, alpha(glow, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r + 35, r + 35);
    }
    p.setBrush(alpha(base, look_.recording ? 0.15 : 0.05));
    QColor border = alpha(base, 0.1);
    if (look_.recording && look_.willSwitchToText)
        border = alpha(VentingPalette::get().blue, 0.5);
    else if (look_.recording && look_.willCancel)
        border = alpha(VentingPalette::get().rose, 0.5);
    p.setPen(QPen(border, 2));
    // The 2 pixel pen is centred on its path, so drawing at r - 1 puts the border's outer edge
    // exactly at r.
    p.drawEllipse(c, r - 1, r - 1);
    if (hasFocus()) {
        p.setPen(QPen(alpha(VentingPalette::get().blue, 0.6), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r + 3, r + 3);
    }
    const QRectF icon(c.x() - 16, c.y() - 16, 32, 32);
    if (!look_.recording) {
        AppIcons::paint(p, AppIcon::Mic, icon, alpha(iconColour, iconColour.alphaF() * 0.4));
        return;
    }
    // While recording, the icon shows what a release would do: switch to typing, cancel, or send.
    if (look_.willSwitchToText) {
        AppIcons::paint(p, AppIcon::Keyboard, icon, VentingPalette::get().blue);
    } else if (look_.willCancel) {
        AppIcons::paint(p, AppIcon::Close, icon, VentingPalette::get().rose);
    } else {
        AppIcons::paint(p, AppIcon::Mic, icon.translated(0, -4), iconColour);
        p.setPen(Qt::NoPen);
        p.setBrush(VentingPalette::get().rose);
        p.drawEllipse(QPointF(c.x(), icon.bottom() + 2), 3, 3);
    }
}

// ---- painted text --------------------------------------------------------------------------------

PaintedLabel::PaintedLabel(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth, since the wrapped text needs more height the narrower
    // it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    font_ = font();
}

void PaintedLabel::setText(const QString &text)
{
    // The screen sets the text on its refreshes, so an unchanged text returns before the costly
    // wrapping and layout.
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    fitHeight();
    updateGeometry();
    update();
}

// A new minimum height can cause another layout and another resize, which ends up here again, so
// it is set only when it differs. Width 0 is raised to 1 because linesFor returns nothing for it.
void PaintedLabel::fitHeight()
{
    const int h = heightForWidth(std::max(width(), 1));
    if (minimumHeight() != h)
        setMinimumHeight(h);
}

void PaintedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void PaintedLabel::setStyle(const QFont &font, const QColor &colour, Qt::Alignment alignment, int maxLines,
                            double lineHeight)
{
    font_ = font;
    colour_ = colour;
    alignment_ = alignment;
    maxLines_ = maxLines;
    lineHeight_ = lineHeight;
    fitHeight();
    updateGeometry();
    update();
}

// Both heightForWidth and paintEvent use these lines, so the measured and the painted number
// agree. Empty text or a width of 0 gives no lines and so no height.
QStringList PaintedLabel::linesFor(int width) const
{
    QStringList lines;
    if (text_.isEmpty() || width <= 0)
        return lines;
    const QFontMetricsF fm(font_);
    // QTextLayout takes its string as one paragraph and does not break at '\n', so the paragraphs
    // are laid out one by one.
    const QStringList paragraphs = text_.split(QLatin1Char('\n'));
    for (const QString &para : paragraphs) {
        QTextLayout layout(para, font_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (;;) {
            QTextLine l = layout.createLine();
            if (!l.isValid())
                break;
            l.setLineWidth(width);
            lines.append(para.mid(l.textStart(), l.textLength()));
            any = true;
        }
        layout.endLayout();
        // An empty paragraph still takes up a line, which keeps blank lines in the text.
        if (!any)
            lines.append(QString());
    }
    if (maxLines_ > 0 && lines.size() > maxLines_) {
        // The last permitted line is joined with the one after it. Where the break came from lack
        // of room, the two together are too wide, so elidedText cuts them and adds the ellipsis.
        QString last = lines.at(maxLines_ - 1) + QStringLiteral(" ") + lines.at(maxLines_);
        lines = lines.mid(0, maxLines_);
        lines.last() = fm.elidedText(last, Qt::ElideRight, width);
    }
    return lines;
}

int PaintedLabel::heightForWidth(int width) const
{
    const QFontMetricsF fm(font_);
    const int n = int(linesFor(width).size());
    // Three lines of a 20 pixel font at line height 1.5 need 90 pixels.
    return int(std::ceil(n * fm.height() * lineHeight_));
}

QSize PaintedLabel::sizeHint() const
{
    const QFontMetricsF fm(font_);
    // The width of the text on a single line, plus 2 pixels so that rounding does not force a
    // wrap.
    const int w = int(std::ceil(fm.horizontalAdvance(text_))) + 2;
    return {w, heightForWidth(std::max(w, 1))};
}

QSize PaintedLabel::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 1))}; }

void PaintedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(colour_);
    const QFontMetricsF fm(font_);
    // The same row height as in heightForWidth. Text is centred within its row, so extra line
    // height is shared between above and below.
    const double line = fm.height() * lineHeight_;
    double y = 0;
    for (const QString &l : linesFor(width())) {
        p.drawText(QRectF(0, y, width(), line), int(alignment_ & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, l);
        y += line;
    }
}

// ---- round buttons ----------------------------------------------------------------------------

RoundIconButton::RoundIconButton(int diameter, QWidget *parent) : QAbstractButton(parent), diameter_(diameter)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void RoundIconButton::setLook(const QColor &fill, const QColor &border, AppIcon icon, const QColor &iconColour,
                              int iconSize, double borderWidth)
{
    const Look look{fill, border, icon, iconColour, iconSize, borderWidth};
    // Setting the same look again must not restart a transition that is still running.
    if (look == look_)
        return;
    // Taken before look_ is replaced, so a change that interrupts another one starts from the
    // colours on screen.
    from_ = shownLook();
    look_ = look;
    if (change_) {
        change_->jumpTo(0);
        change_->animateTo(1);
    }
    update();
}

void RoundIconButton::animateLookChanges(int ms)
{
    // Starts at 1, meaning no change is under way. Until this method has been called, new looks
    // appear at once.
    delete change_;
    change_ = new ImplicitAnimation(this, ms, 1);
}

RoundIconButton::Look RoundIconButton::shownLook() const
{
    const double t = change_ ? change_->value() : 1.0;
    if (t >= 1)
        return look_;
    // Starting from the new look makes the icon and its size switch at once; the colours and the
    // border width are then blended. A border going from 2 to 0 is 1.5 wide at a quarter of the
    // way.
    Look l = look_;
    l.fill = ImplicitAnimation::mix(from_.fill, look_.fill, t);
    l.border = ImplicitAnimation::mix(from_.border, look_.border, t);
    l.iconColour = ImplicitAnimation::mix(from_.iconColour, look_.iconColour, t);
    l.borderWidth = from_.borderWidth + (look_.borderWidth - from_.borderWidth) * t;
    return l;
}

void RoundIconButton::paintEvent(QPaintEvent *)
{
    const Look l = shownLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so that a 2 pixel border is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setBrush(l.fill);
    // An invalid colour, as passed by callers with {}, means no border.
    p.setPen(l.border.isValid() && l.border.alpha() > 0 ? QPen(l.border, l.borderWidth) : Qt::NoPen);
    p.drawEllipse(box);
    if (hasFocus()) {
        p.setPen(QPen(alpha(VentingPalette::get().blue, 0.6), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(-0.5, -0.5, 0.5, 0.5));
    }
    const QPointF c = box.center();
    AppIcons::paint(p, l.icon, QRectF(c.x() - l.iconSize / 2.0, c.y() - l.iconSize / 2.0, l.iconSize, l.iconSize),
                    l.iconColour);
}

} // namespace vorlo
