/*
 * Builds a light and a dark colour set and puts one of them on a root widget as a palette plus a
 * style sheet filled in from a template. Widgets choose their rules in that sheet through dynamic
 * properties, which Qt matches when a widget is polished, so changing one on a polished widget
 * needs an unpolish and a polish. The root and its look are remembered, and a widget finds its own
 * look by walking up its parents to the nearest such root. An application-wide event filter keeps
 * button corners drawable as sizes and roles change. Fonts are registered once, before the first
 * sheet goes on, so a QApplication must exist by then.
 */
#include "app/ui/theme/app_theme.h"

#include "platform/kit/message_host.h"
#include "platform/kit/screen.h"
#include "platform/kit/scroll_indicator.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPainterPath>
#include <QPushButton>
#include <QResource>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace vorlo {

namespace {

// The template spells this name out in its selectors, so renaming it here means renaming it there
// too.
constexpr const char kRoleProperty[] = "vorloRole";
// CornerFit writes it as text, and styleSheet adds one rule for each value it can take.
constexpr const char kCornerProperty[] = "vorloCorner";
// Shared by the sheet's rule for large buttons, by pushButtonRadius and by the upper bound of the
// corner rules, which have to agree.
constexpr int kLargeRadius = 16;

// The look of the latest apply call, light until there has been one. isDarkAt falls back on it for
// a widget that has no remembered root above it.
bool &lastAppliedDark()
{
    static bool dark = false;
    return dark;
}

// The roots a theme was applied to and their look: the shell's window, a test's or a scene's.
// Every paint asks for its look, and a walk up comparing against these few pointers costs a
// fraction of reading a dynamic property at each parent (a name lookup through every class).
struct ThemedRoot {
    // Used as a key and compared by address, not dereferenced through this list. The entry goes
    // when the widget is destroyed.
    const QWidget *root;
    bool dark;
};

// No lock guards the list, so callers must be on the GUI thread, as for other widget work.
std::vector<ThemedRoot> &themedRoots()
{
    // Never freed: a root destroyed at exit after the statics still finds it.
    static auto *roots = new std::vector<ThemedRoot>;
    return *roots;
}

// Keeps one entry for each root. A repeated call for a known root changes the flag and returns
// before the connect below, so switching a window between light and dark many times does not pile
// up destroyed handlers.
void rememberLook(QWidget *root, bool dark)
{
    auto &roots = themedRoots();
    for (ThemedRoot &r : roots)
        if (r.root == root) {
            r.dark = dark;
            return;
        }
    roots.push_back({root, dark});
    // Its address may be a new widget's later on.
    QObject::connect(root, &QObject::destroyed, [root] {
        // The signal comes from the QObject destructor, when the widget part of the root is
        // already gone, so the captured pointer may serve for comparison but not for a call.
        auto &all = themedRoots();
        all.erase(std::remove_if(all.begin(), all.end(), [root](const ThemedRoot &r) { return r.root == root; }),
                  all.end());
    });
}

// Replaces the colour's alpha instead of multiplying it, so passing an already translucent colour
// does not make it fainter still. The argument is a copy and the caller's colour stays as it was.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(a));
    return c;
}

// The state colours follow from the roles.
ThemeData finish(ThemeData t)
{
    // Of the theme's fields this function reads dark and onSurface, so both must be set before it
    // runs. The results are plain copies: changing onSurface afterwards would leave hover, pressed
    // and the disabled colours behind.
    t.hover = alpha(t.onSurface, 0.08);
    t.pressed = alpha(t.onSurface, 0.12);
    // Solid shades, not veils: hovering moves the fill away from its extreme (white to 0xE0E0E0,
    // black to 0x333333), and pressing moves it further the same way.
    t.primaryHover = t.dark ? QColor(0xE0E0E0) : QColor(0x333333);
    t.primaryPressed = t.dark ? QColor(0xBDBDBD) : QColor(0x555555);
    t.fieldBorder = alpha(t.onSurface, 0.24);
    t.disabledBackground = alpha(t.onSurface, 0.12);
    t.disabledText = alpha(t.onSurface, 0.38);
    t.dialogBody = t.dark ? QColor(0xBDBDBD) : QColor(0x616161);
    t.fieldFill = alpha(t.onSurface, t.dark ? 0.08 : 0.05);
    // The strongest contrast for each look, black in light and white in dark. inkOnAccent relies
    // on the light theme's ink being black.
    t.ink = t.dark ? QColor(Qt::white) : QColor(Qt::black);
    t.onInk = t.dark ? QColor(Qt::black) : QColor(Qt::white);
    t.elevated = t.dark ? QColor(0x1C1C1E) : QColor(Qt::white);
    t.elevatedHigh = t.dark ? QColor(0x2C2C2E) : QColor(0xF2F2F7);
    t.shadow = alpha(Qt::black, t.dark ? 0.45 : 0.12);
    t.scrim = alpha(Qt::black, t.dark ? 0.6 : 0.4);
    t.scrollIndicator = alpha(t.onSurface, 0.35);
    t.imagePlaceholder = t.dark ? QColor(0x2C2C2E) : QColor(0xEEEEEE);
    t.floatingFill = t.dark ? QColor(0x2C2C2E) : QColor(Qt::white);
    t.toggleOff = t.dark ? QColor(0x3A3A3C) : QColor(0xE5E5EA);
    t.glassBorder = t.dark ? alpha(Qt::white, 0.15) : alpha(Qt::black, 0.08);
    return t;
}

