// What the gallery measures in every scene, as a designer would: sizes the code fixed are the
// sizes drawn, texts are set in their role's family, focusable controls are named, and nothing
// is drawn outside the window or under the safe-area insets.

#include "gallery/gallery_checks.h"

#include "gallery/gallery.h"

#include "app/data/localization/app_strings.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/dynamic_island_simulation.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/home/main_screen.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/navigator.h"
#include "platform/kit/safe_area.h"
#include "platform/kit/slidable.h"
#include "platform/kit/table_calendar.h"
#include "support/recording_paint_device.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace vorlo::gallery {

namespace {

QString describe(const QWidget *w)
{
    QString text;
    if (auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *e = qobject_cast<const QLineEdit *>(w))
        text = e->text().isEmpty() ? e->placeholderText() : e->text();
    text = text.simplified();
    if (text.size() > 30)
        text = text.left(29) + QChar(0x2026);
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        name += QStringLiteral(" \"%1\"").arg(text);
    else if (const QWidget *parent = w->parentWidget(); parent && w->objectName().isEmpty())
        name += QStringLiteral(" in ") + describe(parent);
    return name;
}

// Shown: visible, and not cut away entirely by the widgets around it.
bool shown(const QWidget *w, const QWidget *window) { return w->isVisible() && !visibleRect(w, window).isEmpty(); }

const QAbstractScrollArea *scrollAreaOf(const QWidget *w, const QWidget *window)
{
    for (const QWidget *at = w->parentWidget(); at && at != window; at = at->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(at->parentWidget()); area && area->viewport() == at)
            return area;
    return nullptr;
}

bool insideScrollViewport(const QWidget *w, const QWidget *window) { return scrollAreaOf(w, window) != nullptr; }

// Content of a view that scrolls passes under the insets on its way, those it scrolls towards
// (a list that scrolls down passes under the status bar, never under the sensor housing at its
// side); the end of it does not. The directions in which the views around w scroll.
Qt::Orientations scrollsUnderInsets(const QWidget *w, const QWidget *window)
{
    Qt::Orientations directions;
    for (const QWidget *at = w->parentWidget(); at && at != window; at = at->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(at->parentWidget());
            area && area->viewport() == at) {
            if (area->verticalScrollBar()->maximum() > 0)
                directions |= Qt::Vertical;
            if (area->horizontalScrollBar()->maximum() > 0)
                directions |= Qt::Horizontal;
        }
    return directions;
}

// A text the user reads: a label, a button or a field with something in it.
bool hasText(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return !l->text().trimmed().isEmpty();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return !b->text().trimmed().isEmpty();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return !e->text().isEmpty() || !e->placeholderText().isEmpty();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return !e->toPlainText().isEmpty() || !e->placeholderText().isEmpty();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return !e->toPlainText().isEmpty() || !e->placeholderText().isEmpty();
    return false;
}

// What a widget shows of its whole text: a label's text, or what a painted widget drew.
QString shownText(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return w->property(platform::kShownTextProperty).toString();
}

// A text of the string table: the app's own words, written to fit where they stand.
bool appText(const QString &text)
{
    static const QSet<QString> texts = [] {
        QSet<QString> all;
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("zh")})
            for (const QString &key : AppStrings::keys(language))
                all.insert(AppStrings::get(key, language).simplified());
        return all;
    }();
    return texts.contains(text.simplified());
}

// A text is shown whole (wrapping as it needs) unless its screen lets it be cut; the app's own
// words are never cut (only what the user wrote gives way: "Complet…" says nothing); a cut one
// keeps at least its share of the widget it sits in. Text fields the user is not typing in
// show the start of their text, as a phone's do.
void checkTexts(const QWidget *w, QStringList &faults)
{
    const QVariant full = w->property(platform::kFullTextProperty);
    if (full.isValid()) {
        const QString shown = shownText(w);
        if (!shown.isNull() && shown.simplified() != full.toString().simplified()) {
            const QVariant cut = w->property(platform::kMayElideProperty);
            const QWidget *parent = w->parentWidget();
            if (!cut.isValid())
                faults << QStringLiteral("%1: cuts its text to \"%2\" where it should wrap").arg(describe(w), shown);
            else if (appText(full.toString()))
                faults << QStringLiteral("%1: the app's own \"%2\" is cut to \"%3\"")
                              .arg(describe(w), full.toString(), shown);
            else if (cut.toInt() == int(platform::TextCut::KeepsHalf) && parent && w->width() * 2 < parent->width())
                faults << QStringLiteral("%1: its text is cut to %2 of %3 px beside the rest of its line")
                              .arg(describe(w))
                              .arg(w->width())
                              .arg(parent->width());
        }
    }
    // A button hides a lone "&" as a shortcut mark: its text must come through buttonText().
    if (auto *b = qobject_cast<const QAbstractButton *>(w);
        b && QString(b->text()).remove(QStringLiteral("&&")).contains(u'&'))
        faults << QStringLiteral("%1: \"%2\" hides its \"&\" as a shortcut mark").arg(describe(w), b->text());
    if (auto *e = qobject_cast<const QLineEdit *>(w); e && w->window()->focusWidget() != w && e->cursorPosition() > 0) {
        const QMargins m = e->textMargins() + e->contentsMargins();
        if (e->fontMetrics().horizontalAdvance(e->displayText()) > e->width() - m.left() - m.right() - 4)
            faults << QStringLiteral("%1: shows the end of its text, not its start").arg(describe(w));
    }
}

// The style sheet's rules that give a corner radius, each selector with its specificity, in
// the sheet's order: the radius a widget is drawn with is the last of the most specific that
// match it (the generic QPushButton rule as much as a role's, a type's rule on a subclass).
struct RadiusRule {
    QString selector;
    int specificity = 0;
    int order = 0;
    int radius = 0;
};

int specificityOf(const QString &selector)
{
    int ids = 0, attributes = 0, types = 0;
    static const QRegularExpression part(
        QStringLiteral(R"re((#\w+)|(\[[^\]]*\])|(:\w+)|((?:^|(?<=[\s>]))[A-Za-z][\w-]*))re"));
    for (auto it = part.globalMatch(selector); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ids += m.capturedLength(1) > 0;
        attributes += m.capturedLength(2) > 0 || m.capturedLength(3) > 0;
        types += m.capturedLength(4) > 0;
    }
    return ids * 10000 + attributes * 100 + types;
}

std::vector<RadiusRule> radiusRules(const QString &sheet)
{
    std::vector<RadiusRule> rules;
    static const QRegularExpression comment(QStringLiteral(R"(/\*.*?\*/)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rule(QStringLiteral(R"(([^{}]+)\{([^}]*)\})"));
    static const QRegularExpression radius(QStringLiteral(R"((?:^|[;\s])border-radius:\s*(\d+)px)"));
    const QString text = QString(sheet).remove(comment);
    int order = 0;
    for (auto it = rule.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRegularExpressionMatch r = radius.match(m.captured(2));
        if (!r.hasMatch())
            continue;
        for (const QString &selector : m.captured(1).split(QLatin1Char(','))) {
            const QString sel = selector.simplified();
            if (sel.isEmpty() || sel.contains(QStringLiteral("::"))) // a sub-control's, not the box's
                continue;
            rules.push_back({sel, specificityOf(sel), order++, r.captured(1).toInt()});
        }
    }
    return rules;
}

// One compound selector ("QPushButton[vorloRole=\"chip\"]:checked", "#name") against w, at rest.
bool matchesCompound(const QWidget *w, const QString &compound)
{
    static const QRegularExpression parts(
        QStringLiteral(R"re(^([A-Za-z*][\w-]*)?((?:#\w+|\[\w+="[^"]*"\]|\[\w+\]|:!?\w+)*)$)re"));
    const QRegularExpressionMatch m = parts.match(compound);
    if (!m.hasMatch())
        return false;
    const QString type = m.captured(1);
    if (!type.isEmpty() && type != QLatin1String("*")
        && !w->inherits(QString(type).replace(QStringLiteral("--"), QStringLiteral("::")).toLatin1().constData()))
        return false;
    static const QRegularExpression piece(QStringLiteral(R"re(#(\w+)|\[(\w+)="([^"]*)"\]|\[(\w+)\]|:(!?)(\w+))re"));
    for (auto it = piece.globalMatch(m.captured(2)); it.hasNext();) {
        const QRegularExpressionMatch p = it.next();
        if (p.capturedLength(1) > 0) {
            if (w->objectName() != p.captured(1))
                return false;
        } else if (p.capturedLength(2) > 0) {
            if (w->property(p.captured(2).toLatin1().constData()).toString() != p.captured(3))
                return false;
        } else if (p.capturedLength(4) > 0) {
            if (!w->property(p.captured(4).toLatin1().constData()).isValid())
                return false;
        } else {
            const QString state = p.captured(6);
            auto *button = qobject_cast<const QAbstractButton *>(w);
            auto *push = qobject_cast<const QPushButton *>(w);
            bool holds = false;
            if (state == QLatin1String("disabled"))
                holds = !w->isEnabled();
            else if (state == QLatin1String("enabled"))
                holds = w->isEnabled();
            else if (state == QLatin1String("checked"))
                holds = button && button->isChecked();
            else if (state == QLatin1String("flat"))
                holds = push && push->isFlat();
            // hover, pressed, focus and the rest: not at rest
            if (holds == !p.captured(5).isEmpty())
                return false;
        }
    }
    return true;
}

// A whole selector, its descendant (" ") and child (">") steps matched against w's ancestors.
bool matchesSelector(const QWidget *w, const QString &selector)
{
    QStringList steps;
    QList<bool> childOf; // step i+1 is a direct child of step i
    for (const QString &token : QString(selector)
                                    .replace(QStringLiteral(">"), QStringLiteral(" > "))
                                    .split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String(">")) {
            if (!childOf.isEmpty())
                childOf.last() = true;
            continue;
        }
        steps << token;
        childOf << false;
    }
    if (steps.isEmpty() || !matchesCompound(w, steps.last()))
        return false;
    const QWidget *at = w;
    for (int i = int(steps.size()) - 2; i >= 0; --i) {
        const bool direct = childOf[i];
        at = at->parentWidget();
        while (at && !matchesCompound(at, steps[i]))
            at = direct ? nullptr : at->parentWidget();
        if (!at)
            return false;
    }
    return true;
}

int radiusOf(const QWidget *w, const std::vector<RadiusRule> &rules)
{
    const RadiusRule *best = nullptr;
    for (const RadiusRule &r : rules)
        if ((!best || r.specificity > best->specificity
             || (r.specificity == best->specificity && r.order > best->order))
            && matchesSelector(w, r.selector))
            best = &r;
    return best ? best->radius : 0;
}

QString styleSheetOf(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty())
            return w->styleSheet();
    return qApp->styleSheet();
}

