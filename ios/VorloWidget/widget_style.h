#pragma once
// What every VorloWidget view draws with: the system colours, the text styles (in points,
// drawn one point to one logical pixel), the symbols the views name, timer texts and
// timer bars, and text cut to a number of lines.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace vorlo::widget::style {

enum class TextStyle { Title3, Headline, Subheadline, Caption, Caption2 };
enum class Symbol { CheckmarkCircleFill, Checkmark, Xmark, Clock };

// Colours on the Live Activity's dark surfaces.
QColor green();
QColor red();
QColor gray();
inline QColor white(double opacity = 1.0)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}
QColor withOpacity(QColor c, double opacity);

// The home widget's colours, light or dark.
struct HomePalette {
    QColor background; // the "WidgetBackground" colour
    QColor primary;
    QColor secondary;
    QColor gray;
    QColor green;
    QColor divider;
    static HomePalette light();
    static HomePalette dark();
};

// A text style's font; weight and design as the view asks. Rounded falls back to the sans family.
QFont font(TextStyle s, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);
QFont systemFont(double points, QFont::Weight weight, bool rounded = false, bool monospacedDigits = false);

// The self-updating countdown over [from, end] as it reads at now: minutes and seconds, with
// hours in front once an hour or more is left ("1:30", "1:05:00").
QString timerText(const QDateTime &from, const QDateTime &end, const QDateTime &now);
QString formatDuration(qint64 seconds);

// Wraps text into at most maxLines lines of the given width; a cut last line ends in "…".
QStringList wrapText(const QString &text, const QFont &font, double width, int maxLines);

// Draws lines top-down from rect.top(), aligned horizontally in rect; answers the height used.
double drawLines(QPainter &p, const QStringList &lines, const QFont &font, const QColor &color, const QRectF &rect,
                 Qt::Alignment align = Qt::AlignLeft);

// Draws a symbol filling the square centred in rect.
void drawSymbol(QPainter &p, Symbol s, const QRectF &rect, const QColor &color);

// A linear progress bar (track and fill) of fraction 0...1 in rect, tinted.
void drawLinearProgress(QPainter &p, const QRectF &rect, double fraction, const QColor &tint);

// Width of a text in a font.
double textWidth(const QString &text, const QFont &font);
double lineHeight(const QFont &font);

} // namespace vorlo::widget::style
