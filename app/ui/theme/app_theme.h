#pragma once
// The app's light and dark themes: typed values (colours, sizes, radii, fonts) used by painting
// code directly (AppTheme::of(this)), turned into the palette and the one style sheet that the
// root view applies to everything under it. Screens never set style sheets of their own: they
// give a widget a StyleRole (AppTheme::setRole) or paint with the typed values.
//
// Both themes: the app font "Roboto" with Noto Sans CJK SC behind it for Chinese and Noto Color
// Emoji for emoji, flat cards with corner radius 16, floating snack bars with corner radius 12
// and white text, app bars without elevation and with a centred title, a flat bottom bar,
// switches without a track outline. The families the screens name (FontRole) are bundled
// (app/assets/fonts) and registered all at once before the app's first font (installFonts).
//
// Two rules keep the style sheet from fighting the code: it never names a font family (the
// app font is the application's default font, so a re-applied sheet cannot drop it), and it
// never sets a min/max height or width (a widget's fixed size is the code's). A main form
// action is made 56 high with setLarge().

#include "app/data/models/theme_mode.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace vorlo {

// What a widget is, for the style sheet. Give it with AppTheme::setRole (before or after the
// widget is shown).
enum class StyleRole {
    None,
    Card,              // a flat card: card colour, corner radius 16
    AppBar,            // the bar at the top of a page
    AppBarTitle,       // a QLabel in an appBar: its centred title
    BottomBar,         // the tab bar; QToolButtons inside with checked = selected tab
    Divider,           // a QFrame line in the divider colour
    Dialog,            // a dialog panel: dialog colour, corner radius 28
    Secondary,         // a QLabel in the muted text colour
    ErrorText,         // a QLabel in the error colour
    ErrorBox,          // a panel on a light tint of the error colour, corner radius 12
    TextButton,        // a QPushButton drawn as text only (primary colour)
    Outlined,          // a QPushButton with an outline and no fill
    BoldOutlined,      // a QPushButton on the page colour with a 2 px outline in the text colour
    SuccessFilled,     // a QPushButton filled green with white text
    DangerOutlined,    // a QPushButton outlined in the error colour, no fill
    OnDarkTextButton,  // a QPushButton drawn as white text only, for dark veils in both themes
    MutedTextButton,   // a QPushButton drawn as text only, in the muted text colour
    DangerTextButton,  // a QPushButton drawn as text only, in the danger red
    DangerButton,      // a QPushButton filled in the danger red with white text
    InfoTextButton,    // a QPushButton drawn as blue text
    WarningButton,     // an orange QPushButton on its tint
    WarningTextButton, // a QPushButton drawn as orange text
    InfoFilled,        // a QPushButton filled in the accent blue, white bold text
    AccentButton,      // a QPushButton in bold accent blue on a light tint of it, radius 12
    IconButton,        // a flat QPushButton showing only its icon
    SnackBarAction,    // the action of a snack bar
    Chip,              // a QPushButton drawn as a small rounded tag
    AddRow,            // a QPushButton drawn as a dashed "add" row, corner radius 12
    PlainPicker,       // a QDateTimeEdit without field frame, in the text colour
    PlainField,        // a QLineEdit without frame or fill
    FilledField,       // a QLineEdit / QTextEdit on a filled tint, no border
    OnDark,            // on a black page (camera, player): a white QLabel; a QPushButton with a pale fill
    OnDarkMuted,       // a pale QLabel on a black page
    OnMedia,           // a white QLabel over pictures and video
    ConfirmDisc,       // a round green QToolButton (the camera's confirm)
    MediaDisc,         // a round QToolButton (72) on a dark veil, so it shows on any picture
    InfoText,          // a QLabel in the info (blue) colour
    SuccessText,       // a QLabel in the success (green) colour
    InfoCircle,        // a round QLabel (70) on a light blue tint
    CodeBox,           // a blue code on a light blue tint
    SuccessBadge,      // a QLabel pill in the success colour
    WarningBadge,      // a QLabel pill in the warning colour
    PositionBadge,     // a small square QLabel holding a row's number
    DragHandle,        // the grey 40x4 handle at the top of a sheet
    LightPanel,        // a panel drawn on white with black text in both themes
    DialogBody,        // a QLabel in the dialog body colour (CustomDialog's text)
};

