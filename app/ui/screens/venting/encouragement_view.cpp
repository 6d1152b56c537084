/*
 * Paints the letter as one custom-drawn button, without child widgets. A single linear animation
 * supplies the progress, and cardSlide, contentOpacity and stampScale each cut their own eased
 * window out of it, so the three movements cannot drift apart. Every animation tick only asks for
 * a repaint. paintEvent then lays everything out from the current size and progress: background,
 * tilted card, footer. paintCard and paintStamp draw inside the transform and opacity their caller
 * has set on the painter.
 */
#include "app/ui/screens/venting/encouragement_view.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/venting_palette.h"
#include "platform/base/accessibility.h"
#include "platform/kit/navigator.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vorlo {

namespace {
const QString kTo = QStringLiteral("TO: YOU");
const QString kPostmark = QStringLiteral("POST");
} // namespace

namespace {

// Maps t to its place in the window from..to and eases it. Before the window the result is the
// curve's start, after it the curve's end. from and to must differ, as their difference is the
// divisor.
double interval(double t, double from, double to, QEasingCurve::Type curve)
{
    // With t = 0.35 in the window 0 to 0.7, x is 0.5.
    const double x = std::clamp((t - from) / (to - from), 0.0, 1.0);
    return QEasingCurve(curve).valueForProgress(x);
}

const VentingLetterPalette &coloursFor(bool dark) { return VentingLetterPalette::of(dark); }

// Scales the colour's own alpha instead of replacing it, so a colour that is already translucent
// stays so: half of an alpha of 0.6 gives 0.3.
QColor withAlpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0) * c.alphaF()));
    return c;
}

// Draws wrapped text in rect (top-aligned); returns the height used.
double drawWrapped(QPainter &p, const QString &text, const QFont &font, const QRectF &rect, Qt::Alignment align,
                   double lineHeight = 1.0)
{
    // QTextLayout is used so that the line spacing can be set freely. Each line is placed by hand,
    // and the loop ends when createLine has no text left.
    QTextLayout layout(text, font);
    QTextOption option(align);
    // Breaks inside a word only where the word alone is wider than the line, which also covers
    // text without spaces.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    const double line = fm.height() * lineHeight;
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(rect.width());
        // Half of the extra leading goes above the glyphs. With a font height of 40 and lineHeight
        // 1.4 the line takes 56, so the glyphs start 8 lower.
        l.setPosition(QPointF(0, y + (line - fm.height()) / 2));
        y += line;
    }
    layout.endLayout();
    layout.draw(&p, rect.topLeft());
    // The height is that of all lines, even when it exceeds rect; the caller has to limit it for
    // its own layout.
    return y;
}

} // namespace

EncouragementView::EncouragementView(platform::ProviderContainer &container, QString encouragement, bool isDark,
                                     QWidget *parent)
    : QAbstractButton(parent), container_(container), encouragement_(std::move(encouragement)), isDark_(isDark),
      mainController_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("encouragementView"));
    const QString lang = container_.read(localeProvider);
    // The button's text serves as its accessible name. Nothing here paints it through the button,
    // since paintEvent draws the hint itself.
    setText(AppStrings::get(QStringLiteral("encouragement_exit_hint"), lang));
    setAccessibleName(text());
    // The whole letter, as it is read on the card: address, postmark, encouragement, signature
    // and the line under the card.
    setAccessibleDescription(QStringList{kTo, kPostmark, encouragement_,
                                         AppStrings::get(QStringLiteral("from_ai"), lang),
                                         AppStrings::get(QStringLiteral("encouragement_footer"), lang)}
                                 .join(QLatin1Char('\n')));
    // Makes the letter reachable by Tab as well as by click, so that the button's own key handling
    // can trigger clicked.
    setFocusPolicy(Qt::StrongFocus);
    mainController_->setStartValue(0.0);
    mainController_->setEndValue(1.0);
    mainController_->setDuration(kEntranceMs);
    connect(mainController_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Without animations the clock jumps to the end, which gives progress 1 and the finished
    // letter at the first paint.
    if (platform::Navigator::animationsEnabled())
        mainController_->start();
    else
        mainController_->setCurrentTime(kEntranceMs);
    // onTap is looked up at the time of the click, so it may be set or replaced after
    // construction, and an empty one is skipped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        HapticHelper(container_).selectionClick();
        if (onTap)
            onTap();
    });
}

EncouragementView::~EncouragementView() { mainController_->stop(); }

// Taken from the animation's clock, so 750 ms of the 1500 gives 0.5.
double EncouragementView::progress() const { return double(mainController_->currentTime()) / kEntranceMs; }

