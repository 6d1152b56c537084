#pragma once
// The app's light and dark themes: colours by role, turned into a palette and a style sheet
// that the root view applies to everything under it.

#include "app/data/models/theme_mode.h"

#include <QColor>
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
    QString fontFamily = QStringLiteral("Roboto");
    int cardRadius = 16;
    int snackBarRadius = 12;
    QPalette palette() const;
    QString styleSheet() const;
};

class AppTheme {
public:
    static const ThemeData &lightTheme();
    static const ThemeData &darkTheme();
    // System follows the desktop palette's lightness.
    static bool isDark(ThemeMode mode);
    static void apply(QWidget *root, bool dark);
};

} // namespace vorlo
