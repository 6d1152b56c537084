#pragma once
// The accents of the venting page and its visuals, as typed values beside the theme's own
// (app_theme.h): the same in both themes, except the light page's ground and text.

#include <QColor>

namespace vorlo {

struct VentingPalette {
    QColor blue = QColor(0x4A90E2);      // the listening side: mic, send, hints, glows
    QColor purple = QColor(0x9B51E0);    // the second colour of the orb and the glows
    QColor rose = QColor(0xFB7185);      // cancelling, hanging up
    QColor text = QColor(0x1E293B);      // strong text on the light page
    QColor mutedText = QColor(0x64748B); // secondary text on the light page
    QColor lightPage = QColor(0xFBFBFF); // the light page's ground

    static const VentingPalette &get()
    {
        static const VentingPalette palette;
        return palette;
    }
};

// The letter that answers a venting: its page, paper, ink and stamp in each theme.
struct VentingLetterPalette {
    QColor screen, gradientFrom, gradientTo, paper, ink, stamp, footer, exitHint;

    static const VentingLetterPalette &of(bool dark)
    {
        static const VentingLetterPalette light{QColor(0xF0F2F5),     QColor(0xF0F2F5),   QColor(0xE2E8F0),
                                                QColor(0xFDFBF7),     QColor(0x2D3748),   QColor(0xE53E3E),
                                                QColor(0, 0, 0, 115), QColor(0, 0, 0, 66)};
        static const VentingLetterPalette darkPalette{
            QColor(Qt::black), QColor(Qt::black), QColor(0x1C1C1E),           QColor(0x1C1C1E),
            QColor(0xE2E8F0),  QColor(0xFC8181),  QColor(255, 255, 255, 138), QColor(255, 255, 255, 61)};
        return dark ? darkPalette : light;
    }
};

} // namespace vorlo