// Stops the running entrance first, otherwise its next tick would move on from the value set here.
// Input outside 0 to 1 is clamped, and 0.5 becomes 750 ms.
void EncouragementView::setProgress(double value)
{
    mainController_->stop();
    mainController_->setCurrentTime(int(std::clamp(value, 0.0, 1.0) * kEntranceMs));
    update();
}

// At progress 0.35 the window is half done and the ease-out cubic gives 1 - 0.5³ = 0.875.
double EncouragementView::cardSlide() const { return interval(progress(), 0.0, 0.7, QEasingCurve::OutCubic); }
double EncouragementView::contentOpacity() const { return interval(progress(), 0.5, 1.0, QEasingCurve::OutQuad); }
// The elastic curve passes 1 before it settles, so the stamp is briefly drawn larger than its
// final size.
double EncouragementView::stampScale() const { return interval(progress(), 0.7, 1.0, QEasingCurve::OutElastic); }

QStringList EncouragementView::letterFamilies()
{
    // The theme's font first; the serif (Gelasio, the bundled stand-in for Georgia) and any serif
    // only for characters it lacks; the theme's other families behind them.
    const QStringList text = AppTheme::fontFamilies(FontRole::Text);
    // first() needs a non-empty list, so both font roles must name at least one family.
    QStringList families{text.first(), AppTheme::fontFamilies(FontRole::Letter).first(), QStringLiteral("serif")};
    for (const QString &f : text.mid(1))
        families.append(f);
    return families;
}

void EncouragementView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const VentingLetterPalette &c = coloursFor(isDark_);
    p.fillRect(rect(), c.screen);
    QLinearGradient bg(rect().topLeft(), rect().bottomRight());
    bg.setColorAt(0, c.gradientFrom);
    bg.setColorAt(1, c.gradientTo);
    p.fillRect(rect(), bg);

    // The width is 85 % of the view up to 400, a limit reached at a view width of about 471. The
    // height is 62 % of the view, held between 500 and 560, so it varies only for views about 806
    // to 903 high.
    const double cardW = std::min(width() * 0.85, 400.0);
    const double cardH = std::max(500.0, std::min(height() * 0.62, 560.0));
    const double slide = cardSlide();
    QRectF card(0, 0, cardW, cardH);
    // At rest the card's centre is 20 px above the middle of the view. At slide 0 it is 80 px
    // below it, and at 0.875 it has 12.5 px left to rise.
    card.moveCenter(QPointF(width() / 2.0, height() / 2.0 - 20 + (1 - slide) * 100));
    p.save();
    p.setOpacity(std::clamp(slide, 0.0, 1.0));
    // Moving the origin to the card's centre and back makes the tilt turn around that centre
    // instead of the view's corner. The angle of -0.02 rad is about -1.15 degrees,
    // counter-clockwise.
    p.translate(card.center());
    p.rotate(-0.02 * 180 / M_PI);
    p.translate(-card.center());
    paintCard(p, card);
    p.restore();

    // Footer near the bottom edge.
    const QString lang = container_.read(localeProvider);
    // The card's tilt and opacity were restored above, so the footer stays level and fades in with
    // the letter's text alone.
    p.save();
    p.setOpacity(contentOpacity());
    QFont footerFont = AppTheme::font(14, QFont::Medium);
    footerFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(footerFont);
    p.setPen(c.footer);
    const QRectF footer(16, height() - 96, width() - 32, 22);
    p.drawText(footer, Qt::AlignCenter, AppStrings::get(QStringLiteral("encouragement_footer"), lang));
    p.setFont(AppTheme::font(12));
    p.setPen(c.exitHint);
    p.drawText(footer.translated(0, 26), Qt::AlignCenter,
               AppStrings::get(QStringLiteral("encouragement_exit_hint"), lang));
    p.restore();
}

