#pragma once
// The root composition: fills the host window with the root message host, which wraps the
// root navigator; the navigator's overlay carries the top toasts and the island imitation.
// It draws nothing of its own, so the app's theme (palette, style sheet) applies unchanged.

#include "platform/kit/message_host.h"
#include "platform/kit/navigator.h"

#include <QPointer>
#include <QWidget>

namespace vorlo::platform {

class AppShell : public QWidget {
    Q_OBJECT
public:
    // Fills window (when given) from now on.
    explicit AppShell(QWidget *window = nullptr);

    Navigator *navigator() const { return navigator_; }
    MessageHost *messageHost() const { return messageHost_; }
    OverlayLayer *overlay() const { return navigator_->overlay(); }

    // Points the app-wide keys at this shell's navigator and message host.
    void registerKeys(NavigatorKey &navKey = navigatorKey, MessengerKey &messengerKey = rootScaffoldMessengerKey);

    // The island imitation: one overlay entry above every route and toast; replaces (and
    // deletes) the previous one; null removes it.
    void setIslandWidget(QWidget *island);
    QWidget *islandWidget() const { return island_; }

private:
    MessageHost *messageHost_;
    Navigator *navigator_;
    QPointer<QWidget> island_;
};

} // namespace vorlo::platform
