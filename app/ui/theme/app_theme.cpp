#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>

namespace vorlo {

namespace {
QColor alpha(QColor c, double a)
{
    c.setAlphaF(a);
    return c;
}

ThemeData makeLight()
{
    ThemeData t;
    t.dark = false;
    t.primary = Qt::black;
    t.onPrimary = Qt::white;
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
    t.canvas = QColor(0xFAFAFA);
    t.dialog = Qt::white;
    t.divider = alpha(Qt::black, 0.12);
    t.snackBar = alpha(Qt::black, 0.87);
    t.appBarBackground = Qt::white;
    t.appBarForeground = Qt::black;
    t.bottomBarBackground = Qt::white;
    t.bottomBarSelected = Qt::black;
    t.bottomBarUnselected = QColor(0x9E9E9E);
    t.switchThumbSelected = Qt::white;
    t.switchThumbUnselected = Qt::black;
    t.switchTrackSelected = Qt::black;
    t.switchTrackUnselected = QColor(0xE0E0E0);
    return t;
}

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
    return t;
}
} // namespace

QPalette ThemeData::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, onBackground);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, primary);
    p.setColor(QPalette::ButtonText, onPrimary);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::ToolTipBase, snackBar);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, bottomBarUnselected);
    return p;
}

QString ThemeData::styleSheet() const
{
    return QStringLiteral("#AtomicApp, #PlaceholderPage { background: %1; } QLabel { color: %2; }")
        .arg(scaffoldBackground.name(QColor::HexArgb), onBackground.name(QColor::HexArgb));
}

const ThemeData &AppTheme::lightTheme()
{
    static const ThemeData t = makeLight();
    return t;
}

const ThemeData &AppTheme::darkTheme()
{
    static const ThemeData t = makeDark();
    return t;
}

bool AppTheme::isDark(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    case ThemeMode::system:
        break;
    }
    return QApplication::style() && QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void AppTheme::apply(QWidget *root, bool dark)
{
    const ThemeData &t = dark ? darkTheme() : lightTheme();
    root->setPalette(t.palette());
    root->setAutoFillBackground(true);
    root->setStyleSheet(t.styleSheet());
}

} // namespace vorlo
