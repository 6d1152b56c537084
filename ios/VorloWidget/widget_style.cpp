/*
 * Gives the widget views their colours, fonts, countdown texts, wrapped lines, symbols and
 * progress bars. The functions keep no state between calls. Text usually passes from a font made
 * here through wrapText to drawLines, and both must be given the same font, because each measures
 * with it. The functions that draw save the painter and restore it, so pen, brush, clip and hints
 * do not leak into the caller's drawing.
 */
#include "ios/VorloWidget/widget_style.h"
#include "platform/base/display_text.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vorlo::widget::style {

QColor green() { return QColor(0x30, 0xD1, 0x58); }
QColor red() { return QColor(0xFF, 0x45, 0x3A); }
QColor gray() { return QColor(0x8E, 0x8E, 0x93); }

QColor withOpacity(QColor c, double opacity)
{
    // Multiplied, not replaced: a colour already at 0.6 taken at 0.5 ends at 0.3.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

HomePalette HomePalette::light()
{
    // The values follow the field order of HomePalette, so a field moved there must be moved here
    // and in dark() as well. A fourth number is the alpha out of 255: 153 is 60 %.
    return {QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0),          QColor(60, 60, 67, 153),
            QColor(0x8E, 0x8E, 0x93), QColor(0x34, 0xC7, 0x59), QColor(60, 60, 67, 74)};
}

HomePalette HomePalette::dark()
{
    return {QColor(0x1C, 0x1C, 0x1E), QColor(0xFF, 0xFF, 0xFF), QColor(235, 235, 245, 153),
            QColor(0x8E, 0x8E, 0x93), QColor(0x30, 0xD1, 0x58), QColor(84, 84, 88, 153)};
}