void EncouragementView::paintCard(QPainter &p, const QRectF &card)
{
    const VentingLetterPalette &c = coloursFor(isDark_);
    // Soft shadow: a few widening translucent rounded rects under the paper.
    for (int i = 6; i >= 1; --i) {
        QPainterPath shadow;
        // The widest rect comes first and the smaller ones overlap it, so the shadow gets denser
        // towards the paper. For i = 6 it reaches 12 px past the sides, 22 px below and only 2 px
        // above, as each rect is shifted down by 10.
        shadow.addRoundedRect(card.adjusted(-i * 2, -i * 2 + 10, i * 2, i * 2 + 10), 8 + i * 2, 8 + i * 2);
        p.fillPath(shadow, AppTheme::fade255(AppTheme::of(isDark_).shade, isDark_ ? 14 : 6));
    }
    QPainterPath paper;
    paper.addRoundedRect(card, 8, 8);
    p.fillPath(paper, c.paper);
    if (isDark_) {
        p.setPen(QPen(AppTheme::fade255(AppTheme::darkTheme().ink, 20), 1));
        p.drawPath(paper);
    }
    const QRectF inner = card.adjusted(32, 32, -32, -32);
    // "TO: YOU" and the stamp.
    QFont to = AppTheme::font(14, QFont::Bold);
    to.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(to);
    p.setPen(withAlpha(c.ink, 0.4));
    // The 70 px taken from the width keep the address clear of the 60 px stamp with a gap of 10.
    p.drawText(QRectF(inner.left(), inner.top(), inner.width() - 70, 24), Qt::AlignLeft | Qt::AlignTop, kTo);
    const double s = stampScale();
    // Up to progress 0.7 the scale is 0, which would collapse the transform, so the stamp is left
    // out until it has some size.
    if (s > 0.001) {
        const QRectF stamp(inner.right() - 60, inner.top(), 60, 70);
        p.save();
        p.translate(stamp.center());
        p.scale(s, s);
        p.translate(-stamp.center());
        paintStamp(p, stamp, c.stamp);
        p.restore();
    }
    // The encouragement, a rule and the signature.
    p.save();
    // setOpacity replaces the current value, so the card's own opacity has to be multiplied in;
    // otherwise the text would ignore the card's fade.
    p.setOpacity(p.opacity() * contentOpacity());
    QFont letter = AppTheme::font(28);
    letter.setFamilies(letterFamilies());
    p.setPen(c.ink);
    // Of the 180 px taken off, 100 lie above for the address and stamp and 80 below for the rule
    // and signature, which need 24 + 20 + 30 = 74. A card 500 high leaves 436 inside its margins
    // and 256 for the text.
    const QRectF textBox(inner.left(), inner.top() + 100, inner.width(), inner.height() - 180);
    const double used = drawWrapped(p, encouragement_, letter, textBox, Qt::AlignLeft, 1.4);
    // The rule follows the text, but never lower than 24 px under the box, so a long text cannot
    // push the signature out of the card.
    const double ruleY = textBox.top() + std::min(used, textBox.height()) + 24;
    p.fillRect(QRectF(inner.left(), ruleY, 40, 2), withAlpha(c.ink, 0.2));
    const QString lang = container_.read(localeProvider);
    QFont sign = letter;
    sign.setPixelSize(18);
    sign.setItalic(true);
    p.setFont(sign);
    p.setPen(withAlpha(c.ink, 0.8));
    const QRectF signBox(inner.left(), ruleY + 20, inner.width(), 30);
    // The signature gets a second tilt of about -2.9 degrees around its own centre, on top of the
    // card's.
    p.translate(signBox.center());
    p.rotate(-0.05 * 180 / M_PI);
    p.translate(-signBox.center());
    p.drawText(signBox, Qt::AlignRight | Qt::AlignVCenter, AppStrings::get(QStringLiteral("from_ai"), lang));
    p.restore();
}

void EncouragementView::paintStamp(QPainter &p, const QRectF &stamp, const QColor &colour)
{
    p.fillRect(stamp, AppTheme::lightTheme().lightPanel);
    p.setPen(QPen(withAlpha(colour, 0.6), 1));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards, a 1 px pen centred on the outline falls wholly inside the stamp.
    p.drawRect(stamp.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(colour, 1.5));
    p.drawRect(stamp.adjusted(5, 5, -5, -5));
    AppIcons::paint(p, AppIcon::Heart, QRectF(stamp.center() - QPointF(12, 12), QSizeF(24, 24)), colour);
    // The postmark over the lower right corner.
    const QPointF centre = stamp.bottomRight() + QPointF(-6, -8);
    p.save();
    // With the origin at the postmark's centre, the rings and their text are laid out around (0,
    // 0) and turn together.
    p.translate(centre);
    p.rotate(-0.5 * 180 / M_PI);
    const QColor mark = withAlpha(colour, 0.35);
    p.setPen(QPen(mark, 1.5));
    p.drawEllipse(QPointF(0, 0), 22, 22);
    p.drawEllipse(QPointF(0, 0), 17, 17);
    QFont f = AppTheme::font(9, QFont::Bold);
    p.setFont(f);
    p.drawText(QRectF(-20, -8, 40, 16), Qt::AlignCenter, kPostmark);
    p.restore();
}

} // namespace vorlo