// Sets the base colours that finish then builds on. makeDark sets the same fields, and a new one
// belongs in both. Fields that neither sets, such as accent and buttonRadius, keep what
// ThemeData's own construction gives them and so are equal in both looks.
ThemeData makeLight()
{
    ThemeData t;
    t.dark = false;
    t.primary = Qt::black;
    t.onPrimary = Qt::white;
    // A QColor made from a plain 0xRRGGBB number is opaque, because that constructor ignores the
    // top byte. Translucent colours therefore go through alpha().
    t.secondary = QColor(0x2C2C2E);
    t.onSecondary = Qt::white;
    t.error = QColor(0xB00020);
    t.onError = Qt::white;
    t.surface = Qt::white;
    t.onSurface = Qt::black;
    t.outline = alpha(Qt::black, 0.12);
    t.background = Qt::white;
    t.onBackground = Qt::black;
    t.scaffoldBackground = Qt::white;
    t.card = Qt::white;
    t.canvas = QColor(0xFAFAFA); // the design system's light canvas
    t.dialog = Qt::white;        // and its light dialog colour
    t.divider = alpha(Qt::black, 0.12);
    // Translucent here but solid in the dark set. The tool tips in the sheet use it as well, with
    // snackBarText on top.
    t.snackBar = alpha(Qt::black, 0.87);
    t.appBarBackground = Qt::white;
    t.appBarForeground = Qt::black;
    t.bottomBarBackground = Qt::white;
    t.bottomBarSelected = Qt::black;
    t.bottomBarUnselected = QColor(0x9E9E9E);
    t.switchThumbSelected = Qt::white;
    t.switchThumbUnselected = Qt::black;
    t.switchTrackSelected = Qt::black;
    // Besides switches, the sheet uses this as trackInactive for slider grooves and the background
    // of progress bars.
    t.switchTrackUnselected = QColor(0xE0E0E0);
    t.icon = Qt::black; // the scheme's on-surface colour
    t.mutedText = alpha(Qt::black, 0.54);
    t.warning = QColor(0xFF9800);
    t.info = QColor(0x2196F3);
    t.sheetBackground = Qt::white;
    t.neutralFill = QColor(0xEEEEEE);
    t.onNeutralFill = Qt::black;
    return t;
}

// Not a plain inversion of the light set: the page is black, and what lies on it is told apart by
// lighter greys (0x121212 for sheets, 0x1C1C1E for cards and dialogs), where the light set uses
// white for all of them.
ThemeData makeDark()
{
    ThemeData t;
    t.dark = true;
    t.primary = Qt::white;
    t.onPrimary = Qt::black;
    t.secondary = alpha(Qt::white, 0.7);
    t.onSecondary = Qt::black;
    t.error = QColor(0xCF6679);
    t.onError = Qt::black;
    t.surface = QColor(0x1C1C1E);
    t.onSurface = Qt::white;
    // A little fainter than the divider's 0.12, while the light set uses 0.12 for both.
    t.outline = alpha(Qt::white, 0.10);
    t.background = QColor(0x121212);
    t.onBackground = Qt::white;
    t.scaffoldBackground = Qt::black;
    t.card = QColor(0x1C1C1E);
    t.canvas = Qt::black;
    t.dialog = QColor(0x1C1C1E);
    t.divider = alpha(Qt::white, 0.12);
    t.snackBar = QColor(0x333333);
    t.appBarBackground = Qt::black;
    t.appBarForeground = Qt::white;
    t.bottomBarBackground = Qt::black;
    t.bottomBarSelected = Qt::white;
    t.bottomBarUnselected = QColor(0x9E9E9E);
    t.switchThumbSelected = Qt::black;
    t.switchThumbUnselected = Qt::white;
    t.switchTrackSelected = Qt::white;
    t.switchTrackUnselected = QColor(0x616161);
    t.icon = Qt::white;
    t.mutedText = alpha(Qt::white, 0.6);
    t.warning = QColor(0xFFA726);
    t.info = QColor(0x42A5F5);
    t.sheetBackground = QColor(0x121212);
    t.neutralFill = QColor(0x424242);
    t.onNeutralFill = QColor(0xEEEEEE);
    return t;
}