// The style sheet's corners fit the box it rounds: Qt draws a box lower or narrower than twice
// its radius with square corners (a pill in one language, a plain box in another).
void checkCorners(const QWidget *w, const std::vector<RadiusRule> &rules, QStringList &faults)
{
    const int radius = radiusOf(w, rules);
    if (radius > 0 && (2 * radius > w->width() || 2 * radius > w->height()))
        faults << QStringLiteral("%1: corners of radius %2 on a %3x%4 box are drawn square")
                      .arg(describe(w))
                      .arg(radius)
                      .arg(w->width())
                      .arg(w->height());
}

// A disabled button of the style sheet looks disabled: drawn as it is, and drawn once more
// enabled, it differs. (A painted control that shows its state its own way, as a saved
// template's grey action, is not one.)
void checkDisabledLook(QWidget *w, QStringList &faults)
{
    auto *button = qobject_cast<QPushButton *>(w);
    if (!button || !w->testAttribute(Qt::WA_ForceDisabled) || !w->parentWidget() || !w->parentWidget()->isEnabled()
        || (button->text().trimmed().isEmpty() && button->icon().isNull()))
        return;
    const QImage disabled = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    w->setEnabled(true);
    const QImage enabled = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    w->setEnabled(false);
    // Seen, not measured: its text or icon or ground changes clearly, not by a pixel's shade.
    int changed = 0;
    int inked = 0;
    for (int y = 0; y < disabled.height(); ++y)
        for (int x = 0; x < disabled.width(); ++x) {
            const QColor a = disabled.pixelColor(x, y), b = enabled.pixelColor(x, y);
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
            changed += d >= 48;
            inked += b.alpha() > 0;
        }
    if (changed * 50 < std::max(1, inked) && changed < 40)
        faults << QStringLiteral("%1: disabled, it looks as when enabled").arg(describe(w));
}

// A spinner stands out from what it turns on (3:1, as any control's shape); its ring leaves its
// centre clear, where the ground shows.
void checkSpinners(QWidget *window, QStringList &faults)
{
    QImage picture;
    for (auto *spinner : window->findChildren<SmallSpinner *>()) {
        if (!shown(spinner, window))
            continue;
        if (picture.isNull())
            picture = window->grab().toImage();
        const QPoint centre = spinner->mapTo(window, spinner->rect().center()) * picture.devicePixelRatio();
        if (!picture.rect().contains(centre))
            continue;
        const QColor ground = picture.pixelColor(centre);
        const QColor ring = spinner->color();
        const double a = ring.alphaF();
        const QColor drawn = QColor::fromRgbF(float(ring.redF() * a + ground.redF() * (1 - a)),
                                              float(ring.greenF() * a + ground.greenF() * (1 - a)),
                                              float(ring.blueF() * a + ground.blueF() * (1 - a)));
        if (const double ratio = AppTheme::contrastRatio(drawn, ground); ratio < 3.0)
            faults << QStringLiteral("%1: a spinner at contrast %2:1 on its ground")
                          .arg(describe(spinner))
                          .arg(ratio, 0, 'f', 1);
    }
}

// ---- contrast ------------------------------------------------------------------------
// Texts and glyphs are measured against the colour the picture shows behind them, not the
// colour a role names: a panel left in a default palette, a tint under its own colour, a fixed
// ink on a ground that changes with the theme all show here.

bool nearColour(QRgb a, const QColor &b, int within = 8)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())})
        <= within;
}

int pixelsNear(const QImage &picture, const QRect &box, const QColor &ink)
{
    int n = 0;
    const QRect r = box & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += nearColour(picture.pixel(x, y), ink);
    return n;
}

QColor over(const QColor &ink, const QColor &ground)
{
    const double a = ink.alphaF();
    return QColor::fromRgbF(float(ink.redF() * a + ground.redF() * (1 - a)),
                            float(ink.greenF() * a + ground.greenF() * (1 - a)),
                            float(ink.blueF() * a + ground.blueF() * (1 - a)));
}

// The commonest colour of box that is not the ink itself (its edges blend into the ground and
// spread over many shades; the ground is one). Nothing but ink there: the ink is all one sees.
QColor groundIn(const QImage &picture, const QRect &box, const std::optional<QColor> &ink)
{
    std::map<int, std::pair<int, std::array<qint64, 3>>> bins;
    const QRect r = box & picture.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            if (ink && nearColour(c, *ink))
                continue;
            auto &bin = bins[(qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3)];
            ++bin.first;
            bin.second[0] += qRed(c);
            bin.second[1] += qGreen(c);
            bin.second[2] += qBlue(c);
        }
    }
    if (bins.empty())
        return ink.value_or(QColor(Qt::black));
    const auto top = std::max_element(bins.begin(), bins.end(),
                                      [](const auto &a, const auto &b) { return a.second.first < b.second.first; });
    const auto &[n, sum] = top->second;
    return QColor(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n));
}

// The one colour a glyph's picture is drawn in, when it is drawn in one (a photo is not a glyph).
std::optional<QColor> glyphInk(const QImage &glyph)
{
    std::map<QRgb, int> counts;
    int opaque = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            if (const QRgb c = glyph.pixel(x, y); qAlpha(c) >= 250) {
                ++opaque;
                ++counts[c | 0xFF000000u];
            }
    if (opaque < 4)
        return std::nullopt;
    const auto top = std::max_element(counts.begin(), counts.end(),
                                      [](const auto &a, const auto &b) { return a.second < b.second; });
    if (top->second * 10 < opaque * 7)
        return std::nullopt;
    return QColor::fromRgb(top->first);
}

bool largeText(const QFont &f)
{
    const int px = QFontInfo(f).pixelSize();
    return px >= 24 || (px >= 19 && f.weight() >= QFont::Bold);
}

// Only emoji and marks: drawn in their own colours, whatever the pen.
bool colouredOnly(const QString &text)
{
    bool emoji = false;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            return false;
        emoji = emoji || c.isHighSurrogate();
    }
    return emoji;
}

double opacityOf(const QWidget *w, const QWidget *window)
{
    double opacity = 1.0;
    for (const QWidget *at = w; at && at != window; at = at->parentWidget())
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(at->graphicsEffect()); effect && effect->isEnabled())
            opacity *= effect->opacity();
    return opacity;
}

// Nothing of another route or overlay lies over the middle of box.
bool onTop(QWidget *w, QWidget *window, const QRect &box)
{
    QWidget *at = window->childAt(box.center());
    return at && (at == w || w->isAncestorOf(at) || at->isAncestorOf(w));
}

