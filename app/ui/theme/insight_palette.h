#pragma once
// The accents of the analysis tab, its record views and the daily review, as typed values
// beside the theme's own (app_theme.h): the colours of the record kinds, the sparkle of the
// summary button, the search highlight and the two chart palettes.

#include "app/ui/theme/app_theme.h"

#include <QColor>

#include <array>

namespace vorlo {

struct InsightPalette {
    QColor decision;    // indigo
    QColor venting;     // teal
    QColor quickFocus;  // orange
    QColor sparkle;     // purple
    QColor calm;        // blue (the completion rate)
    QColor streak;      // orange (a streak of at least one day)
    QColor highlight;   // yellow ground of a search match, with its opacity
    QColor others;      // grey slice of the chart
    QColor overrun;     // orange: longer than planned
    QColor underrun;    // green: shorter than planned
    QColor pending;     // orange pill of an open task
    QColor recordCard;  // the record dialog's card
    QColor sheet;       // list sheet ground
    QColor fieldGround; // the search field (grey 100 / grey 900)
    std::array<QColor, 6> chart;

    static const InsightPalette &of(bool dark)
    {
        static const InsightPalette light{QColor(0x6366F1),
                                          QColor(0x009688),
                                          QColor(0xFF9800),
                                          QColor(0x9C27B0),
                                          QColor(0x2196F3),
                                          QColor(0xFF9800),
                                          QColor(255, 235, 59, 128),
                                          QColor(0x757575),
                                          QColor(0xFF9800),
                                          QColor(0x4CAF50),
                                          QColor(0xFF9800),
                                          QColor(Qt::white),
                                          QColor(Qt::white),
                                          QColor(0xF5F5F5),
                                          // deep enough to carry the white share labels
                                          {QColor(0x2563EB), QColor(0x047857), QColor(0xB45309), QColor(0xDC2626),
                                           QColor(0x7C3AED), QColor(0xDB2777)}};
        static const InsightPalette darkPalette{QColor(0x818CF8),
                                                QColor(0xA7FFEB),
                                                QColor(0xFFB74D),
                                                QColor(0xCE93D8),
                                                QColor(0x64B5F6),
                                                QColor(0xFF9800),
                                                QColor(255, 235, 59, 77),
                                                QColor(0x757575),
                                                QColor(0xFF9800),
                                                QColor(0x4CAF50),
                                                QColor(0xFF9800),
                                                QColor(0x1E1E1E),
                                                QColor(0x121212),
                                                QColor(0x212121),
                                                {QColor(0x93C5FD), QColor(0x6EE7B7), QColor(0xFCD34D), QColor(0xFCA5A5),
                                                 QColor(0xC4B5FD), QColor(0xF9A8D4)}};
        return dark ? darkPalette : light;
    }
};

} // namespace vorlo