// The WCAG relative luminance: each sRGB channel is made linear, then weighted by how bright the
// eye finds it. The weights add up to 1, so the result runs from 0 for black to 1 for white. Alpha
// is ignored, so a translucent colour counts as if it were solid.
double relativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Writes all four parts as integers from 0 to 255. White with an alpha of 0.6 becomes
// rgba(255,255,255,153), since 0.6 * 255 is 153.
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The style sheet with {role} placeholders; filled in by ThemeData::styleSheet.
const char kStyleTemplate[] = R"css(
#AtomicApp, #PlaceholderPage, #TaskDetailScreen, #QuickFocusScreen, #DecisionScreen { background: {scaffold}; }
QLabel { color: {onBackground}; }
QLabel[vorloRole="secondary"] { color: {muted}; }
QLabel[vorloRole="errorText"] { color: {error}; }
QLabel[vorloRole="onDark"] { color: #FFFFFF; }
QLabel[vorloRole="onDarkMuted"] { color: rgba(255,255,255,0.75); }
QPushButton[vorloRole="onDark"] { background: rgba(255,255,255,0.16); color: #FFFFFF; }
QPushButton[vorloRole="onDark"]:hover { background: rgba(255,255,255,0.26); }
QToolButton[vorloRole="confirmDisc"] { background: #4CAF50; border-radius: 36px; }
QToolButton[vorloRole="confirmDisc"]:hover { background: #43A047; }
QToolButton[vorloRole="mediaDisc"] { background: {mediaVeil}; border-radius: 36px; }
QToolButton[vorloRole="mediaDisc"]:hover { background: {mediaVeilHover}; }
QLabel[vorloRole="infoText"] { color: {info}; }
QLabel[vorloRole="successText"] { color: {success}; }
QLabel[vorloRole="infoCircle"] { background: {infoTint}; border-radius: 35px; font-size: 30px; }
QLabel[vorloRole="codeBox"] { color: {info}; background: {infoTint}; border-radius: 12px; padding: 12px 16px; }
QPushButton[vorloRole="infoTextButton"] { background: transparent; color: {info}; padding: 9px 12px; }
QPushButton[vorloRole="infoTextButton"]:hover { background: {hover}; }
QPushButton[vorloRole="infoFilled"] { background: {accent}; color: #FFFFFF; border-radius: 12px; padding: 9px 16px; font-weight: 700; }
QPushButton[vorloRole="warningButton"] { background: {warningTint}; color: {warning}; border-radius: 12px; padding: 6px 14px; }
QPushButton[vorloRole="warningButton"]:hover { background: {hover}; }
QPushButton[vorloRole="warningTextButton"] { background: transparent; color: {warning}; padding: 9px 12px; }
QPushButton[vorloRole="warningTextButton"]:hover { background: {hover}; }
QLabel[vorloRole="successBadge"] { color: {success}; background: {successTint}; border-radius: 10px; }
QLabel[vorloRole="warningBadge"] { color: {warning}; background: {warningTint}; border-radius: 10px; }
QLabel[vorloRole="positionBadge"] { color: {onSurface}; background: {pressed}; border-radius: 6px; }
QWidget[vorloRole="dragHandle"] { background: {handle}; border-radius: 2px; }
QPushButton[vorloRole="chip"] { background: {pressed}; color: {onSurface}; border-radius: 14px; padding: 4px 12px; }
QPushButton[vorloRole="chip"]:hover { background: {hover}; }
QPushButton[vorloRole="addRow"] { background: transparent; color: {primary}; border: 1px dashed {fieldBorder}; border-radius: 12px; }
QPushButton[vorloRole="addRow"]:hover { background: {hover}; }
QWidget[vorloRole="lightPanel"] QLabel { color: black; }
QWidget[vorloRole="lightPanel"] QLabel[vorloRole="secondary"] { color: rgba(0,0,0,0.54); }
QWidget[vorloRole="lightPanel"] QPushButton[vorloRole="textButton"] { color: black; }
QWidget[vorloRole="errorBox"] { background: {errorContainer}; border: none; border-radius: 12px; }
QLabel#snackBarText { color: {snackBarText}; }
QWidget[vorloRole="card"] { background: {card}; border: none; border-radius: {cardRadius}px; }
QWidget[vorloRole="dialog"] { background: {dialog}; border: none; border-radius: {dialogRadius}px; }
QWidget[vorloRole="appBar"] { background: {appBarBg}; border: none; }
QWidget[vorloRole="appBar"] QLabel, QWidget[vorloRole="appBar"] QToolButton { color: {appBarFg}; }
QLabel[vorloRole="appBarTitle"] { color: {appBarFg}; font-size: {titleSize}px; font-weight: 600; qproperty-alignment: AlignCenter; }
QWidget[vorloRole="bottomBar"] { background: {bottomBg}; border: none; }
QWidget[vorloRole="bottomBar"] QToolButton { color: {bottomUnselected}; background: transparent; border: none; padding: 6px; }
QWidget[vorloRole="bottomBar"] QToolButton:checked { color: {bottomSelected}; }
QFrame[vorloRole="divider"] { background: {divider}; border: none; }
vorlo--platform--ItemWheelPicker { color: {onSurface}; }

QPushButton { background: {primary}; color: {onPrimary}; border: none; border-radius: {buttonRadius}px; padding: 9px 20px; font-weight: 600; }
QPushButton:hover { background: {primaryHover}; }
QPushButton:pressed { background: {primaryPressed}; }
QPushButton:disabled { background: {disabledBg}; color: {disabledFg}; }
QPushButton:flat, QPushButton[vorloRole="textButton"] { background: transparent; color: {primary}; padding: 9px 12px; }
QPushButton:flat:hover, QPushButton[vorloRole="textButton"]:hover { background: {hover}; }
QPushButton[vorloRole="outlined"] { background: transparent; color: {primary}; border: 1px solid {fieldBorder}; }
QPushButton[vorloRole="outlined"]:hover { background: {hover}; }
QPushButton[vorloRole="boldOutlined"] { background: {scaffold}; color: {primary}; border: 2px solid {primary}; }
QPushButton[vorloRole="boldOutlined"]:hover { background: {hover}; }
QPushButton[vorloRole="successFilled"] { background: {success}; color: #FFFFFF; }
QPushButton[vorloRole="successFilled"]:hover { background: {success}; }
QPushButton[vorloRole="dangerOutlined"] { background: transparent; color: {error}; border: 1px solid {error}; }
QPushButton[vorloRole="dangerOutlined"]:hover { background: {hover}; }
QPushButton[vorloRole="onDarkTextButton"] { background: transparent; color: {snackBarText}; padding: 9px 12px; }
QPushButton[vorloRole="mutedTextButton"] { background: transparent; color: {muted}; padding: 9px 12px; }
QPushButton[vorloRole="mutedTextButton"]:hover { background: {hover}; }
QPushButton[vorloSize="large"] { border-radius: {largeRadius}px; }
QPushButton[vorloRole="dangerTextButton"] { background: transparent; color: {danger}; padding: 9px 12px; }
QPushButton[vorloRole="dangerTextButton"]:hover { background: {hover}; }
QPushButton[vorloRole="dangerButton"] { background: {danger}; color: white; border: none; }
QPushButton[vorloRole="dangerButton"]:hover { background: {danger}; }
QPushButton[vorloRole="accentButton"] { background: {accentTint}; color: {accent}; border-radius: 12px; padding: 12px 24px; font-weight: 700; }
QPushButton[vorloRole="accentButton"]:hover { background: {accentTintHover}; }
QPushButton[vorloRole="iconButton"], QPushButton[vorloRole="iconButton"]:hover { background: transparent; border: none; padding: 0px; }
/* A role's own colours above would hide that a button is disabled: its text and edge fade. */
QPushButton[vorloRole]:disabled { color: {disabledFg}; }
QPushButton[vorloRole="successFilled"]:disabled, QPushButton[vorloRole="dangerButton"]:disabled, QPushButton[vorloRole="accentButton"]:disabled { background: {disabledBg}; }
QPushButton[vorloRole="outlined"]:disabled, QPushButton[vorloRole="boldOutlined"]:disabled, QPushButton[vorloRole="dangerOutlined"]:disabled { border-color: {disabledBg}; }
QLabel[vorloRole="dialogBody"] { color: {dialogBody}; }
QLabel[vorloRole="onMedia"] { color: white; }
QPushButton[vorloRole="snackBarAction"] { background: transparent; color: palette(button-text); border: none; font-size: {bodySize}px; font-weight: 600; padding: 4px 8px; }
QToolButton { background: transparent; color: {icon}; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background: {hover}; }
QToolButton:pressed { background: {pressed}; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateTimeEdit, QComboBox {
    background: {surface}; color: {onSurface}; border: 1px solid {fieldBorder}; border-radius: {fieldRadius}px;
    padding: 8px 12px; selection-background-color: {primary}; selection-color: {onPrimary};
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, QDateTimeEdit:focus, QComboBox:focus {
    border: 1px solid {primary};
}
QLineEdit { lineedit-password-character: 8226; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled { color: {disabledFg}; border-color: {outline}; }
QComboBox::drop-down { border: none; width: 24px; }
QLineEdit[vorloRole="plainField"], QLineEdit[vorloRole="plainField"]:focus { background: transparent; border: none; padding: 4px 0; }
QLineEdit[vorloRole="filledField"], QLineEdit[vorloRole="filledField"]:focus, QTextEdit[vorloRole="filledField"], QTextEdit[vorloRole="filledField"]:focus,
QPlainTextEdit[vorloRole="filledField"], QPlainTextEdit[vorloRole="filledField"]:focus { background: {fieldFill}; border: none; }
QDateTimeEdit[vorloRole="plainPicker"], QDateTimeEdit[vorloRole="plainPicker"]:focus { color: {onSurface}; background: transparent; border: none; }
QComboBox QAbstractItemView { background: {surface}; color: {onSurface}; border: 1px solid {outline}; selection-background-color: {hover}; selection-color: {onSurface}; outline: 0; }

QCheckBox, QRadioButton { color: {onSurface}; spacing: 8px; background: transparent; }

QSlider::groove:horizontal { height: 4px; background: {trackInactive}; border-radius: 2px; }
QSlider::sub-page:horizontal { background: {primary}; border-radius: 2px; }
QSlider::handle:horizontal { background: {primary}; width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; }
QSlider::groove:vertical { width: 4px; background: {trackInactive}; border-radius: 2px; }
QSlider::add-page:vertical { background: {primary}; border-radius: 2px; }
QSlider::handle:vertical { background: {primary}; width: 18px; height: 18px; margin: 0 -7px; border-radius: 9px; }

QProgressBar { background: {trackInactive}; border: none; border-radius: 3px; color: transparent; }
QProgressBar::chunk { background: {primary}; border-radius: 3px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QListView, QListWidget, QTreeView, QTableView { background: {surface}; color: {onSurface}; border: none; outline: 0; }
QListView::item, QListWidget::item { padding: 6px; }
QListView::item:selected, QListWidget::item:selected, QTreeView::item:selected { background: {hover}; color: {onSurface}; }
QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }
QScrollBar::handle:vertical { background: {scrollHandle}; border-radius: 3px; min-height: 32px; }
QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; }
QScrollBar::handle:horizontal { background: {scrollHandle}; border-radius: 3px; min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QMenu { background: {surface}; color: {onSurface}; border: 1px solid {outline}; border-radius: 12px; padding: 6px; }
QMenu::item { padding: 8px 16px; border-radius: 8px; background: transparent; }
QMenu::item:selected { background: {hover}; }
QMenu::separator { height: 1px; background: {divider}; margin: 4px 8px; }
QToolTip { background: {snackBar}; color: {snackBarText}; border: none; border-radius: 8px; padding: 6px 10px; }
)css";

} // namespace

// Carries the theme to what paints from the palette instead of from a style sheet rule. apply sets
// it on the same root as the sheet.
QPalette ThemeData::palette() const
{
    QPalette p;
    // Hides the member of the same name, to which finish gives the same 0.38 of onSurface.
    const QColor disabledText = alpha(onSurface, 0.38);
    const QColor mid = dark ? QColor(0x616161) : QColor(0xBDBDBD);
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, onBackground);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::BrightText, onError);
    p.setColor(QPalette::Button, primary);
    // The sheet's snackBarAction rule takes its text colour from this entry through
    // palette(button-text), so it is more than a fallback for unstyled buttons.
    p.setColor(QPalette::ButtonText, onPrimary);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::LinkVisited, secondary);
    p.setColor(QPalette::ToolTipBase, snackBar);
    p.setColor(QPalette::ToolTipText, snackBarText);
    p.setColor(QPalette::PlaceholderText, mutedText);
    p.setColor(QPalette::Light, dark ? QColor(0x424242) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? QColor(0x303030) : QColor(0xEEEEEE));
    p.setColor(QPalette::Mid, mid);
    p.setColor(QPalette::Dark, dark ? QColor(0x212121) : QColor(0x9E9E9E));
    p.setColor(QPalette::Shadow, Qt::black);
    // These have to follow the calls above: setColor without a group writes the active, inactive
    // and disabled groups alike, and would overwrite disabled colours set earlier.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, alpha(onSurface, 0.12));
    p.setColor(QPalette::Disabled, QPalette::Highlight, mid);
    return p;
}

// Fills the template in for this theme and returns the whole sheet. Nothing is cached, so each
// call repeats all the replacements, and apply makes one call each time it runs.
QString ThemeData::styleSheet() const
{
    // A placeholder in the template needs an entry here with exactly its name. One without an
    // entry would stay in the sheet as literal text, which is not valid CSS, so add both together.
    const std::map<QString, QString> values = {
        {QStringLiteral("scaffold"), css(scaffoldBackground)},
        {QStringLiteral("onBackground"), css(onBackground)},
        {QStringLiteral("muted"), css(mutedText)},
        {QStringLiteral("error"), css(error)},
        {QStringLiteral("info"), css(info)},
        {QStringLiteral("infoTint"), css(alpha(info, 0.12))},
        {QStringLiteral("success"), css(success)},
        {QStringLiteral("successTint"), css(alpha(success, 0.15))},
        {QStringLiteral("warning"), css(warning)},
        {QStringLiteral("warningTint"), css(alpha(warning, 0.15))},
        {QStringLiteral("handle"), css(alpha(onSurface, 0.25))},
        {QStringLiteral("errorContainer"), css(alpha(error, dark ? 0.16 : 0.08))},
        {QStringLiteral("danger"), css(danger)},
        {QStringLiteral("accent"), css(accent)},
        {QStringLiteral("accentTint"), css(alpha(accent, 0.12))},
        {QStringLiteral("accentTintHover"), css(alpha(accent, 0.2))},
        {QStringLiteral("dialogBody"), css(dialogBody)},
        {QStringLiteral("mediaVeil"), css(alpha(media, 0.45))},
        {QStringLiteral("mediaVeilHover"), css(alpha(media, 0.6))},
        {QStringLiteral("card"), css(card)},
        {QStringLiteral("cardRadius"), QString::number(cardRadius)},
        {QStringLiteral("dialog"), css(dialog)},
        {QStringLiteral("dialogRadius"), QString::number(dialogRadius)},
        {QStringLiteral("appBarBg"), css(appBarBackground)},
        {QStringLiteral("appBarFg"), css(appBarForeground)},
        {QStringLiteral("bottomBg"), css(bottomBarBackground)},
        {QStringLiteral("bottomSelected"), css(bottomBarSelected)},
        {QStringLiteral("bottomUnselected"), css(bottomBarUnselected)},
        {QStringLiteral("divider"), css(divider)},
        {QStringLiteral("primary"), css(primary)},
        {QStringLiteral("onPrimary"), css(onPrimary)},
        {QStringLiteral("primaryHover"), css(primaryHover)},
        {QStringLiteral("primaryPressed"), css(primaryPressed)},
        {QStringLiteral("disabledBg"), css(disabledBackground)},
        {QStringLiteral("disabledFg"), css(disabledText)},
        {QStringLiteral("hover"), css(hover)},
        {QStringLiteral("pressed"), css(pressed)},
        {QStringLiteral("buttonRadius"), QString::number(buttonRadius)},
        {QStringLiteral("largeRadius"), QString::number(kLargeRadius)},
        {QStringLiteral("fieldRadius"), QString::number(fieldRadius)},
        {QStringLiteral("bodySize"), QString::number(bodyFontSize)},
        {QStringLiteral("titleSize"), QString::number(titleFontSize)},
        {QStringLiteral("icon"), css(icon)},
        {QStringLiteral("surface"), css(surface)},
        {QStringLiteral("onSurface"), css(onSurface)},
        {QStringLiteral("outline"), css(outline)},
        {QStringLiteral("fieldBorder"), css(fieldBorder)},
        {QStringLiteral("fieldFill"), css(fieldFill)},
        {QStringLiteral("trackInactive"), css(switchTrackUnselected)},
        {QStringLiteral("scrollHandle"), css(alpha(onSurface, 0.25))},
        {QStringLiteral("snackBar"), css(snackBar)},
        {QStringLiteral("snackBarText"), css(snackBarText)},
    };
    // Both braces are part of the text searched for, so {card} cannot match inside {cardRadius}.
    // The template's own rule braces are followed by a space or a line break and are left alone.
    // The values contain no braces, so the order of replacement does not matter.
    QString sheet = QString::fromUtf8(kStyleTemplate);
    for (const auto &[key, value] : values)
        sheet.replace(QLatin1Char('{') + key + QLatin1Char('}'), value);
    // Last, so that they win over every role's: a button lower than twice its radius is a pill
    // of half its height (Qt would drop the radius and draw a plain box).
    for (int r = 0; r < std::max(buttonRadius, kLargeRadius); ++r)
        sheet += QStringLiteral("QPushButton[vorloCorner=\"%1\"] { border-radius: %1px; }\n").arg(r);
    return sheet;
}

namespace {

// Keeps every push button's corners within half its height and width (see pushButtonRadius).
class CornerFit : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application object, so it sees the events of other objects before they do,
    // and a great many of them. The cheap test of the event type therefore comes before the cast
    // to a button.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A resize changes the room for the corners, and a property change may bring a new role or
        // size with another radius. The widget already has its new size when the resize event
        // arrives. The corner property is left out because fit sets it itself and would be called
        // again for nothing.
        if (e->type() == QEvent::Resize
            || (e->type() == QEvent::DynamicPropertyChange
                && static_cast<QDynamicPropertyChangeEvent *>(e)->propertyName() != kCornerProperty))
            if (auto *b = qobject_cast<QPushButton *>(o))
                fit(b);
        // The filter only watches: returning true would keep the event from its receiver.
        return false;
    }

private:
    // Marks a button whose corners would not fit with the largest radius that does, and clears the
    // mark once they fit again.
    static void fit(QPushButton *b)
    {
        const int radius = AppTheme::pushButtonRadius(b);
        // The shorter side decides, and an odd size rounds down: a button 27 high and 100 wide
        // gets 13.
        const int most = std::min(b->width(), b->height()) / 2;
        // A large button wants 16. At 20 high the most is 10, so the property becomes "10" and the
        // matching corner rule applies; at 40 high the most is 20 and the empty QVariant removes
        // the property. A value written here is below the wanted radius, so it stays within the
        // rules that styleSheet adds.
        const QVariant want = radius > most ? QVariant(QString::number(most)) : QVariant();
        // A property that is not set reads as an invalid QVariant, which equals the empty one
        // wanted for a fitting button. Most resizes can thus end here, without the cost of
        // polishing again.
        if (b->property(kCornerProperty) == want)
            return;
        b->setProperty(kCornerProperty, want);
        // Before its first polish a button needs nothing more, since that polish will read the
        // property. Later on the sheet's property selectors are matched again only if the style is
        // made to do so.
        if (b->testAttribute(Qt::WA_WState_Polished)) {
            b->style()->unpolish(b);
            b->style()->polish(b);
            b->update();
        }
    }
};

} // namespace

// Repeats in code the radii that the template gives, because CornerFit needs the number. A
// border-radius changed or added there for a push button role must be changed here too. The button
// must not be null.
int AppTheme::pushButtonRadius(const QWidget *button)
{
    // As the style sheet gives them: the roles with their own corners, a form's large action,
    // and every other button's.
    const QString role = button->property(kRoleProperty).toString();
    // The order of these tests follows the sheet, where the later of two equally specific rules
    // wins. The accentButton rule comes after the one for large buttons, so a large accent button
    // keeps 12.
    if (role == QLatin1String("accentButton"))
        return 12;
    // The rules for chip, addRow, infoFilled and warningButton come before the large one in the
    // sheet, so a large button with one of those roles gets 16.
    if (button->property("vorloSize").toString() == QLatin1String("large"))
        return kLargeRadius;
    if (role == QLatin1String("chip"))
        return 14;
    if (role == QLatin1String("addRow") || role == QLatin1String("infoFilled")
        || role == QLatin1String("warningButton"))
        return 12;
    return of(button).buttonRadius;
}

// Built on the first call and kept until the program ends, so the reference can be held. finish
// has already run on it.
const ThemeData &AppTheme::lightTheme()
{
    static const ThemeData t = finish(makeLight());
    return t;
}

const ThemeData &AppTheme::darkTheme()
{
    static const ThemeData t = finish(makeDark());
    return t;
}

// Judges by the application palette's window colour: lightness runs from 0 to 255, and the lower
// half counts as dark. For example 0x121212 has lightness 18 and is dark, while white has 255.
// apply sets its palette on the root and not on the application, so applying a theme does not
// itself change this answer.
bool AppTheme::systemIsDark()
{
    return QApplication::style() && QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

namespace {

// The bundled files of a role's family (app/assets/fonts), by the start of their names.
const char *bundledFilesOf(FontRole role)
{
    // Text and Courier have no files in the bundle and end in null, which installRoleFont takes as
    // nothing to do. The dash belongs to the prefix and ends the family part of the file name.
    switch (role) {
    case FontRole::Pixel:
        return "VT323-";
    case FontRole::Display:
        return "DotGothic16-";
    case FontRole::Mono:
        return "RobotoMono-";
    case FontRole::Digest:
        return "Outfit-";
    case FontRole::Letter:
        return "Gelasio-";
    case FontRole::Text:
    case FontRole::Courier:
        break;
    }
    return nullptr;
}

// Registers a role's bundled family the first time it is asked for (installFonts registers
// them all at once).
void installRoleFont(FontRole role)
{
    // Remembers what was handled for the life of the process, since the font database keeps its
    // fonts just as long.
    static std::set<FontRole> installed;
    const char *prefix = bundledFilesOf(role);
    // Without a GUI application there is no font database to register with. Returning before the
    // role is marked lets a later call, made once the application exists, still do the work.
    if (!prefix || installed.count(role) || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    // Marked before loading, so a file that fails gives its warning once and is not tried again at
    // each request for a font.
    installed.insert(role);
    const QDir dir(QStringLiteral(":/fonts"));
    // Picked by name here, not by a name filter: each filter is a regular expression compiled
    // (and its engine loaded) for the listing, where nothing else the sign-in page does needs one.
    for (const QString &file : dir.entryList(QDir::Files)) {
        // One role may have several files, one for each weight for instance, and all that share
        // the prefix are registered.
        if (!file.startsWith(QLatin1String(prefix)) || !file.endsWith(QLatin1String(".ttf")))
            continue;
        // Read where it is stored when it is stored as it is: the font database keeps what it is
        // given for good, and a copy would be memory the app holds for nothing.
        const QResource stored(dir.filePath(file));
        // fromRawData makes no copy: the array points into the resource, which must stay
        // registered as long as the font is in use. A compressed resource cannot be read in place,
        // so it is unpacked into a buffer that the array owns.
        const QByteArray data = stored.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(stored.data()), qsizetype(stored.size()))
            : stored.uncompressedData();
        // A negative id means that the data was refused. Text in this role then falls through to
        // the next family in the list from fontFamilies.
        if (QFontDatabase::addApplicationFontFromData(data) < 0)
            qWarning("vorlo: cannot load the bundled font %s", qPrintable(file));
    }
}

} // namespace

// Registers the role's files first, so a font made from the list can find its family. The list is
// in order of preference: Mono gives Roboto Mono, Roboto, Noto Sans CJK SC, Noto Color Emoji.
QStringList AppTheme::fontFamilies(FontRole role)
{
    installRoleFont(role);
    // The role's own family, then Roboto for what a bundled Latin face lacks, then the
    // Simplified Chinese faces (named: the CJK collection would otherwise answer with its
    // Japanese faces) and the emoji.
    QStringList families;
    // These are the names the fonts carry inside, which can differ from their file names: the
    // RobotoMono- files hold the family "Roboto Mono".
    switch (role) {
    case FontRole::Text:
        break;
    case FontRole::Pixel:
        families << QStringLiteral("VT323");
        break;
    case FontRole::Display:
        families << QStringLiteral("DotGothic16");
        break;
    case FontRole::Mono:
        families << QStringLiteral("Roboto Mono");
        break;
    case FontRole::Digest:
        families << QStringLiteral("Outfit");
        break;
    case FontRole::Courier:
        families << QStringLiteral("Liberation Mono");
        break;
    case FontRole::Letter:
        families << QStringLiteral("Gelasio");
        break;
    }
    families << QStringLiteral("Roboto") << QStringLiteral("Noto Sans CJK SC") << QStringLiteral("Noto Color Emoji");
    return families;
}

// Gives the leading family of each role, which for Text is Roboto as it adds none of its own.
// Asking for them also registers the bundled files that are not yet loaded.
QStringList AppTheme::roleFamilies()
{
    QStringList out;
    // Written out by hand, so a new FontRole has to be added here as well as in the two switches
    // above and, if it is bundled, in installFonts.
    for (FontRole r : {FontRole::Text, FontRole::Pixel, FontRole::Display, FontRole::Mono, FontRole::Digest,
                       FontRole::Letter, FontRole::Courier})
        out << fontFamilies(r).first();
    return out;
}

// Size is in pixels, not points, to match the px sizes in the style sheet.
QFont AppTheme::font(int pixelSize, QFont::Weight weight, FontRole role)
{
    QFont f;
    f.setFamilies(fontFamilies(role));
    // Lets Qt look for another fixed-width face if the named families cannot be found.
    if (role == FontRole::Mono || role == FontRole::Courier)
        f.setStyleHint(QFont::Monospace);
    // Qt refuses a pixel size of zero or less with a warning and keeps the old size, so a size
    // computed down to nothing becomes 1 instead.
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(weight);
    return f;
}

// Runs its work once for the process and returns at once after that, so apply can call it each
// time. The flag is set by the first call whatever comes of it, so that call has to come after the
// QApplication is made.
void AppTheme::installFonts()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Every bundled family now, before the first font is matched: each one registered later
    // empties Qt's font caches, and every size and weight the app had already used is matched
    // and loaded again (the tab shell matched 20 of its 45 fonts twice, a settings page and the
    // families just after the first frame coming in between).
    for (FontRole r : {FontRole::Pixel, FontRole::Display, FontRole::Mono, FontRole::Digest, FontRole::Letter})
        installRoleFont(r);
    // The default font of every widget: a style sheet re-applied on a light/dark change keeps
    // it, where a font set on the styled root would be dropped by its children.
    QApplication::setFont(font(lightTheme().bodyFontSize));
    // Widgets made before (the host's window) hear of the new font only when the event loop
    // runs; laid out before that, as the window is shown, they would match and load the
    // system's default family for sizes they never draw in.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
}

// Puts a look on a root and what lies below it, and may be called again to switch it. The shared
// set-up comes first and happens once; the palette, sheet and hosts are set anew on each call. A
// null root does nothing, not even the set-up.
void AppTheme::apply(QWidget *root, bool dark)
{
    if (!root)
        return;
    installFonts();
    platform::ScrollIndicator::attachToEveryScrollView();
    // The static is there for its initialiser, which runs on the first apply alone. It hands
    // Screen a way to ask for a widget's look, as a number that changes just when isDarkAt does.
    static const bool looks = [] {
        // Screens refresh on a new style only when it turns them light or dark.
        platform::Screen::setLookOf([](const QWidget *w) { return int(isDarkAt(w)); });
        return true;
    }();
    Q_UNUSED(looks);
    // One filter serves all roots, as it is installed on the application; a second would do each
    // fit twice. The application is its parent and deletes it.
    static CornerFit *corners = [] {
        auto *fit = new CornerFit(qApp);
        qApp->installEventFilter(fit);
        return fit;
    }();
    Q_UNUSED(corners);
    // Both records are written before the palette and the sheet go on. Those send change events to
    // the widgets straight away, and whatever asks isDarkAt while handling them must get the new
    // look.
    lastAppliedDark() = dark;
    const ThemeData &t = of(dark);
    rememberLook(root, dark);
    root->setPalette(t.palette());
    // Makes the root paint its own background with the palette's Window colour, which is
    // scaffoldBackground.
    root->setAutoFillBackground(true);
    root->setStyleSheet(t.styleSheet());
    // Reaches the hosts that exist below the root at this moment, at any depth. One added later is
    // not touched until the next apply.
    for (auto *host : root->findChildren<platform::MessageHost *>())
        host->setDefaultBackground(t.snackBar);
}

// Paints a panel with rounded upper corners and square lower ones, as for a sheet resting on the
// bottom edge. The painter's state is saved and restored, so the caller's hints and clip come
// back; in between, the clip set here replaces the caller's.
void AppTheme::paintSheetBackground(QPainter &p, const QRectF &rect, const QColor &color, int radius)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect);
    QPainterPath path;
    // The shape is made taller by one radius so that its lower corners fall outside the clip. For
    // a rect 200 high with a radius of 20 it is 220 high, and the curves between 200 and 220 are
    // cut away.
    path.addRoundedRect(rect.adjusted(0, 0, 0, radius), radius, radius);
    p.fillPath(path, color);
    p.restore();
}

