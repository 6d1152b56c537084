#pragma once
// The phone's on-screen keyboard as screens see it: whether it is up and how tall it is. It
// follows the platform's input panel (a desktop has none); a keyboard of a given height can
// stand in for it, so that the keyboard's layouts can be seen and tested on a desktop.

#include <QObject>

#include <optional>

namespace vorlo::platform {

class OnScreenKeyboard : public QObject {
    Q_OBJECT
public:
    static OnScreenKeyboard &instance();

    bool isVisible() const;
    int height() const;
    // A keyboard of this height stands in for the platform's; nullopt gives the platform's back.
    void simulate(std::optional<int> height);

signals:
    void changed();

private:
    OnScreenKeyboard();
    std::optional<int> simulated_;
};

} // namespace vorlo::platform