// Inks whose colours the screens' own descriptions give, kept though they measure below what
// their size wants (the ratio each measures is in its comment); each on its given ground.
struct GivenPair {
    QRgb ink;
    QRgb ground;
};
constexpr GivenPair kGivenPairs[] = {
    {0xFFFFFF, 0x4CAF50}, // white on the green of toasts, status pills, the coin's accept, the camera's confirm: 2.8
    {0xFFFFFF, 0xF44336}, // white on the red of toasts, status pills and the clear-data action: 3.7
    {0xF44336, 0xFFFFFF}, // the red text actions (sign out, delete a routine): 3.6
    {0xFFFFFF, 0x2196F3}, // the activation dialog's filled blue "已激活": 3.1
    {0x2196F3, 0xFFFFFF}, // blue text (the remaining minutes, "知道了"): 3.1
    {0x2196F3, 0xE3F1FE}, // blue on its own pale tint (empty view action, retry, chips, codes, companion): 2.7
    {0x2196F3, 0xE0EEFD}, // the companion pill, its tint over the venting ground: 2.7
    {0x2196F3, 0xF1F1F2}, // the digest's blue icons on their grey card: 2.8
    {0x4A90E2, 0xE3F1FD}, // the venting dialog's blue key on its circle: 2.9
    {0x4CAF50, 0xFFFFFF}, // green notes and checks (ready note, quick focus status): 2.8
    {0x4CAF50, 0xE3F2E4}, // the step editor's green badge on its tint: 2.4
    {0xFF9800, 0xFFFFFF}, // orange text ("重置"): 2.1
    {0xFF9800, 0xFFF0D9}, // orange on its own pale tint (routines, the step editor's badge, a missing sound): 1.9
    {0xFF9800, 0xFFF3E4}, // the missing sound's warning sign on its tint: 2.0
    {0xFF9800, 0xEFEFF0}, // the step editor's orange minutes beyond what is left, on the wheel's band: 1.9
    {0xFFFFFF, 0x818CF8}, // the white star on the dark theme's indigo decision dot: 3.0
    {0xFFFFFF, 0xFF9800}, // the white bolt on the light theme's orange quick focus dot: 2.2
    {0x6F6F6F, 0xF2F2F2}, // the vibration's grey "Off" on its chip: 4.49
    {0xFFC107, 0xFFFFFF}, // the settings' amber trophy: 1.6
    {0x9E9E9E, 0xFFFFFF}, // the grey of a badge's icon (#9E9E9E): 2.7
    {0xFB7185, 0xFBFBFF}, // the venting screen's rose "release to cancel" arrow: 2.6
    {0x706F74, 0xF5F1FD}, // the muted "Re-record" link where the venting glow lies under it: 4.49
    // Qt 6.4 draws a field's hint in its text colour at half opacity; its style sheet cannot
    // set another: 4.0 on white, 3.9 on the search field's grey.
    {0x7F7F7F, 0xFFFFFF},
    {0x7A7A7A, 0xF4F4F4},
};

// Over a live picture (the camera's, a video's) the ground is whatever the picture shows.
bool overMedia(const QWidget *w)
{
    static const QStringList names{QStringLiteral("camera_flash"), QStringLiteral("camera_hint"),
                                   QStringLiteral("play_pause")};
    return names.contains(w->objectName());
}

bool givenPair(const QColor &ink, const QColor &ground)
{
    for (const GivenPair &g : kGivenPairs)
        if (nearColour(ink.rgb(), QColor::fromRgb(g.ink)) && nearColour(ground.rgb(), QColor::fromRgb(g.ground)))
            return true;
    return false;
}

void measureInk(const QImage &picture, const QString &what, const QRect &box, const QColor &ink, bool large,
                QStringList &faults)
{
    if (box.isEmpty() || ink.alpha() == 0)
        return;
    const QColor first = groundIn(picture, box, ink.alpha() == 255 ? std::optional<QColor>(ink) : std::nullopt);
    // Ink with an opacity is measured as it is drawn, on the ground found without it.
    const QColor ground = ink.alpha() == 255 ? first : groundIn(picture, box, over(ink, first));
    const QColor drawn = over(ink, ground);
    // Not drawn in that colour at all: a control that paints its text its own way (it
    // publishes its inks), or a rich text that gives its own colours.
    if (pixelsNear(picture, box, drawn) < 3)
        return;
    const double ratio = AppTheme::contrastRatio(drawn, ground);
    const double needed = large ? 3.0 : 4.5;
    if (ratio < needed && !givenPair(drawn, ground))
        faults << QStringLiteral("%1: %2 at contrast %3:1 (%4 on %5)")
                      .arg(what, large ? QStringLiteral("large text or glyph") : QStringLiteral("text"))
                      .arg(ratio, 0, 'f', 2)
                      .arg(drawn.name(), ground.name());
}

void checkContrast(QWidget *window, QStringList &faults)
{
    QImage picture;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w, window) || !w->isEnabled() || overMedia(w))
            continue;
        const QPoint origin = w->mapTo(window, QPoint(0, 0));
        const QRect visible = visibleRect(w, window);
        auto measure = [&](const QRect &local, const QColor &ink, bool large) {
            const QRect box = QRect(local.translated(origin)) & visible;
            // A text fading in or out (a step changing) is measured at rest.
            if (box.isEmpty() || !onTop(w, window, box) || opacityOf(w, window) < 1.0)
                return;
            if (picture.isNull())
                picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            measureInk(picture, describe(w), box, ink, large, faults);
        };
        // Qt's own controls draw their text in their palette's colour (the style sheet's); a
        // control of ours that paints itself publishes its inks instead.
        static const QStringList styled{QStringLiteral("QLabel"),       QStringLiteral("QPushButton"),
                                        QStringLiteral("QToolButton"),  QStringLiteral("QCheckBox"),
                                        QStringLiteral("QRadioButton"), QStringLiteral("QLineEdit")};
        const QColor fore = w->palette().color(w->foregroundRole());
        const QVariantList inks = w->property(platform::kDrawnInkProperty).toList();
        if (!inks.isEmpty() || !styled.contains(QLatin1String(w->metaObject()->className()))) {
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (!l->text().trimmed().isEmpty() && !colouredOnly(l->text())) {
                const QRect cr = l->contentsRect();
                QRect box = cr;
                if (l->textFormat() == Qt::PlainText || !Qt::mightBeRichText(l->text()))
                    box = l->fontMetrics()
                              .boundingRect(cr, int(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0), l->text())
                              .adjusted(-2, -2, 2, 2)
                        & cr;
                measure(box, fore, largeText(l->font()));
            } else if (const QPixmap pm = l->pixmap(); !pm.isNull() && l->text().isEmpty()) {
                if (const auto ink = glyphInk(pm.toImage()))
                    measure(QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                                pm.deviceIndependentSize().toSize(), l->contentsRect()),
                            *ink, true);
            }
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().trimmed().isEmpty() && !colouredOnly(b->text()))
                measure(b->rect(), fore, largeText(b->font()));
            else if (b->text().isEmpty() && !b->icon().isNull())
                if (const auto ink = glyphInk(b->icon().pixmap(b->iconSize()).toImage()))
                    measure(QStyle::alignedRect(b->layoutDirection(), Qt::AlignCenter, b->iconSize(), b->rect()), *ink,
                            true);
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            if (!e->text().isEmpty())
                measure(e->rect(), e->palette().color(QPalette::Text), largeText(e->font()));
            else if (!e->placeholderText().isEmpty())
                measure(e->rect(), e->palette().color(QPalette::PlaceholderText), largeText(e->font()));
        }
        for (const QVariant &v : inks) {
            const QVariantList ink = v.toList();
            if (ink.size() == 3)
                measure(ink[0].toRect(), ink[1].value<QColor>(), ink[2].toBool());
        }
    }
}

// What assistive technology reads for w: its own name, description and value and those of the
// widgets around it (a card's description speaks for the texts drawn on it).
QString treeTexts(QWidget *w, const QWidget *window)
{
    QString out;
    for (QWidget *at = w; at; at = at->parentWidget()) {
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(at))
            for (const QAccessible::Text t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
                out += QLatin1Char('\n') + iface->text(t);
        if (at == window)
            break;
    }
    return out.simplified();
}