// These strings are the values that the template's vorloRole selectors compare with, letter case
// included. A misspelt one would silently match no rule.
const char *AppTheme::roleName(StyleRole role)
{
    switch (role) {
// The style sheet's name of a role: its enumerator with a lower-case first letter.
#define VORLO_ROLE(r, name)                                                                                            \
    case StyleRole::r:                                                                                                 \
        return #name
        // Both spellings are passed because the preprocessor cannot change a letter's case. This
        // name is not stored on a widget: setRole removes the property for None.
        VORLO_ROLE(None, none);
        VORLO_ROLE(Card, card);
        VORLO_ROLE(AppBar, appBar);
        VORLO_ROLE(AppBarTitle, appBarTitle);
        VORLO_ROLE(BottomBar, bottomBar);
        VORLO_ROLE(Divider, divider);
        VORLO_ROLE(Dialog, dialog);
        VORLO_ROLE(Secondary, secondary);
        VORLO_ROLE(ErrorText, errorText);
        VORLO_ROLE(ErrorBox, errorBox);
        VORLO_ROLE(TextButton, textButton);
        VORLO_ROLE(Outlined, outlined);
        VORLO_ROLE(BoldOutlined, boldOutlined);
        VORLO_ROLE(SuccessFilled, successFilled);
        VORLO_ROLE(DangerOutlined, dangerOutlined);
        VORLO_ROLE(OnDarkTextButton, onDarkTextButton);
        VORLO_ROLE(MutedTextButton, mutedTextButton);
        VORLO_ROLE(DangerTextButton, dangerTextButton);
        VORLO_ROLE(DangerButton, dangerButton);
        VORLO_ROLE(InfoTextButton, infoTextButton);
        VORLO_ROLE(WarningButton, warningButton);
        VORLO_ROLE(WarningTextButton, warningTextButton);
        VORLO_ROLE(InfoFilled, infoFilled);
        VORLO_ROLE(AccentButton, accentButton);
        VORLO_ROLE(IconButton, iconButton);
        VORLO_ROLE(SnackBarAction, snackBarAction);
        VORLO_ROLE(Chip, chip);
        VORLO_ROLE(AddRow, addRow);
        VORLO_ROLE(PlainPicker, plainPicker);
        VORLO_ROLE(PlainField, plainField);
        VORLO_ROLE(FilledField, filledField);
        VORLO_ROLE(OnDark, onDark);
        VORLO_ROLE(OnDarkMuted, onDarkMuted);
        VORLO_ROLE(OnMedia, onMedia);
        VORLO_ROLE(ConfirmDisc, confirmDisc);
        VORLO_ROLE(MediaDisc, mediaDisc);
        VORLO_ROLE(InfoText, infoText);
        VORLO_ROLE(SuccessText, successText);
        VORLO_ROLE(InfoCircle, infoCircle);
        VORLO_ROLE(CodeBox, codeBox);
        VORLO_ROLE(SuccessBadge, successBadge);
        VORLO_ROLE(WarningBadge, warningBadge);
        VORLO_ROLE(PositionBadge, positionBadge);
        VORLO_ROLE(DragHandle, dragHandle);
        VORLO_ROLE(LightPanel, lightPanel);
        VORLO_ROLE(DialogBody, dialogBody);
#undef VORLO_ROLE
    }
    // Reached for a value that is not one of the enumerators, and treated like None.
    return "none";
}

