#pragma once
// CustomDialog: the app's dialog panel, over a blurred backdrop: a title, a text and action
// buttons. It holds no data and calls no service; its look follows the theme it is shown in.
//
//     auto *ok = CustomDialog::actionButton(tr("OK"));
//     auto *dialog = new CustomDialog(title, text, {cancel, ok});
//     connect(ok, &QPushButton::clicked, dialog, [dialog] { dialog->close(true); });
//     CustomDialog::show(navigator, dialog, /*barrierDismissible=*/false);
//
// Layout: at most 340 wide and 24 from the screen's edges; a panel with corner radius 28 and
// a soft shadow, 24 inner margin at the sides and 32 at top and bottom; the title (20 bold),
// 12, the text (15, line height 1.4), 24, the actions. One or two actions stand side by
// side in equal shares 12 apart; three or more stand stacked at full width, 12 apart. The
// content scrolls inside the panel when it does not fit, above the actions, which stay in sight.

#include "platform/kit/navigator.h"

#include <QFuture>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include <any>

class QLabel;
class QScrollArea;

namespace vorlo {

class CustomDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 340;
    static constexpr int kInset = 24;
    static constexpr double kBackdropBlur = 5.0;

    CustomDialog(const QString &title, const QString &content, const QList<QWidget *> &actions,
                 QWidget *parent = nullptr);
    // A dialog whose content is a view of its own (placed where the text goes).
    CustomDialog(const QString &title, QWidget *body, const QList<QWidget *> &actions, QWidget *parent = nullptr);

    // The route options of the kit's dialogs: full window, over the blurred backdrop. A screen
    // that holds a CustomDialog is shown with these, as show() shows a bare one.
    static platform::DialogOptions options(const QString &name, bool barrierDismissible);
    // Whether a tap beside the panel closes the dialog (show() sets it).
    void setBarrierDismissible(bool dismissible) { dismissible_ = dismissible; }

    // Shows it full-window on nav over the blurred backdrop; a tap beside the panel (or
    // Escape) closes it with no result only when barrierDismissible.
    static QFuture<std::any> show(platform::Navigator *nav, CustomDialog *dialog, bool barrierDismissible = true);

    enum class ActionStyle { Filled, Text, Muted, Danger, DangerFilled };
    // A button in the look of the dialog's actions.
    static QPushButton *actionButton(const QString &text, ActionStyle style = ActionStyle::Filled);

    // Closes the dialog's route with result.
    void close(std::any result = {});

    QWidget *panel() const { return panel_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *contentLabel() const { return content_; }
    QScrollArea *scrollArea() const { return scroll_; }
    const QList<QWidget *> &actions() const { return actions_; }
    bool actionsStacked() const { return actions_.size() >= 3; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // remeasure: the layouts are invalidated first (showing, restyled, resized). A layout
    // request of the content has them invalidated already; invalidating them again would post
    // another request, and the dialog was placed again and again, painting all under it.
    void placePanel(bool remeasure = true);
    void applyTheme();

    QWidget *panel_;
    QScrollArea *scroll_;
    QWidget *column_;
    QWidget *actionsBar_;
    QLabel *title_;
    QLabel *content_;
    QList<QWidget *> actions_;
    bool dismissible_ = true;
    bool pressedOutside_ = false;
    bool dark_ = false;
    QImage shadow_;
    QSize shadowFor_;
};

} // namespace vorlo