// Every text a user reads is in the accessibility tree: each piece a widget draws is found in
// what the tree says of it, of what holds it, or of a part of it laid over the piece (a
// calendar's heading). An ellipsis marks where a piece was cut.
void checkTextsInTree(QWidget *window, QStringList &faults)
{
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w, window))
            continue;
        if (auto *e = qobject_cast<QLineEdit *>(w); e && e->echoMode() != QLineEdit::Normal)
            continue; // a password shows as dots
        // A wheel draws the items around its value, which its value and steps reach.
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w); iface && iface->valueInterface())
            continue;
        // The texts it draws itself (without its children), each run of one font; only ink
        // that shows counts.
        testing::RecordingPaintDevice recorder(w->size());
        w->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        QList<testing::RecordingPaintDevice::Draw> texts = recorder.drawsOf(testing::RecordingPaintDevice::Kind::Text);
        texts.removeIf([](const auto &d) { return d.opacity <= 0.05 || d.pen.alphaF() <= 0.05; });
        if (texts.isEmpty())
            continue;
        const QString tree = treeTexts(w, window);
        for (const auto &drawn : texts) {
            QString over;
            // The baseline's start lies at the bottom of the text: a little above it is inside.
            const QPoint inside = (drawn.at + QPointF(1, -3)).toPoint();
            for (QWidget *part : w->findChildren<QWidget *>())
                if (part->isVisibleTo(w) && QRect(part->mapTo(w, QPoint()), part->size()).contains(inside))
                    over += QLatin1Char(' ') + treeTexts(part, part);
            for (const QString &cut : drawn.text.split(QChar(0x2026), Qt::SkipEmptyParts)) {
                const QString piece = cut.simplified();
                const bool words = std::any_of(piece.begin(), piece.end(),
                                               [](QChar c) { return c.isLetterOrNumber(); });
                if (words && !tree.contains(piece, Qt::CaseInsensitive) && !over.contains(piece, Qt::CaseInsensitive)) {
                    faults << QStringLiteral("%1: draws \"%2\", which the accessibility tree does not read")
                                  .arg(describe(w), piece.left(40));
                    break;
                }
            }
        }
    }
}

// ---- marks, titles, glows, rows ---------------------------------------------------------------

// A day's record marker stands clear on the calendar's ground: drawn into the day's circle it
// bites it (and in the circle's own opposite colour it reads as a hole). Around it (the edge
// of the box it publishes) is the one ground colour, and it is drawn in its colour over that.
void checkCalendarMarkers(QWidget *window, QStringList &faults)
{
    QImage picture;
    for (auto *calendar : window->findChildren<platform::TableCalendar *>()) {
        if (!shown(calendar, window))
            continue;
        for (const QDate day : calendar->visibleDays()) {
            QAbstractButton *cell = calendar->dayButton(day);
            if (!cell || !calendar->hasMarker(day) || !shown(cell, window))
                continue;
            const QVariantList inks = cell->property(platform::kDrawnInkProperty).toList();
            if (inks.isEmpty()) {
                faults << QStringLiteral("%1: marks %2 without publishing the marker")
                              .arg(describe(cell), day.toString(Qt::ISODate));
                continue;
            }
            const QVariantList ink = inks.first().toList();
            const QRect box = ink.value(0).toRect().translated(cell->mapTo(window, QPoint(0, 0)));
            if (box.isEmpty() || !visibleRect(cell, window).contains(box) || !onTop(cell, window, box)
                || opacityOf(cell, window) < 1.0)
                continue;
            if (picture.isNull())
                picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QColor ground = picture.pixelColor(box.topLeft());
            int off = 0;
            for (int x = box.left(); x <= box.right(); ++x)
                for (const int y : {box.top(), box.bottom()})
                    off += !nearColour(picture.pixel(x, y), ground, 6);
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (const int x : {box.left(), box.right()})
                    off += !nearColour(picture.pixel(x, y), ground, 6);
            const QColor expected = over(ink.value(1).value<QColor>(), ground);
            const QColor drawn = picture.pixelColor(box.center());
            if (off > 0)
                faults << QStringLiteral("%1: the marker of %2 touches what is drawn around it (%3 px of its edge)")
                              .arg(describe(cell), day.toString(Qt::ISODate))
                              .arg(off);
            else if (!nearColour(drawn.rgb(), expected, 12))
                faults << QStringLiteral("%1: the marker of %2 drawn %3 where its colour over the ground is %4")
                              .arg(describe(cell), day.toString(Qt::ISODate), drawn.name(), expected.name());
        }
    }
}

// A page's title between controls on both sides of its bar (a row across the window, at its
// top) stands in the middle of the window: centred between controls of unequal width, it
// drifts toward the narrower one.
void checkCentredTitles(QWidget *window, QStringList &faults)
{
    const int middle = window->width() / 2;
    for (auto *label : window->findChildren<QLabel *>()) {
        if (!shown(label, window) || label->text().trimmed().isEmpty() || label->wordWrap()
            || !(label->alignment() & Qt::AlignHCenter) || !label->parentWidget())
            continue;
        QWidget *row = label->parentWidget();
        const QRect bar = visibleRect(row, window);
        if (bar.width() < window->width() - 2 || bar.top() > window->height() / 5)
            continue; // not a page's bar
        const QRect box = visibleRect(label, window);
        const int centre =
            QRect(label->mapTo(window, label->contentsRect().topLeft()), label->contentsRect().size()).center().x();
        bool left = false, right = false;
        for (auto *control : row->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
            const QRect c = visibleRect(control, window);
            if (!shown(control, window) || c.bottom() < box.top() || c.top() > box.bottom())
                continue;
            left = left || c.center().x() < centre;
            right = right || c.center().x() > centre;
        }
        if (left && right && std::abs(centre - middle) > 2)
            faults << QStringLiteral("%1: a title between controls centred %2 px off the window's middle")
                          .arg(describe(label))
                          .arg(centre - middle);
    }
}

// A soft glow fades without rings: a faint colour has few 8-bit steps, and drawn plainly each is a
// flat band many pixels wide, a ring the eye sees. Along its radii no colour lasts that long.
void checkGlows(QWidget *window, QStringList &faults)
{
    constexpr int kRing = 9; // px of one colour along a radius that read as a band
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QVariantList glows = w->property(platform::kDrawnGlowProperty).toList();
        if (glows.isEmpty() || !shown(w, window))
            continue;
        const QImage picture = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double ratio = picture.devicePixelRatio();
        for (const QVariant &g : glows) {
            const QRectF box(g.toRect());
            const QPointF centre = box.center() * ratio;
            const double radius = box.width() / 2 * ratio;
            int rings = 0;
            for (int k = 0; k < 16; ++k) {
                const double angle = k * M_PI / 8;
                int run = 0, onRay = 0;
                QRgb last = 0;
                QPoint previous(-1, -1);
                for (double t = 0.1 * radius; t < 0.9 * radius; t += 1) {
                    const QPoint at = (centre + t * QPointF(std::cos(angle), std::sin(angle))).toPoint();
                    if (!picture.rect().contains(at))
                        break;
                    if (at == previous)
                        continue;
                    previous = at;
                    const QRgb c = picture.pixel(at);
                    if (c == last) {
                        ++run;
                        continue;
                    }
                    onRay += run >= kRing;
                    run = 1;
                    last = c;
                }
                onRay += run >= kRing;
                rings = std::max(rings, onRay);
            }
            if (rings >= 4)
                faults << QStringLiteral("%1: its glow at (%2,%3) shows %4 rings of one colour along a radius")
                              .arg(describe(w))
                              .arg(box.x())
                              .arg(box.y())
                              .arg(rings);
        }
    }
}

// A row that scrolls sideways runs to the side edges of its sheet or window: what it cuts, it
// cuts at that edge, not in mid-air at a margin inside it.
void checkSideRows(QWidget *window, QStringList &faults)
{
    for (auto *area : window->findChildren<QAbstractScrollArea *>()) {
        if (!shown(area, window) || area->horizontalScrollBar()->maximum() <= 0)
            continue;
        QRect surface(QPoint(0, 0), window->size());
        for (const QWidget *at = area->parentWidget(); at && at != window; at = at->parentWidget())
            if (SheetFrame::of(at)) {
                surface = visibleRect(at, window);
                break;
            }
        for (auto *control : area->viewport()->findChildren<QAbstractButton *>()) {
            if (!shown(control, window))
                continue;
            const QRect full(control->mapTo(window, QPoint(0, 0)), control->size());
            const QRect seen = visibleRect(control, window);
            if ((seen.left() > full.left() && seen.left() > surface.left() + 1)
                || (seen.right() < full.right() && seen.right() < surface.right() - 1))
                faults << QStringLiteral("%1: cut at %2 by its row, inside the %3..%4 it lies on")
                              .arg(describe(control))
                              .arg(seen.left() > full.left() ? seen.left() : seen.right())
                              .arg(surface.left())
                              .arg(surface.right());
        }
    }
}