// Stores the role as a property and, if the widget was polished before, makes the style match its
// rules anew. The fixed heights are set ahead of the early return and are not lifted when the
// widget later takes another role.
void AppTheme::setRole(QWidget *w, StyleRole role)
{
    if (!w)
        return;
    const QString name = QString::fromLatin1(roleName(role));
    if (role == StyleRole::Divider)
        w->setFixedHeight(1);
    // A pill: as high as twice its corner radius, whatever the height of its language's text
    // (a box lower than that is drawn with square corners).
    if (role == StyleRole::Chip)
        w->setFixedHeight(28);
    // Setting the same role again costs no new polish. None does not end here, as the property is
    // then absent and reads as an empty string, not as "none".
    if (w->property(kRoleProperty).toString() == name)
        return;
    // An invalid QVariant removes the property. The change event is delivered within this call, so
    // for a push button CornerFit has settled the corner before the polish below.
    w->setProperty(kRoleProperty, role == StyleRole::None ? QVariant() : QVariant(name));
    if (w->testAttribute(Qt::WA_WState_Polished)) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

// The reverse of roleName, found by comparing names one after the other. A null widget, one
// without a role and one with an unknown name all give None.
StyleRole AppTheme::roleOf(const QWidget *w)
{
    const QString name = w ? w->property(kRoleProperty).toString() : QString();
    // Walks the enumerators by number, so DialogBody has to stay the last of them; a role added
    // after it would not be found and would come back as None.
    for (int r = 0; r <= int(StyleRole::DialogBody); ++r)
        if (name == QLatin1String(roleName(StyleRole(r))))
            return StyleRole(r);
    return StyleRole::None;
}

// The property selects both the sheet's large radius and the branch for it in pushButtonRadius.
// Call it before the button is first shown, because the sheet is matched at polish and nothing
// here asks for another.
void AppTheme::setLarge(QWidget *button)
{
    if (!button)
        return;
    button->setProperty("vorloSize", QStringLiteral("large"));
    button->setFixedHeight(kLargeButtonHeight);
}

// The nearest remembered root wins, starting with the widget itself, so a dark scene inside a
// light window answers dark for its own children. parentWidget also leads out of a dialog to the
// widget it belongs to, so a dialog takes the look of its opener.
bool AppTheme::isDarkAt(const QWidget *w)
{
    const auto &roots = themedRoots();
    if (!roots.empty())
        for (const QWidget *at = w; at; at = at->parentWidget())
            for (const ThemedRoot &r : roots)
                if (r.root == at)
                    return r.dark;
    // For a null widget, or one not yet placed under a themed root.
    return lastAppliedDark();
}

// Keeps the usual onAction colour as long as it stands out by at least 2 to 1, and otherwise takes
// the light theme's black ink. The light theme is used in both looks, so an accent gets the same
// text colour in each.
QColor AppTheme::inkOnAccent(const QColor &accent)
{
    const ThemeData &t = lightTheme();
    return contrastRatio(t.onAction, accent) >= 2.0 ? t.onAction : t.ink;
}

// The WCAG contrast ratio, the same whichever colour comes first. Black on white gives (1 + 0.05)
// / (0 + 0.05) = 21, the highest value, and two equal colours give 1. The 0.05 also keeps the
// divisor above zero for black. Alpha plays no part.
double AppTheme::contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace vorlo