// The typeface a text is set in; AppTheme::font(size, weight, role).
enum class FontRole {
    Text,    // "Roboto": everything not named below
    Pixel,   // "VT323": the XP line and countdowns
    Display, // "DotGothic16": the settings' pixel display name
    Mono,    // "Roboto Mono": the record dialog's time values
    Digest,  // "Outfit": the morning digest
    Letter,  // "Gelasio" (metric stand-in for the letter's serif)
    Courier, // "Liberation Mono" (metric stand-in for Courier): the quick focus count, the run screen's countdowns
};

struct ThemeData {
    bool dark = false;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, outline;
    QColor background, onBackground, scaffoldBackground, card, canvas, dialog, divider, snackBar;
    QColor appBarBackground, appBarForeground, bottomBarBackground, bottomBarSelected, bottomBarUnselected;
    QColor switchThumbSelected, switchThumbUnselected, switchTrackSelected, switchTrackUnselected;
    QColor icon;            // icons drawn in the theme's colour
    QColor mutedText;       // secondary text, placeholders
    QColor warning, info;   // orange and blue accents (attention, hint)
    QColor sheetBackground; // bottom sheets that paint themselves: white / near black
    QColor fieldFill;       // a filled text field without border
    QColor ink, onInk;      // the strongest text and fills (black / white) and what sits on them
    QColor elevated;        // raised tiles and controls: white / 0x1C1C1E
    QColor elevatedHigh;    // a step above elevated: light grey / 0x2C2C2E
    QColor shadow;          // soft drop shadows
    QColor scrim;           // the dim behind a dialog or sheet
    QColor scrollIndicator; // the overlay scroll indicator
    // States drawn over surfaces, derived from the colours above.
    QColor hover, pressed, primaryHover, primaryPressed, fieldBorder, disabledBackground, disabledText;
    // The screen kit's accents, the same in both themes, and the dialog body text.
    QColor accent = QColor(0x2196F3);        // blue: save-as-template, the empty view's button
    QColor danger = QColor(0xF44336);        // red: drop, delete, expired
    QColor success = QColor(0x4CAF50);       // green: completed, the "saved" message
    QColor neutralAction = QColor(0x9E9E9E); // grey actions
    QColor warningAccent = QColor(0xFF9800); // orange: the wheels' values, the XP streak
    QColor media = Qt::black;                // pages showing camera or video, in both themes
    QColor lightPanel = Qt::white;           // panels drawn light in both themes
    QColor onMedia = Qt::white;              // text and glyphs over media
    // Grounds of action tiles that carry white text (a row's slide actions): the grey, blue and
    // red above in the deeper shades that keep white text at 4.5:1 or more.
    QColor actionNeutral = QColor(0x757575);
    QColor actionAccent = QColor(0x1976D2);
    QColor actionDanger = QColor(0xD32F2F);
    QColor amber = QColor(0xFFC107);    // trophies and unlocked badges
    QColor heart = QColor(0xE91E63);    // the run screen's encouragement heart
    QColor focusBox = QColor(0xFFEB3B); // the camera's tap-to-focus square
    QColor island = Qt::black;          // the island pill, black in both themes
    QColor islandRingTrack = QColor(0x424242);
    QColor islandProgress = QColor(0x69F0AE); // its ring and "done" action
    QColor islandCancel = QColor(0xFF5252);
    QColor coinHead = QColor(0xD6AA52); // the decision coin's two faces
    QColor coinTail = QColor(0xB98C3A);
    QColor toastPill = QColor(0x212121);       // the achievement toast, dark in both themes
    QColor neutralMid = QColor(128, 128, 128); // a grey that reads on both grounds: a video's track
    QColor onAction = Qt::white;               // text and glyphs on those tiles and on coloured discs
    QColor shade = Qt::black;                  // shadows, veils and dims, at the opacity each gives
    QColor glassFill = Qt::white;              // the frosted panel's tint, at the opacity it gives
    QColor glassBorder;                        // its thin edge: black at 8 % / white at 15 %
    QColor imagePlaceholder;                   // an image still loading: #EEEEEE / #2C2C2E
    QColor floatingFill;                       // a round floating button: white / #2C2C2E
    QColor toggleOff;                          // an unselected round toggle: #E5E5EA / #3A3A3C
    QColor neutralFill;                        // unselected pills, the timer ring's track: #EEEEEE / #424242
    QColor onNeutralFill;                      // content on it: black / #EEEEEE
    QColor dialogBody;                         // light grey on dark, dark grey on light
    QString fontFamily = QStringLiteral("Roboto");
    int cardRadius = 16;
    int snackBarRadius = 12;
    int snackBarInset = 16;
    int dialogRadius = 28;
    int buttonRadius = 20;
    int fieldRadius = 12;
    int bodyFontSize = 14;  // pixels
    int titleFontSize = 18; // app bar titles, sheet titles
    int crossFadeMs = 200;  // a change between the light and dark look
    QColor snackBarText = Qt::white;
    QPalette palette() const;
    QString styleSheet() const;
};