// A page that scrolls down fits its view's width: a wider one is cut at the right, and moving
// the focus into view shifts it sideways. Rows that scroll sideways keep to checkSideRows.
void checkPageWidths(QWidget *window, QStringList &faults)
{
    for (auto *area : window->findChildren<QScrollArea *>()) {
        if (!shown(area, window) || !area->widget()
            || (area->verticalScrollBar()->maximum() <= 0 && !qobject_cast<ScrollView *>(area)))
            continue;
        const int view = area->viewport()->width();
        if (const int over = area->widget()->width() - view; over > 0)
            faults << QStringLiteral("%1: its page is %2 px wider than its %3 px view")
                          .arg(describe(area))
                          .arg(over)
                          .arg(view);
    }
}

// The middle of the first line of ink in box: from the first row that holds ink to the next
// row that holds none.
std::optional<double> firstInkLine(const QImage &picture, const QRect &box)
{
    const QRect r = box & picture.rect();
    const QColor ground = groundIn(picture, r, std::nullopt);
    int top = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool ink = false;
        for (int x = r.left(); x <= r.right() && !ink; ++x)
            ink = !nearColour(picture.pixel(x, y), ground, 60);
        if (ink && top < 0)
            top = y;
        else if (!ink && top >= 0)
            return (top + y - 1) / 2.0;
    }
    return top < 0 ? std::nullopt : std::optional<double>((top + r.bottom()) / 2.0);
}

// A bullet (a small mark without text just before a text) stands at the middle of the text's
// first line as it is drawn, as a list's bullet does.
void checkBullets(QWidget *window, QStringList &faults)
{
    QImage picture;
    for (QWidget *mark : window->findChildren<QWidget *>()) {
        if (!shown(mark, window) || mark->width() > 12 || mark->height() > 12 || mark->width() < 3 || mark->height() < 3
            || !mark->children().isEmpty() || hasText(mark) || !mark->parentWidget())
            continue;
        const QRect m = visibleRect(mark, window);
        QLabel *text = nullptr;
        for (auto *l : mark->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            const QRect box = visibleRect(l, window);
            if (shown(l, window) && !l->text().trimmed().isEmpty() && box.left() > m.right()
                && box.left() - m.right() <= 32 && box.top() <= m.bottom() && box.bottom() >= m.top()
                && (!text || box.left() < visibleRect(text, window).left()))
                text = l;
        }
        if (!text || m.height() != mark->height())
            continue;
        if (picture.isNull())
            picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const std::optional<double> line = firstInkLine(picture, visibleRect(text, window));
        const double centre = m.top() + (m.height() - 1) / 2.0;
        if (line && std::abs(centre - *line) > 3)
            faults << QStringLiteral("%1: a bullet %2 px %3 the middle of its text's first line")
                          .arg(describe(text))
                          .arg(std::abs(centre - *line), 0, 'f', 1)
                          .arg(centre < *line ? QStringLiteral("above") : QStringLiteral("below"));
    }
}

// A tab page's content stands as far from the rail (or from the side inset it lies between)
// as it ends from the safe area's edge on its other side: a page that adds an inset the rail
// already took, or leaves out one it touches, starts its content further out on one side and
// wastes that width.
void checkPageSides(QWidget *window, QStringList &faults)
{
    const QList<QWidget *> controlList = platform::accessibleControls(window);
    const QSet<const QWidget *> controls(controlList.cbegin(), controlList.cend());
    const QRect safe = QRect(QPoint(0, 0), window->size()).marginsRemoved(platform::safeAreaInsets(window->size()));
    for (auto *shell : window->findChildren<MainScreen *>()) {
        QWidget *page = shell->isVisible() ? shell->page(shell->currentIndex()) : nullptr;
        if (!page || !shown(page, window))
            continue;
        const QRect room = visibleRect(page, window) & safe;
        QRect content;
        for (QWidget *w : page->findChildren<QWidget *>())
            // (a list card is a Tab stop as wide as the card it draws)
            if (shown(w, window)
                && (hasText(w) || controls.contains(w) || (w->focusPolicy() & Qt::TabFocus)
                    || !w->property(platform::kShownTextProperty).toString().isEmpty())
                && !(scrollsUnderInsets(w, window) & Qt::Horizontal))
                content |= visibleRect(w, window);
        if (content.isEmpty())
            continue;
        const int before = content.left() - room.left(), after = room.right() - content.right();
        if (std::abs(before - after) > 2)
            faults << QStringLiteral(
                          "%1: its content starts %2 px from %3 and ends %4 px from the safe area's right edge")
                          .arg(describe(page))
                          .arg(before)
                          .arg(shell->usesRail() ? QStringLiteral("the rail")
                                                 : QStringLiteral("the safe area's left edge"))
                          .arg(after);
    }
}

// The layer a widget is drawn in: its route (a child of the navigator) or the window's child
// that holds it. What another route or an overlay lays over it is not its own layout's doing.
const QWidget *layerOf(const QWidget *w, const QWidget *window)
{
    const QWidget *layer = w;
    for (const QWidget *at = w; at && at != window; at = at->parentWidget()) {
        layer = at;
        if (qobject_cast<const platform::Navigator *>(at->parentWidget()))
            break;
    }
    return layer;
}

// Where a control is, as assistive technology finds it (a control drawn inside a larger box
// gives the rectangle it draws and takes taps in), as far as it is seen.
QRect tapBox(QWidget *c, const QWidget *window)
{
    QRect box = visibleRect(c, window);
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c)) {
        const QRect r = a->rect();
        if (r.isValid())
            box &= QRect(window->mapFromGlobal(r.topLeft()), r.size());
    }
    return box;
}

// No two controls of one layer lie over each other: what a layout could not fit overlaps
// (a wheel squeezed over the rows below it). Content scrolling under a bar that stays put
// (a pinned button, a floating one) passes under it by design, and so does what fades out
// over what fades in.
void checkControlsApart(QWidget *window, QStringList &faults)
{
    QList<QWidget *> controls;
    for (QWidget *c : platform::accessibleControls(window))
        if (shown(c, window) && opacityOf(c, window) >= 1.0)
            controls << c;
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget *a = controls[i], *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a) || layerOf(a, window) != layerOf(b, window)
                || scrollAreaOf(a, window) != scrollAreaOf(b, window))
                continue;
            const QRect both = tapBox(a, window) & tapBox(b, window);
            if (!both.isEmpty())
                faults << QStringLiteral("%1 and %2 overlap at (%3,%4 %5x%6)")
                              .arg(describe(a), describe(b))
                              .arg(both.x())
                              .arg(both.y())
                              .arg(both.width())
                              .arg(both.height());
        }
    }
}

// A text or control shown in part is cut by a box too small for it, not by a view that
// scrolls it (whose edge cuts what passes under it) or the window (checked above).
void checkTextsUncut(QWidget *window, QStringList &faults)
{
    const QList<QWidget *> controlList = platform::accessibleControls(window);
    const QSet<const QWidget *> controls(controlList.cbegin(), controlList.cend());
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w, window)
            || !(hasText(w) || controls.contains(w) || !w->property(platform::kShownTextProperty).toString().isEmpty()))
            continue;
        const QRect full(w->mapTo(window, QPoint(0, 0)), w->size());
        QRect seen = full;
        const QWidget *cutBy = nullptr;
        for (const QWidget *at = w->parentWidget(); at && at != window; at = at->parentWidget()) {
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(at->parentWidget());
                area && area->viewport() == at)
                break;
            const QRect kept = seen & QRect(at->mapTo(window, QPoint(0, 0)), at->size());
            if (kept != seen && !cutBy)
                cutBy = at;
            seen = kept;
        }
        // A row swiped aside shows its actions where its content was.
        const bool swiped = cutBy && seen.height() == full.height()
            && (cutBy->inherits("vorlo::platform::Slidable") || cutBy->inherits("vorlo::detail::DismissibleRow"));
        if (cutBy && !seen.isEmpty() && !swiped)
            faults << QStringLiteral("%1: cut to %2x%3 of its %4x%5 by %6")
                          .arg(describe(w))
                          .arg(seen.width())
                          .arg(seen.height())
                          .arg(full.width())
                          .arg(full.height())
                          .arg(describe(cutBy));
    }
}

// The smallest row of a scrolled page: of the widgets shown in it, each plain container (a
// column, a stack or a lazy list that only holds others) counted by its own rows; a line a few pixels high
// (a divider, a gap) is no row. Null: no rows.
const QWidget *smallestRow(const QWidget *content)
{
    const QWidget *smallest = nullptr;
    for (const QObject *o : content->children()) {
        auto *w = qobject_cast<const QWidget *>(o);
        if (!w || w->isHidden() || w->isWindow() || w->height() < 8)
            continue;
        const QWidget *row = w;
        if (w->metaObject() == &QWidget::staticMetaObject || w->metaObject() == &QStackedWidget::staticMetaObject
            || w->inherits("vorlo::platform::LazyColumn"))
            if (const QWidget *inner = smallestRow(w))
                row = inner;
        if (!smallest || row->height() < smallest->height())
            smallest = row;
    }
    return smallest;
}

