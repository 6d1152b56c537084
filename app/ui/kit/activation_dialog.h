#pragma once
// ActivationDialog: shows a voice device that is not activated yet its activation code (the
// hold-to-talk button's dialog and the venting screen's). From top to bottom: a key in a light
// blue circle of 70, the title, an optional line under it, the code in bold with letter
// spacing 4 in its tinted box (selectable, so it can be copied), the message, and the actions:
// one is centred, several stand in a row. Each opener gives its own texts and sizes; a chosen
// action closes the dialog and then runs.
//
//   auto *d = new ActivationDialog(container, {.title = ..., .code = code, .message = text,
//                                              .actions = {{QStringLiteral("知道了"), StyleRole::InfoTextButton}}});
//   ActivationDialog::show(nav, d, QStringLiteral("ActivationDialog"));

#include "app/ui/theme/app_theme.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

#include <QColor>
#include <QList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace vorlo {

class ActivationDialog : public platform::Screen {
    Q_OBJECT
public:
    struct Action {
        QString text;
        StyleRole role = StyleRole::None;
        std::function<void()> onChosen; // after the dialog is closed; may be empty
    };
    struct Content {
        QString title;
        QString line; // under the title; empty: none
        QString code;
        QString message;
        int codePixelSize = 28;
        int messagePixelSize = 12;
        // The key drawn as our icon in this colour; without one, the key emoji.
        std::optional<QColor> keyColor;
        QList<Action> actions;
    };

    ActivationDialog(platform::ProviderContainer &container, Content content, QWidget *parent = nullptr);

    // Shows it on nav: corners of 24, the theme's dialog ground (the route's own default is
    // the palette's, which the style sheet leaves unthemed), closed by a tap beside it unless
    // told otherwise.
    static QFuture<std::any> show(platform::Navigator *nav, ActivationDialog *dialog, const QString &routeName,
                                  bool closesOnTapOutside = true);

    QLabel *codeLabel() const { return code_; }
    QLabel *messageLabel() const { return message_; }
    QList<QPushButton *> actionButtons() const { return buttons_; }

private:
    QLabel *code_;
    QLabel *message_;
    QList<QPushButton *> buttons_;
};

} // namespace vorlo