class AppTheme {
public:
    static const ThemeData &lightTheme();
    static const ThemeData &darkTheme();
    static const ThemeData &of(bool dark) { return dark ? darkTheme() : lightTheme(); }
    // The theme applied above w: the one way a widget asks which look it has.
    static const ThemeData &of(const QWidget *w) { return of(isDarkAt(w)); }
    // Whether the theme applied above w is the dark one; a widget not yet placed under a themed
    // root (in its constructor) gets the theme applied last.
    static bool isDarkAt(const QWidget *w);
    // The root shell's decision: the user's mode, with "system" following the desktop.
    static bool isDark(ThemeMode mode, bool systemDark)
    {
        return mode == ThemeMode::System ? systemDark : mode == ThemeMode::Dark;
    }
    // Whether the desktop's own palette is a dark one.
    static bool systemIsDark();

    // Registers the bundled fonts and makes the app font the application's default. Call it
    // before the first widget of the app is made (the entry function and the test fixtures do);
    // later calls do nothing. Without it a role's family is registered when first asked for
    // (font, fontFamilies).
    static void installFonts();
    // Palette and style sheet on root and everything under it; the snack bars of a message
    // host under root take the theme's snack bar colour. Applied at start and again on each
    // light/dark change; fonts and fixed sizes survive it.
    static void apply(QWidget *root, bool dark);

    // Gives w the style role (re-polishing it when it changed after it was polished).
    static void setRole(QWidget *w, StyleRole role);
    static StyleRole roleOf(const QWidget *w);
    // The role's name in the style sheet.
    static const char *roleName(StyleRole role);
    // A form's main action: 56 high, corner radius 16.
    static void setLarge(QWidget *button);
    // The corner radius the style sheet gives a push button by its role and size. A button
    // lower or narrower than twice it is drawn with half its height (or width) instead, so it
    // stays a pill: the theme keeps that up as buttons are laid out.
    static int pushButtonRadius(const QWidget *button);
    static constexpr int kLargeButtonHeight = 56;

    // Marks w (and what is inside it) as placed over the safe-area insets on purpose: the
    // island in the status bar, a backdrop that runs to the edges. The gallery checks that no
    // other text or control is there.
    static constexpr const char *kUnderInsetsProperty = "vorloUnderInsets";
    static void allowUnderInsets(QWidget *w) { w->setProperty(kUnderInsetsProperty, true); }

    // Fills rect as a bottom sheet that paints itself: top corners of radius, square bottom.
    static void paintSheetBackground(QPainter &p, const QRectF &rect, const QColor &color, int radius);

    // The theme's font in a role's family at a pixel size, with the app's fallbacks behind it.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, FontRole role = FontRole::Text);
    // c at opacity a (0..1), or at alpha a255 (0..255) where a look was matched to the byte.
    static QColor fade(QColor c, double a)
    {
        c.setAlphaF(float(a));
        return c;
    }
    static QColor fade255(QColor c, int a255)
    {
        c.setAlpha(a255);
        return c;
    }
    // WCAG contrast ratio of two opaque colours (1 to 21); text wants 4.5 or more.
    static double contrastRatio(const QColor &a, const QColor &b);
    // The ink of a glyph or label the screens draw white on a coloured dot or slice: white,
    // unless white cannot be read on that colour (a pale accent of the dark theme), then black.
    static QColor inkOnAccent(const QColor &accent);

    // The families of a role, its own first; Chinese then emoji after it.
    static QStringList fontFamilies(FontRole role = FontRole::Text);
    // Every role's own family (what a visible text may resolve to).
    static QStringList roleFamilies();
};

} // namespace vorlo
