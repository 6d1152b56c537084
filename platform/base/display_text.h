#pragma once
// Text as a screen shows it. A stored or generated text may be far longer than any screen
// (a title of megabytes): laying it out would cost time and memory for what never shows, so
// labels, elision and accessible names get its first kDisplayChars characters. That is more
// than a phone shows in any one label, so what is seen does not change.

#include <QColor>
#include <QRect>
#include <QString>
#include <QVariant>

namespace vorlo::platform {

inline constexpr qsizetype kDisplayChars = 2000;

// A widget that may show less than its whole text (a label cut with an ellipsis, a text it
// paints itself) keeps the whole text in kFullTextProperty; one that paints its text also
// publishes what it drew in kShownTextProperty. Every text is shown whole, wrapping as it
// needs, unless its screen lets it be cut to one line: kMayElideProperty then holds how (a
// TextCut). The gallery measures these.
inline constexpr char kFullTextProperty[] = "vorloFullText";
inline constexpr char kShownTextProperty[] = "vorloShownText";
inline constexpr char kMayElideProperty[] = "vorloMayElide";
// A widget that paints its own content publishes the box that content took (a QRect in its
// own coordinates), so the gallery can tell content cut by the widget's edge.
inline constexpr char kDrawnBoxProperty[] = "vorloDrawnBox";
// A widget that paints texts or glyphs on grounds of its own (a chart's labels, a disc's
// icon) publishes where each went and its colour: a QVariantList of inks, each a QVariantList
// {QRect box in its own coordinates, QColor ink, bool large}, where large is a text of 24 px
// (19 px bold) or more, or a glyph. The gallery measures each against what is drawn behind it.
inline constexpr char kDrawnInkProperty[] = "vorloDrawnInk";
inline QVariant drawnInk(const QRect &box, const QColor &ink, bool large) { return QVariantList{box, ink, large}; }
// A widget that paints a soft radial glow (a faint colour fading to nothing) publishes the box
// of each (a QVariantList of QRect in its own coordinates), so the gallery can look for the
// rings that 8-bit steps of a faint colour show.
inline constexpr char kDrawnGlowProperty[] = "vorloDrawnGlow";
enum class TextCut {
    KeepsHalf = 1, // cut, but it keeps at least half of the widget it sits in
    GivesWay = 2,  // cut first, so that the text beside it keeps its share
};

inline QString displayText(const QString &text, qsizetype maxChars = kDisplayChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n; // never half a character
    return text.left(n);
}

// A button takes "&" as the mark of a keyboard shortcut and hides it; a phone has none, so a
// button's text is given through this and shows as written ("Accept Fate & Record").
inline QString buttonText(const QString &text) { return QString(text).replace(u'&', QStringLiteral("&&")); }

} // namespace vorlo::platform
