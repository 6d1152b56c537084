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

} // namespace vorlo