// A view that scrolls shows at least one of its rows whole: one left a strip of the page (the
// rest taken by what stands above it) shows pieces of rows at best, whichever way it scrolls.
void checkScrollRoom(QWidget *window, const QMargins &safe, QStringList &faults)
{
    const QRect safeBand(0, safe.top(), window->width(), window->height() - safe.top() - safe.bottom());
    for (auto *area : window->findChildren<QAbstractScrollArea *>()) {
        // Squeezed to nothing counts; moved out of sight (a page beside the one shown) does not.
        const QRect seen = visibleRect(area->viewport(), window);
        if (!area->isVisible() || area->verticalScrollBar()->maximum() <= 0
            || (seen.isEmpty() && area->viewport()->height() > 0))
            continue;
        int row = 0;
        QString what;
        if (auto *scroll = qobject_cast<QScrollArea *>(area); scroll && scroll->widget()) {
            if (const QWidget *smallest = smallestRow(scroll->widget())) {
                row = smallest->height();
                what = describe(smallest);
            }
        } else if (qobject_cast<QTextEdit *>(area) || qobject_cast<QPlainTextEdit *>(area)) {
            row = area->fontMetrics().lineSpacing();
            what = QStringLiteral("a line");
        }
        const int room = (seen & safeBand).height();
        if (row > 0 && room < row)
            faults << QStringLiteral("%1: shows %2 px of the window, less than its smallest row (%3, %4 px)")
                          .arg(describe(area))
                          .arg(room)
                          .arg(what)
                          .arg(row);
    }
}

// A dialog's actions are all shown whole inside the window, as is every button of a sheet that
// stays put (a pinned bar): one cut, or scrolled below the panel, leaves the user with no way on
// or out that they can see.
void checkActionsShown(QWidget *window, QStringList &faults)
{
    const QRect windowRect(QPoint(0, 0), window->size());
    QList<QWidget *> actions;
    for (auto *dialog : window->findChildren<CustomDialog *>())
        if (shown(dialog, window))
            for (QWidget *a : dialog->actions())
                if (a && !a->isHidden())
                    actions << a;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const SheetFrame *frame = SheetFrame::of(w);
        if (!frame || !shown(w, window))
            continue;
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (!b->isHidden() && !(frame->body() && frame->body()->isAncestorOf(b)))
                actions << b;
    }
    for (QWidget *a : actions) {
        const QRect full(a->mapTo(window, QPoint(0, 0)), a->size());
        const QRect seen = visibleRect(a, window);
        if (!a->isVisible() || seen != full || !windowRect.contains(full))
            faults << QStringLiteral("%1: an action shown %2x%3 of its %4x%5")
                          .arg(describe(a))
                          .arg(a->isVisible() ? seen.width() : 0)
                          .arg(a->isVisible() ? seen.height() : 0)
                          .arg(full.width())
                          .arg(full.height());
    }
}

} // namespace

QRect visibleRect(const QWidget *w, const QWidget *window, bool clipByWindow)
{
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget *at = w->parentWidget(); at; at = at->parentWidget()) {
        if (at == window && !clipByWindow)
            break;
        r &= QRect(at->mapTo(window, QPoint(0, 0)), at->size());
        if (at == window)
            break;
    }
    return r;
}

QStringList checkScene(QWidget *window)
{
    QStringList faults;
    const QRect windowRect(QPoint(0, 0), window->size());
    // The insets of a phone; a larger window (a tablet, the desktop) has none to keep clear.
    const bool phone = std::min(window->width(), window->height()) <= 430;
    const QMargins safe = phone ? platform::safeAreaInsets(window->size()) : QMargins();
    const QStringList families = AppTheme::roleFamilies();
    const std::vector<RadiusRule> radii = radiusRules(styleSheetOf(window));
    // The in-app island imitation stands over every page: nothing the user reads or taps lies
    // under it while it is compact (expanded, at the user's tap, it covers the top for a while).
    QRect island;
    const QWidget *islandWidget = window->findChild<QWidget *>(QStringLiteral("DynamicIslandSimulation"));
    if (islandWidget && shown(islandWidget, window)
        && islandWidget->height() < DynamicIslandSimulation::kExpanded.height()) {
        // The pill, without the room its shadow takes around it.
        QRect pill(QPoint(), DynamicIslandSimulation::kCompact);
        pill.moveCenter(visibleRect(islandWidget, window).center());
        island = pill;
    }
    // What a pointer can operate, as assistive technology finds it: buttons, fields, sliders,
    // painted tap targets. None lies under an inset, even in part.
    const QList<QWidget *> controlList = platform::accessibleControls(window);
    const QSet<const QWidget *> controls(controlList.cbegin(), controlList.cend());
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w, window))
            continue;
        if (qobject_cast<QScrollBar *>(w)) {
            // A phone shows an overlay indicator while scrolling, never a bar taking width.
            faults
                << QStringLiteral("%1: a desktop scroll bar").arg(describe(w->parentWidget() ? w->parentWidget() : w));
            continue;
        }

        // Sizes: what the code fixed is what is drawn; the style sheet never changes it.
        if (w->minimumHeight() == w->maximumHeight() && w->height() != w->maximumHeight())
            faults << QStringLiteral("%1: fixed height %2 drawn %3")
                          .arg(describe(w))
                          .arg(w->maximumHeight())
                          .arg(w->height());
        else if (qobject_cast<QAbstractButton *>(w) && w->maximumHeight() < QWIDGETSIZE_MAX
                 && w->sizePolicy().verticalPolicy() == QSizePolicy::Fixed && w->height() != w->maximumHeight())
            faults << QStringLiteral("%1: button height %2 drawn %3")
                          .arg(describe(w))
                          .arg(w->maximumHeight())
                          .arg(w->height());
        if (w->minimumWidth() == w->maximumWidth() && w->width() != w->maximumWidth())
            faults
                << QStringLiteral("%1: fixed width %2 drawn %3").arg(describe(w)).arg(w->maximumWidth()).arg(w->width());
        for (const char *p : {"_q_stylesheet_minh", "_q_stylesheet_maxh", "_q_stylesheet_minw", "_q_stylesheet_maxw"})
            if (w->property(p).toBool())
                faults << QStringLiteral("%1: the style sheet sets its size").arg(describe(w));

        // Fonts: a visible text resolves to the family its role names (a painted one is set
        // in the widget's font).
        if (hasText(w) || !w->property(platform::kShownTextProperty).toString().isEmpty()) {
            const QFont f = w->font();
            const QString asked = f.families().value(0, f.family());
            const QString got = QFontInfo(f).family();
            if (!families.contains(asked))
                faults << QStringLiteral("%1: font family \"%2\" is no role's").arg(describe(w), asked);
            else if (got != asked)
                faults << QStringLiteral("%1: font \"%2\" resolves to \"%3\"").arg(describe(w), asked, got);
            if (!f.families().contains(QStringLiteral("Noto Sans CJK SC")))
                faults << QStringLiteral("%1: no Simplified Chinese family behind \"%2\"").arg(describe(w), asked);
        }

        checkTexts(w, faults);
        checkCorners(w, radii, faults);
        // A field says its name once: a label beside it, or a hint inside it, not both.
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->text().isEmpty() && w->parentWidget()) {
            const QString hint = edit->placeholderText().trimmed();
            for (auto *label : w->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                if (!hint.isEmpty() && shown(label, window) && label->text().trimmed() == hint)
                    faults << QStringLiteral("%1: named twice, by a label and by its hint").arg(describe(w));
        }
        // What a control paints itself stays inside it.
        if (const QRect drawn = w->property(platform::kDrawnBoxProperty).toRect();
            !drawn.isNull() && !w->rect().contains(drawn))
            faults << QStringLiteral("%1: its content (%2,%3 %4x%5) overflows its %6x%7 box")
                          .arg(describe(w))
                          .arg(drawn.x())
                          .arg(drawn.y())
                          .arg(drawn.width())
                          .arg(drawn.height())
                          .arg(w->width())
                          .arg(w->height());
        checkDisabledLook(w, faults);

        // Accessibility: a control the keyboard or a pointer reaches has a name.
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
            if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
                faults << QStringLiteral("%1: focusable without an accessible name").arg(describe(w));
        }

        // Placement: inside the window and clear of the insets, unless the widget is marked as
        // belonging there (the island, a full-bleed background).
        // (a text the widget paints itself counts as one here)
        if (hasText(w) || qobject_cast<QAbstractButton *>(w) || controls.contains(w)
            || !w->property(platform::kShownTextProperty).toString().isEmpty()) {
            bool exempt = false;
            for (const QWidget *at = w; at && at != window; at = at->parentWidget())
                exempt = exempt || at->property(AppTheme::kUnderInsetsProperty).toBool();
            if (exempt)
                continue;
            const QRect r = visibleRect(w, window, false);
            const QRect hidden = r & windowRect & island; // more than a brush of its edge
            if (!island.isEmpty() && !islandWidget->isAncestorOf(w) && hidden.height() >= 8 && hidden.width() >= 8)
                faults << QStringLiteral("%1: under the island").arg(describe(w));
            if (!windowRect.contains(r) && !insideScrollViewport(w, window))
                faults << QStringLiteral("%1: drawn outside the window").arg(describe(w));
            const QRect clipped = r & windowRect;
            // A page-sized view (a full-screen letter, a backdrop) covers the insets by nature.
            const bool pageSized = clipped.height() >= windowRect.height() - safe.top() - safe.bottom();
            const Qt::Orientations scrolls = scrollsUnderInsets(w, window);
            if (!clipped.isEmpty() && !pageSized
                && ((!(scrolls & Qt::Vertical)
                     && (clipped.top() < safe.top() || clipped.bottom() >= windowRect.height() - safe.bottom()))
                    || (!(scrolls & Qt::Horizontal)
                        && (clipped.left() < safe.left() || clipped.right() >= windowRect.width() - safe.right()))))
                faults << QStringLiteral("%1: under the safe-area insets at (%2,%3 %4x%5)")
                              .arg(describe(w))
                              .arg(clipped.x())
                              .arg(clipped.y())
                              .arg(clipped.width())
                              .arg(clipped.height());
        }
    }
    // Readable actions: a slide action's label stands at 4.5:1 or more on its ground.
    for (auto *row : window->findChildren<platform::Slidable *>()) {
        if (!shown(row, window))
            continue;
        for (const auto side : {platform::Slidable::Side::Start, platform::Slidable::Side::End})
            for (const platform::SlidableAction &a : row->actions(side))
                if (!a.label.isEmpty())
                    if (const double ratio = AppTheme::contrastRatio(a.foreground, a.background); ratio < 4.5)
                        faults << QStringLiteral("%1: slide action \"%2\" at contrast %3:1")
                                      .arg(describe(row), a.label)
                                      .arg(ratio, 0, 'f', 1);
    }
    // A divider is a line one can see: a role given past the theme leaves it without height.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (AppTheme::roleOf(w) == StyleRole::Divider && w->isVisible() && (w->height() < 1 || w->width() < 1))
            faults << QStringLiteral("%1: a divider drawn %2x%3, so never seen")
                          .arg(describe(w))
                          .arg(w->width())
                          .arg(w->height());
    // One sheet frame: a drag handle sits on a sheet that wears it, never on a hand-made one.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (AppTheme::roleOf(w) != StyleRole::DragHandle || !shown(w, window))
            continue;
        bool framed = false;
        for (const QWidget *at = w->parentWidget(); at && !framed; at = at->parentWidget())
            framed = SheetFrame::of(at) != nullptr;
        if (!framed)
            faults << QStringLiteral("%1: a drag handle on a sheet without the sheet frame").arg(describe(w));
    }
    // The cards of one list are drawn equally wide, placeholders included.
    std::map<const QWidget *, int> cardWidths;
    for (auto *card : window->findChildren<detail::SlidableTaskCard *>()) {
        if (!shown(card, window))
            continue;
        const int width = card->cardRect().width();
        const auto [at, added] = cardWidths.emplace(card->parentWidget(), width);
        if (!added && at->second != width)
            faults << QStringLiteral("%1: card drawn %2 wide beside cards of %3")
                          .arg(describe(card))
                          .arg(width)
                          .arg(at->second);
    }
    checkSpinners(window, faults);
    checkContrast(window, faults);
    checkCalendarMarkers(window, faults);
    checkCentredTitles(window, faults);
    checkGlows(window, faults);
    checkSideRows(window, faults);
    checkPageWidths(window, faults);
    checkPageSides(window, faults);
    checkBullets(window, faults);
    checkControlsApart(window, faults);
    checkTextsUncut(window, faults);
    checkScrollRoom(window, safe, faults);
    checkActionsShown(window, faults);
    for (QWidget *w : platform::unnamedControls(window))
        if (shown(w, window))
            faults << QStringLiteral("%1: control without an accessible name or role").arg(describe(w));
    faults.removeDuplicates();
    return faults;
}