QFont systemFont(double points, QFont::Weight weight, bool rounded, bool monospacedDigits)
{
    // No rounded face is installed; the sans family stands in for it. The sans digits are of
    // equal width already, so monospaced digits need no feature of their own.
    Q_UNUSED(rounded);
    Q_UNUSED(monospacedDigits);
    QFont f;
    // Tried in order, so characters the first families lack, such as Chinese ones or emoji, come
    // from the later ones.
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Color Emoji")});
    // Pixels, because one point is one logical pixel here. Qt takes whole sizes above zero only,
    // so 12.5 becomes 13 and anything below 1 becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(points))));
    f.setWeight(weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont font(TextStyle s, QFont::Weight weight, bool monospacedDigits)
{
    switch (s) {
    case TextStyle::Title3:
        return systemFont(20, weight, false, monospacedDigits);
    case TextStyle::Headline:
        // Normal stands for no weight asked, so a headline is semibold by default and cannot be
        // had in the normal weight.
        return systemFont(17, weight == QFont::Normal ? QFont::DemiBold : weight, false, monospacedDigits);
    case TextStyle::Subheadline:
        return systemFont(15, weight, false, monospacedDigits);
    case TextStyle::Caption:
        return systemFont(12, weight, false, monospacedDigits);
    case TextStyle::Caption2:
        return systemFont(11, weight, false, monospacedDigits);
    }
    // Reached only by a value outside the enum.
    return systemFont(17, weight);
}

QString formatDuration(qint64 seconds)
{
    // A negative duration reads as "0:00".
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    // Minutes get a leading zero only behind hours: 90 seconds give "1:30", 3900 give "1:05:00".
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString timerText(const QDateTime &from, const QDateTime &end, const QDateTime &now)
{
    // Counting down: the time left at now, never more than the whole range and never below zero;
    // a part of a second counts as a whole one until it has run out.
    const QDateTime at = now < from ? from : now;
    const qint64 ms = std::max<qint64>(0, at.msecsTo(end));
    // Rounds up to whole seconds: 89001 ms left still read "1:30", 89000 ms read "1:29", and
    // "0:00" appears only when nothing is left.
    return formatDuration((ms + 999) / 1000);
}

QStringList wrapText(const QString &whole, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    if (whole.isEmpty() || maxLines <= 0)
        return lines;
    // A title of megabytes (from the app's store) is laid out no further than a few lines could show.
    const QString text = platform::displayText(whole);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words where it can, and inside a word that is wider than the line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before textLength is
        // read.
        line.setLineWidth(width);
        // With maxLines 2 this is true once one line is stored; with maxLines 1 it is true at
        // once. The rest is simplified to a single line, so newlines in it become spaces before it
        // is cut.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest, cut with an ellipsis when it does not fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The space at the break belongs to the line laid out; left in, it would shift centred and
        // right-aligned lines in drawLines.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

double lineHeight(const QFont &font) { return QFontMetricsF(font).height(); }

double textWidth(const QString &text, const QFont &font) { return QFontMetricsF(font).horizontalAdvance(text); }

// The height of rect is not looked at: lines run on below it, so the caller limits their number.
// No lines give a height of 0.
double drawLines(QPainter &p, const QStringList &lines, const QFont &font, const QColor &color, const QRectF &rect,
                 Qt::Alignment align)
{
    const QFontMetricsF fm(font);
    p.save();
    p.setFont(font);
    p.setPen(color);
    double y = rect.top();
    for (const auto &l : lines) {
        const double w = fm.horizontalAdvance(l);
        double x = rect.left();
        if (align & Qt::AlignHCenter)
            x = rect.center().x() - w / 2;
        else if (align & Qt::AlignRight)
            x = rect.right() - w;
        // drawText takes the baseline, so the ascent is added to the top of the line.
        p.drawText(QPointF(x, y + fm.ascent()), l);
        y += fm.height();
    }
    p.restore();
    return y - rect.top();
}

void drawSymbol(QPainter &p, Symbol s, const QRectF &rect, const QColor &color)
{
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Turns fractions of the square into painter coordinates, so the shapes scale with it. In a
    // rect of 100 by 20 the side is 20 and the square starts 40 from the left.
    auto at = [&](double fx, double fy) { return QPointF(box.left() + fx * side, box.top() + fy * side); };
    switch (s) {
    case Symbol::CheckmarkCircleFill: {
        QPainterPath circle;
        circle.addEllipse(box.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04));
        QPainterPath tick;
        tick.moveTo(at(0.28, 0.52));
        tick.lineTo(at(0.44, 0.67));
        tick.lineTo(at(0.72, 0.35));
        QPainterPathStroker stroker;
        stroker.setWidth(side * 0.1);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The tick is cut out of the disc, as the filled symbol shows it.
        p.fillPath(circle.subtracted(stroker.createStroke(tick)), color);
        break;
    }
    case Symbol::Checkmark: {
        // The round caps reach half the pen, 0.07 of the side, past the end points; the right tip
        // at 0.86 thus ends at 0.93, inside the square.
        QPen pen(color, side * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(at(0.14, 0.55));
        tick.lineTo(at(0.40, 0.80));
        tick.lineTo(at(0.86, 0.22));
        p.drawPath(tick);
        break;
    }
    case Symbol::Xmark: {
        QPen pen(color, side * 0.14, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(at(0.2, 0.2), at(0.8, 0.8));
        p.drawLine(at(0.8, 0.2), at(0.2, 0.8));
        break;
    }
    case Symbol::Clock: {
        QPen pen(color, side * 0.09, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset of 0.08 exceeds half the pen (0.045), which keeps the ring's outer edge inside
        // the square.
        p.drawEllipse(box.adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08));
        p.drawLine(at(0.5, 0.5), at(0.5, 0.25));
        p.drawLine(at(0.5, 0.5), at(0.68, 0.6));
        break;
    }
    }
    p.restore();
}

void drawLinearProgress(QPainter &p, const QRectF &rect, double fraction, const QColor &tint)
{
    // NaN and both infinities draw an empty bar; clamp alone would let NaN through.
    fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double r = rect.height() / 2;
    p.setBrush(withOpacity(tint, 0.25));
    p.drawRoundedRect(rect, r, r);
    if (fraction > 0) {
        QRectF fill = rect;
        // The fill is never narrower than it is high, so its ends stay round, and the clip cuts it
        // to the true length. A bar of 100 by 4 at 0.01 has a fill 4 wide, of which 1 shows.
        fill.setWidth(std::max(rect.height(), rect.width() * fraction));
        p.setClipRect(QRectF(rect.left(), rect.top(), rect.width() * fraction, rect.height()));
        p.setBrush(tint);
        p.drawRoundedRect(fill, r, r);
    }
    p.restore();
}

} // namespace vorlo::widget::style
