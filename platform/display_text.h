#pragma once
// Text as a screen shows it. A stored or generated text may be far longer than any screen
// (a title of megabytes): laying it out would cost time and memory for what never shows, so
// labels, elision and accessible names get its first kDisplayChars characters. That is more
// than a phone shows in any one label, so what is seen does not change.

#include <QString>

namespace vorlo::platform {

inline constexpr qsizetype kDisplayChars = 2000;

inline QString displayText(const QString &text, qsizetype maxChars = kDisplayChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype n = maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n; // never half a character
    return text.left(n);
}

} // namespace vorlo::platform
