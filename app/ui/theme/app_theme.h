#pragma once
// The app's light and dark themes: typed values by role (colours, sizes, radii, fonts), used by
// painting code directly (AppTheme::of(AppTheme::isDarkAt(this))) and turned into the palette
// and the one style sheet that the root view applies to everything under it. Screens never
// set style sheets of their own: they pick a role with "vorloRole" or paint with the values.
//
// Both themes: font family "Roboto" (resolved to an installed sans family, with the CJK and
// emoji families behind it), flat cards with corner radius 16, floating snack bars with corner
// radius 12 and white text, app bars without elevation and with a centred title, a flat
// bottom bar, switches without a track outline.
//
// The style sheet covers Qt's common controls (buttons, fields, check boxes, sliders, lists,
// scroll bars, menus, tool tips). Screens pick the app's own roles with the dynamic property
// "vorloRole" (set it before the widget is shown, or re-polish):
//   card         a flat card: card colour, corner radius 16
//   appBar       the bar at the top of a page; a QLabel inside with vorloRole "appBarTitle"
//                is its centred title
//   bottomBar    the tab bar; QToolButtons inside with checked = selected tab
//   divider      a QFrame line in the divider colour
//   dialog       a dialog panel: dialog colour, corner radius 28
//   secondary    a QLabel in the muted text colour
//   errorText    a QLabel in the error colour
//   errorBox     a panel on a light tint of the error colour, corner radius 12
//   textButton   a QPushButton drawn as text only (primary colour)
//   outlined     a QPushButton with an outline and no fill
//   dangerOutlined  a QPushButton outlined in the error colour, no fill
//   onDarkTextButton  a QPushButton drawn as white text only, for dark veils in both themes
//   mutedTextButton  a QPushButton drawn as text only, in the muted text colour
//   plainPicker  a QDateTimeEdit without field frame, in the text colour
//   onDark       a QLabel on a black page (camera, player): white; a QPushButton there: pale
//                fill, white text
//   onDarkMuted  a QLabel on a black page, pale
//   confirmDisc  a round green QToolButton (the camera's confirm)
//   plainField   a QLineEdit without frame or fill
//   infoText     a QLabel in the info (blue) colour; successText the same in green
//   infoCircle   a round QLabel (70) on a light blue tint; codeBox a blue code on that tint
//   infoTextButton  a QPushButton drawn as blue text; warningButton an orange one on its tint
//   successBadge / warningBadge  a QLabel pill in the success (green) / warning (orange) colour
//   positionBadge  a small square QLabel holding a row's number
//   chip         a QPushButton drawn as a small rounded tag
//   addRow       a QPushButton drawn as a dashed "add" row, corner radius 12
//   dragHandle   the grey 40x4 handle at the top of a sheet
//   lightPanel   a panel drawn on white with black text in both themes (its labels and text
//                buttons follow; "secondary" labels inside are grey)
// setRole() changes a widget's role after it was shown (it re-polishes the widget).
// A QPushButton with the property "vorloSize" = "large" is 56 high (a form's main action).
//   dialogBody   a QLabel in the dialog body colour (CustomDialog's text)
//   dangerTextButton  a QPushButton drawn as text only, in the danger red
//   accentButton a QPushButton in bold accent blue on a light tint of it, corner radius 12
//   onMedia      a QLabel in white, over pictures and video
//   iconButton   a flat QPushButton showing only its icon
// ThemeSwitch (theme_switch.h) is the on/off switch drawn with the switch colours.

#include "app/data/models/theme_mode.h"

#include <QColor>
#include <QPainter>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace vorlo {

struct ThemeData {
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, outline;
    QColor background, onBackground, scaffoldBackground, card, canvas, dialog, divider, snackBar;
    QColor appBarBackground, appBarForeground, bottomBarBackground, bottomBarSelected, bottomBarUnselected;
    QColor switchThumbSelected, switchThumbUnselected, switchTrackSelected, switchTrackUnselected;
    QColor icon;          // icons drawn in the theme's colour
    QColor mutedText;     // secondary text, placeholders
    QColor warning, info; // orange and blue accents (attention, hint)
    QColor sheetBackground;        // bottom sheets that paint themselves: white / near black
    // States drawn over surfaces, derived from the colours above.
    QColor hover, pressed, primaryHover, primaryPressed, fieldBorder, disabledBackground, disabledText;
    // The screen kit's accents, the same in both themes, and the dialog body text.
    QColor accent = QColor(0x2196F3);  // blue: save-as-template, the empty view's button
    QColor danger = QColor(0xF44336);  // red: drop, delete, expired
    QColor success = QColor(0x4CAF50); // green: completed, the "saved" message
    QColor neutralAction = QColor(0x9E9E9E); // grey actions
    QColor dialogBody;                 // light grey on dark, dark grey on light
    QString fontFamily = QStringLiteral("Roboto");
    int cardRadius = 16;
    int snackBarRadius = 12;
    int snackBarInset = 16;
    int dialogRadius = 28;
    int buttonRadius = 20;
    int fieldRadius = 12;
    int bodyFontSize = 14;   // pixels
    int titleFontSize = 18;  // app bar titles, sheet titles
    int crossFadeMs = 200;   // a change between the light and dark look
    QColor snackBarText = Qt::white;
    QPalette palette() const;
    QString styleSheet() const;
};

class AppTheme {
public:
    static const ThemeData &lightTheme();
    static const ThemeData &darkTheme();
    static const ThemeData &of(bool dark) { return dark ? darkTheme() : lightTheme(); }
    // System follows the desktop palette's lightness.
    static bool isDark(ThemeMode mode);
    static bool isDark(ThemeMode mode, bool systemDark) { return mode == ThemeMode::system ? systemDark : mode == ThemeMode::dark; }
    // Whether the desktop's own palette is a dark one.
    static bool systemIsDark();
    // Palette, font and style sheet on root and everything under it; the snack bars of a
    // message host under root take the theme's snack bar colour.
    static void apply(QWidget *root, bool dark);
    // Fills rect as a bottom sheet that paints itself: top corners of radius, square bottom.
    static void paintSheetBackground(QPainter &p, const QRectF &rect, const QColor &color, int radius);
    // Gives w the style role and re-polishes it when the role changed.
    static void setRole(QWidget *w, const QString &role);
    // Whether the theme applied above w is the dark one (read from its palette).
    static bool isDarkAt(const QWidget *w);

    // The theme's font at a pixel size: "Roboto", falling back to the installed families.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);
    // The families that stand in for "Roboto" (installed once per process).
    static QStringList fontFamilies();
};

} // namespace vorlo
