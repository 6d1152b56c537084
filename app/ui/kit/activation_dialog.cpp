/*
 * Lays out the activation code dialog as one column from the texts, sizes and actions its opener
 * supplies, then shows it as a named route on a navigator. The constructor builds everything once
 * from the content; the code and message labels and the buttons are kept as members so that
 * callers can reach them afterwards. Pressing an action closes the route first and then runs the
 * opener's callback.
 */
#include "app/ui/kit/activation_dialog.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorlo {

ActivationDialog::ActivationDialog(platform::ProviderContainer &container, Content content, QWidget *parent)
    : Screen(container, content.title, parent)
{
    setObjectName(QStringLiteral("ActivationDialog"));
    // Two or more actions share a row; a single one goes straight into the column, and with none
    // no button is made.
    const bool row = content.actions.size() > 1;
    auto *v = new QVBoxLayout(this);
    // A row of actions sits a little lower and further from the edge than a single one.
    v->setContentsMargins(24, 24, 24, row ? 20 : 16);
    v->setSpacing(12);
    auto *key = new QLabel(this);
    key->setFixedSize(70, 70);
    key->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(key, StyleRole::InfoCircle);
    if (content.keyColor)
        key->setPixmap(AppIcons::pixmap(AppIcon::Key, *content.keyColor, 32));
    else
        key->setText(QStringLiteral("🔑"));
    // Gives the picture or emoji the dialog's title as its name, so a screen reader does not read
    // out the emoji.
    key->setAccessibleName(content.title);
    v->addWidget(key, 0, Qt::AlignHCenter);
    auto *title = new QLabel(content.title, this);
    title->setObjectName(QStringLiteral("activationTitle"));
    title->setFont(AppTheme::font(20, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    if (!content.line.isEmpty()) {
        auto *line = new QLabel(content.line, this);
        line->setFont(AppTheme::font(14));
        AppTheme::setRole(line, StyleRole::Secondary);
        line->setAlignment(Qt::AlignCenter);
        v->addWidget(line);
    }
    code_ = new QLabel(content.code, this);
    code_->setObjectName(QStringLiteral("activationCode"));
    QFont cf = AppTheme::font(content.codePixelSize, QFont::Bold);
    cf.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    code_->setFont(cf);
    code_->setAlignment(Qt::AlignCenter);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Puts the Chinese for "activation code" before the code, so the digits or letters are not
    // read without context.
    code_->setAccessibleName(QStringLiteral("激活码 ") + content.code);
    AppTheme::setRole(code_, StyleRole::CodeBox);
    v->addWidget(code_);
    message_ = new QLabel(content.message, this);
    message_->setObjectName(QStringLiteral("activationMessage"));
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setFont(AppTheme::font(content.messagePixelSize));
    AppTheme::setRole(message_, StyleRole::Secondary);
    v->addWidget(message_);
    // Stays null for a single action, which is how the loop below tells the two layouts apart.
    QHBoxLayout *actions = nullptr;
    if (row) {
        v->addSpacing(4);
        actions = new QHBoxLayout;
        actions->setSpacing(8);
        v->addLayout(actions);
    }
    for (const Action &a : content.actions) {
        auto *b = new QPushButton(a.text, this);
        AppTheme::setRole(b, a.role);
        b->setCursor(Qt::PointingHandCursor);
        if (actions)
            actions->addWidget(b);
        else
            v->addWidget(b, 0, Qt::AlignHCenter);
        buttons_.append(b);
        // The callback is copied into the handler because the action belongs to the constructor's
        // parameter, which is gone by the time of a click. Closing comes first so that the
        // callback can open something else without this dialog in the way; an empty callback just
        // closes.
        connect(b, &QPushButton::clicked, this, [this, chosen = a.onChosen] {
            closeRoute();
            if (chosen)
                chosen();
        });
    }
    ScrollView::wrapContent(this); // a short window scrolls the dialog rather than squeezing it
    refreshNow();
}

// The navigator must not be null here. The background is taken from the theme at the navigator,
// where the dialog is about to appear. The returned future is the navigator's own for this route.
QFuture<std::any> ActivationDialog::show(platform::Navigator *nav, ActivationDialog *dialog, const QString &routeName,
                                         bool closesOnTapOutside)
{
    platform::DialogOptions o;
    o.name = routeName;
    o.barrierDismissible = closesOnTapOutside;
    o.cornerRadius = 24;
    o.background = AppTheme::of(nav).dialog;
    return nav->showDialog(dialog, o);
}

} // namespace vorlo