QStringList checkOperable(QWidget *window)
{
    QStringList faults;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shown(w, window) || !w->isEnabled())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface)
            continue;
        const QAccessible::Role role = iface->role();
        const QAccessible::State state = iface->state();
        QAccessibleActionInterface *actions = iface->actionInterface();
        QStringList names = actions ? actions->actionNames() : QStringList();
        names.removeAll(QAccessibleActionInterface::setFocusAction()); // any focusable widget has it

        QAccessibleValueInterface *value = iface->valueInterface();
        auto *button = qobject_cast<QAbstractButton *>(w);
        const bool pointer = w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;

        switch (role) {
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::Dial:
            // A wheel or slider: its value (set through the value interface or its actions).
            if (!value || !value->currentValue().isValid())
                faults << QStringLiteral("%1: a wheel without a value").arg(describe(w));
            continue;
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
            if (!state.checkable)
                faults << QStringLiteral("%1: a check box without a checked state").arg(describe(w));
            break;
        case QAccessible::PageTab:
            // A tab tells whether its page is the current one, as selected (not as ticked).
            if (!state.selectable && !state.checkable)
                faults << QStringLiteral("%1: a tab that does not tell it is the current one").arg(describe(w));
            if (names.isEmpty())
                faults << QStringLiteral("%1: a control without an action").arg(describe(w));
            continue;
        case QAccessible::PushButton:
        case QAccessible::Link:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
        case QAccessible::MenuItem:
        case QAccessible::ListItem:
            break;
        default:
            // Not a control to assistive technology (a picture, a card, static text): it still
            // needs an action when a pointer operates it.
            if (!pointer)
                continue;
            break;
        }
        if (button && button->isCheckable() && !state.checkable)
            faults << QStringLiteral("%1: checkable without a checked state").arg(describe(w));
        if (names.isEmpty())
            faults << QStringLiteral("%1: a control without an action").arg(describe(w));
    }
    checkTextsInTree(window, faults);
    faults.removeDuplicates();
    return faults;
}

namespace {

// The window's Tab order, walked as focusNextPrevChild walks it.
QList<QWidget *> focusChain(QWidget *window)
{
    QList<QWidget *> chain;
    QSet<const QWidget *> seen;
    for (QWidget *at = window->nextInFocusChain(); at && at != window && !seen.contains(at);
         at = at->nextInFocusChain()) {
        seen.insert(at);
        chain.append(at);
    }
    return chain;
}

// Where Tab lands: shown, enabled, taking Tab focus itself, and not under another route (Tab
// stays inside a dialog or sheet).
bool tabLandsOn(QWidget *w, QWidget *window)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && shown(w, window)
        && onTop(w, window, visibleRect(w, window));
}

// What a keyboard user can do at a stop: an action, a value to set, text to edit, or a view to
// scroll by keys.
bool operableStop(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    if (!iface)
        return false;
    if (iface->state().editable || iface->role() == QAccessible::EditableText)
        return true;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w))
        return area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0;
    QStringList names = platform::accessibleActions(w);
    names.removeAll(QAccessibleActionInterface::setFocusAction()); // any focusable widget has it
    if (!names.isEmpty())
        return true;
    QAccessibleValueInterface *value = iface->valueInterface();
    return value && value->currentValue().isValid();
}

// The window's pixels over box (in the window's coordinates), as drawn now.
QImage pixelsOver(QWidget *window, const QRect &box) { return window->grab(box).toImage(); }

} // namespace

