/*
 * Reveals a text grapheme by grapheme and paints what has been revealed so far. setText() and
 * typeAfresh() store the text and enter startTyping(), which splits it, resets the counter and
 * starts the ticker; each tick() then moves one grapheme into shown_. layoutText() serves both
 * measuring and painting, so the reserved height and the drawn lines come from the same
 * arithmetic. Whatever changes the shown text or the font refits the minimum height and repaints.
 */
#include "app/ui/kit/typewriter_text.h"

#include "app/ui/theme/app_theme.h"

#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/timers.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace vorlo {

TypewriterText::TypewriterText(QWidget *parent) : QWidget(parent), ticker_(std::make_unique<platform::Ticker>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    platform::setAccessible(this, QString(), QAccessible::StaticText);
}

TypewriterText::~TypewriterText() { ticker_->stop(); }

QStringList TypewriterText::graphemes(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each boundary closes the piece that began at start. For "e", a combining accent and "x" the
    // boundaries are 2 and 3, which gives two pieces, the accented letter and "x".
    while (finder.toNextBoundary() != -1) {
        const qsizetype at = finder.position();
        if (at > start)
            out.append(text.mid(start, at - start));
        start = at;
    }
    return out;
}

void TypewriterText::setText(const QString &text)
{
    // started_ tells a fresh or cleared widget from one already given an empty text: the first
    // setText("") equals text_ but must still run and call back.
    if (started_ && text == text_)
        return;
    text_ = text;
    startTyping();
}

void TypewriterText::typeAfresh(const QString &text)
{
    text_ = text;
    startTyping();
}

void TypewriterText::clear()
{
    ticker_->stop();
    text_.clear();
    setAccessibleName(QString());
    shown_.clear();
    graphemes_.clear();
    index_ = 0;
    started_ = false;
    fitHeight();
    updateGeometry();
    update();
}

void TypewriterText::startTyping()
{
    // A screen reader reads the whole answer at once, not as it is typed.
    setAccessibleName(platform::displayText(text_));
    started_ = true;
    ticker_->stop();
    shown_.clear();
    graphemes_ = graphemes(text_);
    index_ = 0;
    fitHeight();
    updateGeometry();
    update();
    ticker_->start(intervalMs_, this, [this] { tick(); });
}

void TypewriterText::tick()
{
    if (index_ < graphemes_.size()) {
        shown_ += graphemes_.at(index_++);
        fitHeight();
        updateGeometry();
        update();
        return;
    }
    // Stopped before the callback, so that onComplete may set another text and the ticker started
    // for it keeps running.
    ticker_->stop();
    if (onComplete)
        onComplete();
}

bool TypewriterText::isTyping() const { return ticker_->isActive(); }

void TypewriterText::setStyle(const QFont &font, const QColor &color, double lineHeight)
{
    font_ = font;
    color_ = color;
    lineHeight_ = lineHeight;
    fitHeight();
    updateGeometry();
    update();
}

void TypewriterText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QStringList TypewriterText::pieces() const
{
    if (shown_.isEmpty())
        return {};
    // A trailing break leaves an empty last piece: "a\n" gives "a" and "", so the divider shows as
    // soon as the break is typed.
    return shown_.split(QLatin1Char('\n'));
}

QColor TypewriterText::dividerColor() const
{
    if (!color_.isValid() || color_.alpha() == 0)
        return AppTheme::fade255(AppTheme::lightTheme().neutralMid, 15);
    QColor c = color_;
    c.setAlphaF(0.06f);
    return c;
}

int TypewriterText::layoutText(int width, QPainter *painter) const
{
    const QStringList parts = pieces();
    if (parts.isEmpty() || width <= 0)
        return 0;
    const QFontMetricsF fm(font_);
    // A factor below 1 never squeezes lines under the font's own height. With a height of 20 and a
    // factor of 1.5 a line takes 30, and lead puts 5 above the text.
    const double line = std::max(fm.height(), fm.height() * lineHeight_);
    const double lead = (line - fm.height()) / 2;
    double y = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &piece = parts.at(i);
        if (!piece.isEmpty()) {
            QTextLayout layout(piece, font_);
            QTextOption option(alignment_);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (;;) {
                QTextLine l = layout.createLine();
                if (!l.isValid())
                    break;
                // The width must be set before the next createLine(), because it decides where
                // this line ends and the next begins.
                l.setLineWidth(width);
                l.setPosition(QPointF(0, y + lead));
                y += line;
            }
            layout.endLayout();
            if (painter) {
                painter->setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
                layout.draw(painter, QPointF(0, 0));
            }
        }
        if (i + 1 < parts.size()) {
            // A divider takes 24 + 1 + 24 = 49 pixels of height. An empty piece adds no line of
            // its own, so two breaks in a row draw two dividers 49 apart.
            y += kDividerSpacing;
            if (painter)
                painter->fillRect(QRectF(0, y, width, 1), dividerColor());
            y += 1 + kDividerSpacing;
        }
    }
    return int(std::ceil(y));
}

void TypewriterText::fitHeight()
{
    const int h = heightForWidth(std::max(width(), 1));
    // Setting the minimum height can resize the widget and lead back here through resizeEvent();
    // an unchanged height ends that round.
    if (minimumHeight() != h)
        setMinimumHeight(h);
}

void TypewriterText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

int TypewriterText::heightForWidth(int width) const { return layoutText(width, nullptr); }

QSize TypewriterText::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void TypewriterText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    layoutText(width(), &p);
}

} // namespace vorlo
