/*
 * Merges two sources, the platform's QInputMethod and a simulated height, into one answer and one
 * changed() signal. While simulated_ holds a value it wins and the platform's own signals are held
 * back; once it is empty, queries read QInputMethod afresh, with no copy kept here.
 */
#include "platform/kit/on_screen_keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QRectF>

namespace vorlo::platform {

OnScreenKeyboard &OnScreenKeyboard::instance()
{
    static auto *keyboard = new OnScreenKeyboard; // lives as long as the application object
    return *keyboard;
}

OnScreenKeyboard::OnScreenKeyboard() : QObject(QCoreApplication::instance())
{
    if (QInputMethod *im = QGuiApplication::inputMethod()) {
        connect(im, &QInputMethod::visibleChanged, this, [this] {
            if (!simulated_)
                emit changed();
        });
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] {
            if (!simulated_)
                emit changed();
        });
    }
}

bool OnScreenKeyboard::isVisible() const
{
    if (simulated_)
        return true;
    const QInputMethod *im = QGuiApplication::inputMethod();
    return im && im->isVisible();
}

int OnScreenKeyboard::height() const
{
    if (simulated_)
        return *simulated_;
    const QInputMethod *im = QGuiApplication::inputMethod();
    // The rectangle counts only while the panel is up; a height of 300.7 is cut to 300.
    return im && im->isVisible() ? int(im->keyboardRectangle().height()) : 0;
}

void OnScreenKeyboard::simulate(std::optional<int> height)
{
    if (height == simulated_)
        return;
    simulated_ = height;
    emit changed();
}

} // namespace vorlo::platform