QStringList checkTabReach(QWidget *window)
{
    const QList<QWidget *> order = focusChain(window);
    const QSet<const QWidget *> chain(order.begin(), order.end());
    QStringList faults;
    for (QWidget *w : platform::accessibleControls(window)) {
        if (!shown(w, window) || !w->isEnabled())
            continue;
        const QStringList names = platform::accessibleActions(w);
        // What a tap does (a press, a toggle, or the named actions a slid row's panes hold), or
        // a value the pointer moves.
        const bool tapped = names.contains(QAccessibleActionInterface::pressAction())
            || names.contains(QAccessibleActionInterface::toggleAction())
            || names.contains(QAccessibleActionInterface::increaseAction())
            || names.contains(QAccessibleActionInterface::decreaseAction())
            || qobject_cast<const platform::Slidable *>(w);
        if (!tapped)
            continue;
        QWidget *stop = w;
        while (stop->focusProxy())
            stop = stop->focusProxy();
        if (!(stop->focusPolicy() & Qt::TabFocus))
            faults << QStringLiteral("%1: a control (%2) that Tab never reaches").arg(describe(w), names.join(u','));
        else if (!chain.contains(stop))
            faults << QStringLiteral("%1: a control outside the window's Tab order").arg(describe(w));
    }
    // Each stop Tab lands on is a control a screen reader can name and use, and shows where
    // the keyboard is.
    QWidget *had = QApplication::focusWidget();
    for (QWidget *w : order) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isEnabled() && w->isVisible()
            && w->rect().isEmpty())
            faults << QStringLiteral("%1: a Tab stop of no size").arg(describe(w));
        if (!tabLandsOn(w, window))
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("%1: a Tab stop without an accessible name").arg(describe(w));
        if (!operableStop(w)) {
            faults << QStringLiteral("%1: a Tab stop with nothing to do").arg(describe(w));
            continue;
        }
        // A stop scrolled nearly out of view is scrolled in as it takes the focus (the app's
        // FocusIntoView); what is measured is a mark on what shows.
        const QRect seen = visibleRect(w, window);
        if (seen.width() < 8 || seen.height() < 8)
            continue;
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (!w->hasFocus())
            continue; // it refuses the focus in this state
        const QRect box = visibleRect(w, window).adjusted(-3, -3, 3, 3) & window->rect();
        const QImage focused = pixelsOver(window, box);
        w->clearFocus();
        QCoreApplication::processEvents();
        if (pixelsOver(window, box) == focused)
            faults << QStringLiteral("%1: a Tab stop that shows no mark of the focus").arg(describe(w));
    }
    if (had)
        had->setFocus(Qt::OtherFocusReason);
    else if (QWidget *now = QApplication::focusWidget())
        now->clearFocus();
    QCoreApplication::processEvents();
    faults.removeDuplicates();
    return faults;
}

} // namespace vorlo::gallery

namespace vorlo::gallery {

namespace {

QAccessible::State accessibleState(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->state() : QAccessible::State();
}

// What the pointer hits at the control's centre: the control (or a part of it), or the painted
// control it lies over and that takes the pointer for it; null when something else covers it.
QWidget *tapTarget(QWidget *control, QWidget *window)
{
    QWidget *target = window->childAt(control->mapTo(window, control->rect().center()));
    if (!target)
        return nullptr;
    if (target == control || control->isAncestorOf(target)
        || (control->testAttribute(Qt::WA_TransparentForMouseEvents) && target->isAncestorOf(control)))
        return target;
    return nullptr;
}

bool toggleable(QWidget *w, QWidget *window)
{
    // A hold-to-talk control's actions stand for the hold, not for a tap.
    if (!shown(w, window) || !w->isEnabled() || !tapTarget(w, window)
        || w->property(platform::kActionHoldsProperty).toBool())
        return false;
    return accessibleState(w).checkable && platform::accessibleActions(w).contains(QStringLiteral("Toggle"));
}

// What a control's change can touch, one line each: every widget shown (what it is, its text,
// its accessible state; shown at all, wherever a list is scrolled), the route on top, and
// everything stored. A new record's id differs from one run to the next and is left out.
QStringList sceneState(Scene &scene)
{
    QStringList out;
    QWidget *window = scene.window();
    if (QWidget *top = scene.navigator()->topWidget())
        out << QStringLiteral("top: ") + QString::fromLatin1(top->metaObject()->className());
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
        if (auto *l = qobject_cast<QLabel *>(w))
            line += QStringLiteral(" \"%1\"").arg(l->text());
        if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w)) {
            const QAccessible::State st = iface->state();
            line += QStringLiteral(" [%1] checked=%2 expanded=%3")
                        .arg(iface->text(QAccessible::Name))
                        .arg(st.checked)
                        .arg(st.expanded);
        }
        out << line;
    }
    static const QRegularExpression uuid(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    platform::PreferencesStore &store = scene.preferences();
    QStringList keys = store.keys();
    keys.sort();
    for (const QString &key : keys) {
        QString value;
        switch (store.typeOf(key).value_or(platform::PreferencesStore::Type::String)) {
        case platform::PreferencesStore::Type::String:
            value = store.getString(key).value_or(QString());
            break;
        case platform::PreferencesStore::Type::Int:
            value = QString::number(store.getInt(key).value_or(0));
            break;
        case platform::PreferencesStore::Type::Double:
            value = QString::number(store.getDouble(key).value_or(0));
            break;
        case platform::PreferencesStore::Type::Bool:
            value = store.getBool(key).value_or(false) ? QStringLiteral("true") : QStringLiteral("false");
            break;
        case platform::PreferencesStore::Type::StringList:
            value = store.getStringList(key).value_or(QStringList()).join(QLatin1Char('|'));
            break;
        }
        out << QStringLiteral("stored %1 = %2").arg(key, value.replace(uuid, QStringLiteral("<id>")));
    }
    return out;
}

// The i-th widget of the scene, when it is still the control it was in the first build.
QWidget *controlAt(Scene &scene, int index, const QString &kind)
{
    const QList<QWidget *> all = scene.window()->findChildren<QWidget *>();
    if (index >= all.size())
        return nullptr;
    QWidget *w = all[index];
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() == kind ? w : nullptr;
}

void tap(QWidget *control, QWidget *window)
{
    const QPoint at = control->mapTo(window, control->rect().center());
    // Through the window, as the pointer comes: a press or release may take the control away.
    if (QWindow *handle = window->windowHandle()) {
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
        return;
    }
    QWidget *target = tapTarget(control, window);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window, at));
}

// The checkable siblings of a control of the same kind: an option group when two or more.
QList<QPointer<QWidget>> groupOf(QWidget *w)
{
    QList<QPointer<QWidget>> out;
    if (!w->parentWidget())
        return out;
    for (QWidget *o : w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (o->metaObject() == w->metaObject() && accessibleState(o).checkable && !o->isHidden())
            out << o;
    return out;
}

int checkedIn(const QList<QPointer<QWidget>> &group)
{
    return int(std::count_if(group.begin(), group.end(), [](const QPointer<QWidget> &o) {
        return o && !o->isHidden() && accessibleState(o).checked;
    }));
}

} // namespace

ToggleControls toggleControls(QWidget *window)
{
    ToggleControls controls;
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (int i = 0; i < all.size(); ++i)
        if (toggleable(all[i], window))
            controls.append(
                {i, QString::fromLatin1(all[i]->metaObject()->className()) + QLatin1Char('#') + all[i]->objectName()});
    return controls;
}

QStringList checkToggles(const View &view, const ToggleControls &controls)
{
    QStringList faults;
    if (view.atOnce)
        return faults;
    for (const auto &[index, kind] : controls) {
        QStringList tapped;
        QString name;
        int tappedChecked = -1; // of its group, when it has one
        {
            Scene scene(false, QStringLiteral("en"), kPhoneSize);
            view.build(scene);
            ScreenFixture::settle();
            QWidget *control = controlAt(scene, index, kind);
            if (!control)
                continue;
            name = describe(control);
            const QList<QPointer<QWidget>> group = groupOf(control);
            tap(control, scene.window());
            ScreenFixture::settle();
            if (group.size() >= 2 && group.constFirst())
                tappedChecked = checkedIn(group);
            tapped = sceneState(scene);
        }
        Scene scene(false, QStringLiteral("en"), kPhoneSize);
        view.build(scene);
        ScreenFixture::settle();
        QWidget *control = controlAt(scene, index, kind);
        if (!control)
            continue;
        const QList<QPointer<QWidget>> group = groupOf(control);
        platform::doAccessibleAction(control, QStringLiteral("Toggle"));
        ScreenFixture::settle();
        // An option group (one choice checked after a tap) shows one choice after a Toggle too.
        if (tappedChecked == 1 && group.constFirst() && checkedIn(group) != 1)
            faults << QStringLiteral("%1: its Toggle leaves %2 of its group checked").arg(name).arg(checkedIn(group));
        const QStringList toggled = sceneState(scene);
        if (toggled != tapped) {
            QString differs;
            for (qsizetype i = 0; i < std::max(toggled.size(), tapped.size()) && differs.isEmpty(); ++i)
                if (toggled.value(i) != tapped.value(i))
                    differs = QStringLiteral("tapped: %1; toggled: %2").arg(tapped.value(i), toggled.value(i));
            faults << QStringLiteral("%1: its Toggle does not do what a tap does (%2)").arg(name, differs.left(300));
        }
    }
    return faults;
}

} // namespace vorlo::gallery
