/*
 * Lists the saved routines as swipeable rows in a bottom sheet and handles picking and deleting
 * them. The rows are rebuilt from the watched routine list and language on each refresh, so a row
 * pointer is good just until the next one, and later steps look rows up by routine id. A row turns
 * raw mouse events into a tap or a dismiss request and leaves the decision to the sheet. A dismiss
 * request opens a dialog, whose answer either slides the row back or collapses it and deletes the
 * routine.
 */
#include "app/ui/screens/create/routine_selector_sheet.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/routine_list_provider.h"
#include "app/ui/kit/custom_dialog.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/navigator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace vorlo {

namespace {

// Share of the row's width a drag must cover to ask for deletion: 120 px on a row 300 wide.
constexpr double kDismissThreshold = 0.4;
constexpr int kCollapseMs = 300;
constexpr int kRadius = 24;

QColor ink(bool dark) { return AppTheme::of(dark).ink; }

// A painted icon of the theme's ink (or a given colour).
class Glyph : public QWidget {
public:
    // A boxed glyph adds 10 px on each side for its tinted square, so an icon of 20 takes 40 by
    // 40. An invalid colour, the default, means the theme's ink, looked up at paint time so that
    // it suits the current theme.
    Glyph(AppIcon icon, int size, QWidget *parent, QColor color = {}, bool boxed = false)
        : QWidget(parent), icon_(icon), color_(color), boxed_(boxed), size_(size)
    {
        setFixedSize(boxed ? size + 20 : size, boxed ? size + 20 : size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        QColor c = color_.isValid() ? color_ : ink(dark);
        if (boxed_) {
            QColor bg = ink(dark);
            bg.setAlphaF(0.06f);
            p.setPen(Qt::NoPen);
            p.setBrush(bg);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
            AppIcons::paint(p, icon_, QRectF(10, 10, size_, size_), c);
            return;
        }
        AppIcons::paint(p, icon_, QRectF(rect()), c);
    }

private:
    AppIcon icon_;
    QColor color_;
    bool boxed_;
    int size_;
};

// One routine's face: the bolt in a rounded square, title, minutes and steps, chevron.
QWidget *routineFace(const Routine &r, const QString &language)
{
    // Made without a parent; the DismissibleRow it is handed to adopts it and so owns it.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("routineRow"));
    w->setAttribute(Qt::WA_StyledBackground);
    AppTheme::setRole(w, StyleRole::Card);
    w->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new Glyph(AppIcon::Bolt, 20, w, {}, true));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *title = new QLabel(platform::displayText(r.title()), w);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    title->setWordWrap(true);
    auto *sub = new QLabel(RoutineSelectorSheet::subtitle(r, language), w);
    sub->setFont(AppTheme::font(13));
    AppTheme::setRole(sub, StyleRole::Secondary);
    text->addWidget(title);
    text->addWidget(sub);
    row->addLayout(text, 1);
    row->addWidget(new Glyph(AppIcon::ChevronRight, 18, w, AppTheme::lightTheme().neutralAction));
    platform::setAccessible(w, platform::displayText(r.title()), QAccessible::ListItem, sub->text());
    return w;
}

} // namespace

// ---- dismissible row ---------------------------------------------------------------------

namespace detail {

// Takes over the content and watches it together with the children it has by now, so the face must
// be built completely before it is passed in. No layout manages the content: resizeEvent and
// setOffset place it, which lets it slide out of the row's bounds.
DismissibleRow::DismissibleRow(QString key, QWidget *content, QWidget *parent)
    : QWidget(parent), key_(std::move(key)), content_(content)
{
    content_->setParent(this);
    content_->installEventFilter(this);
    for (QWidget *c : content_->findChildren<QWidget *>())
        c->installEventFilter(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int DismissibleRow::heightForWidth(int w) const
{
    // -1 means no collapse is running; from 0 up the shrinking height overrules the content's own,
    // so that the layout closes the gap as the row shrinks.
    if (collapseHeight_ >= 0)
        return collapseHeight_;
    return content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
}

QSize DismissibleRow::sizeHint() const
{
    QSize s = content_->sizeHint();
    if (content_->hasHeightForWidth() && width() > 0)
        s.setHeight(content_->heightForWidth(width()));
    if (collapseHeight_ >= 0)
        s.setHeight(collapseHeight_);
    return s;
}

// Keeps the current offset, so a resize in the middle of a drag does not make the content jump
// back.
void DismissibleRow::resizeEvent(QResizeEvent *) { content_->setGeometry(offset_, 0, width(), height()); }

void DismissibleRow::setOffset(int px)
{
    // With a width of 300, a drag of -350 stops at -300 and one of 40 stays at 0.
    offset_ = std::clamp(px, -width(), 0); // towards the leading edge only
    content_->move(offset_, 0);
    update();
}

void DismissibleRow::slideBack() { setOffset(0); }

// Sets collapsing_ first, which makes eventFilter ignore further presses, and pushes the content
// out of sight before the height shrinks. Without animations done runs before this call returns;
// otherwise it runs from the animation's finished signal, which does not come if the row is
// destroyed first. A caller that must have done run has to cover that case itself, as askDelete
// does.
void DismissibleRow::collapse(std::function<void()> done)
{
    collapsing_ = true;
    setOffset(-width());
    const int from = height();
    if (!platform::Navigator::animationsEnabled()) {
        collapseHeight_ = 0;
        setFixedHeight(0);
        if (done)
            done();
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(kCollapseMs);
    anim->setStartValue(from);
    anim->setEndValue(0);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        collapseHeight_ = v.toInt();
        setFixedHeight(collapseHeight_);
    });
    connect(anim, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done)
            done();
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void DismissibleRow::paintEvent(QPaintEvent *)
{
    if (offset_ == 0)
        return;
    // The red ground with the white delete icon at its right end follows the row.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, AppTheme::of(AppTheme::isDarkAt(this)).danger);
    // The icon lies between 44 and 20 px from the right edge, so it is fully uncovered once the
    // row has moved 44 px.
    AppIcons::paint(p, AppIcon::Delete, QRectF(width() - 44, (height() - 24) / 2.0, 24, 24),
                    AppTheme::of(this).onAction);
}

// Sees the mouse events of the content and its children before they do, and consumes a left press
// with the moves and release that follow, so the gesture is handled here alone. A press ends as a
// tap, a slide back or a dismiss request. After a dismiss request the row keeps its offset until
// the owner calls slideBack or collapse.
bool DismissibleRow::eventFilter(QObject *, QEvent *event)
{
    if (collapsing_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        pressed_ = true;
        dragging_ = false;
        // Global coordinates, because the content moves under the pointer during a drag and local
        // positions would shift with it.
        pressAt_ = e->globalPosition().toPoint();
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_)
            return false;
        auto *e = static_cast<QMouseEvent *>(event);
        const QPoint d = e->globalPosition().toPoint() - pressAt_;
        // A drag starts past 8 px sideways and if it goes further across than down: (-12, 5)
        // starts one, (-12, 15) does not. Moving right counts as well; the offset then stays 0 and
        // the release slides back instead of tapping.
        if (!dragging_ && std::abs(d.x()) > 8 && std::abs(d.x()) > std::abs(d.y()))
            dragging_ = true;
        if (dragging_)
            setOffset(d.x());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed_)
            return false;
        pressed_ = false;
        if (!dragging_) {
            if (onTap)
                onTap();
            return true;
        }
        dragging_ = false;
        if (-offset_ >= width() * kDismissThreshold && onDismissRequested)
            onDismissRequested();
        else
            slideBack();
        return true;
    }
    default:
        return false;
    }
}

} // namespace detail

// ---- sheet -------------------------------------------------------------------------------

QString RoutineSelectorSheet::subtitle(const Routine &routine, const QString &language)
{
    // The cast drops a started minute: 25 min 50 s reads as 25.
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(routine.totalDuration()).count();
    return QString::number(minutes) + QLatin1Char(' ') + AppStrings::get(QStringLiteral("minutes"), language)
        + QStringLiteral(" • ") + QString::number(routine.subTasks().size()) + QLatin1Char(' ')
        + AppStrings::get(QStringLiteral("steps"), language);
}

RoutineSelectorSheet::RoutineSelectorSheet(platform::ProviderContainer &container, OnSelected onSelected,
                                           QWidget *parent)
    : Screen(container, QStringLiteral("routines"), parent), onSelected_(std::move(onSelected))
{
    setObjectName(QStringLiteral("RoutineSelectorSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 24);
    layout->setSpacing(0);
    SheetFrame::attach(this, kRadius, SheetFrame::Ground::Page);
    layout->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    header_ = new QWidget(this);
    auto *head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(10);
    head->addWidget(new Glyph(AppIcon::Inventory, 24, header_));
    auto *title = new QLabel(header_);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(AppTheme::font(18, QFont::Bold));
    head->addWidget(title, 1);
    layout->addWidget(header_);
    layout->addSpacing(12);
    auto *divider = new QFrame(this);
    AppTheme::setRole(divider, StyleRole::Divider);
    layout->addWidget(divider);
    layout->addSpacing(12);

    auto *scroll = new ScrollView(QStringLiteral("routines"), QAccessible::List, this);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    // The stretch stays the last item: refresh inserts rows just before it, which keeps them
    // packed at the top.
    listLayout_->addStretch();
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);

    empty_ = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 24, 0, 24);
    emptyLayout->setSpacing(12);
    emptyLayout->addWidget(new Glyph(AppIcon::BookmarkOutline, 40, empty_, AppTheme::lightTheme().neutralAction), 0,
                           Qt::AlignHCenter);
    auto *emptyText = new QLabel(empty_);
    emptyText->setObjectName(QStringLiteral("emptyText"));
    AppTheme::setRole(emptyText, StyleRole::Secondary);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    layout->addWidget(empty_);
    // Comes last, since refresh looks up the title and the empty text by object name and uses them
    // unchecked.
    refreshNow();
}

QFuture<std::any> RoutineSelectorSheet::show(platform::Navigator *nav, RoutineSelectorSheet *sheet)
{
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("RoutineSelectorSheet"));
    o.isScrollControlled = true;
    o.maxHeightFraction = kMaxHeightFraction; // as tall as the content, at most 70 % of the screen
    return nav->showModalBottomSheet(sheet, o);
}

QList<QWidget *> RoutineSelectorSheet::rows() const
{
    QList<QWidget *> out;
    for (auto *r : rows_)
        out.append(r);
    return out;
}

detail::DismissibleRow *RoutineSelectorSheet::rowOf(const QString &routineId) const
{
    for (auto *r : rows_)
        if (r->key() == routineId)
            return r;
    return nullptr;
}

void RoutineSelectorSheet::refresh()
{
    const QList<Routine> routines = watch(routineListProvider);
    const QString language = watch(localeProvider);
    findChild<QLabel *>(QStringLiteral("sheetTitle"))->setText(AppStrings::get(QStringLiteral("routines"), language));
    findChild<QLabel *>(QStringLiteral("emptyText"))->setText(AppStrings::get(QStringLiteral("no_activity"), language));
    // deleteLater lets a row finish when the refresh is set off by its own callback. Until then
    // the old rows still stand in the layout, ahead of the new ones.
    for (auto *r : rows_)
        r->deleteLater();
    rows_.clear();
    for (const Routine &r : routines) {
        QWidget *face = routineFace(r, language);
        auto *row = new detail::DismissibleRow(r.id(), face, list_);
        // Assistive technology picks a routine, or drops it, as a tap or a swipe would.
        platform::setAccessibleBehaviour(
            face,
            {.press = [row] { row->onTap(); },
             .actions = {{AppStrings::get(QStringLiteral("slide_drop"), language), [this, r] { askDelete(r); }}}});
        // The handlers keep their own copy of the routine, so they do not depend on the list that
        // this refresh read.
        row->onTap = [this, r] {
            HapticHelper(container()).mediumImpact();
            if (onSelected_)
                onSelected_(r);
        };
        row->onDismissRequested = [this, r] { askDelete(r); };
        listLayout_->insertWidget(listLayout_->count() - 1, row);
        rows_.append(row);
    }
    empty_->setVisible(routines.isEmpty());
    // The list's parent is the scroll area's viewport and the one above that the scroll view
    // itself, which gives way to the empty view when there are no routines.
    list_->parentWidget()->parentWidget()->setVisible(!routines.isEmpty());
    updateGeometry();
}

void RoutineSelectorSheet::askDelete(const Routine &routine)
{
    const QString language = read(localeProvider);
    auto *cancel = CustomDialog::actionButton(AppStrings::get(QStringLiteral("cancel"), language),
                                              CustomDialog::ActionStyle::Muted);
    auto *drop = CustomDialog::actionButton(AppStrings::get(QStringLiteral("slide_drop"), language),
                                            CustomDialog::ActionStyle::Danger);
    auto *dialog = new CustomDialog(AppStrings::get(QStringLiteral("delete_routine_confirm"), language), QString(),
                                    {cancel, drop});
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(false); });
    connect(drop, &QPushButton::clicked, dialog, [dialog] { dialog->close(true); });
    const QString &id = routine.id();
    // The rows are rebuilt on every refresh, so the answer finds its row again by the
    // routine's id; a confirmed deletion happens even when no row is left to collapse.
    lifetime().whenFinished(CustomDialog::show(navigator(), dialog, true), [this, id](QFuture<std::any> f) {
        // A cancelled or empty future has no result to take, so it is turned into an empty any;
        // the any_cast below then gives null, which counts as no.
        const std::any answer = f.isCanceled() || f.resultCount() == 0 ? std::any{} : f.result();
        const bool *b = std::any_cast<bool>(&answer);
        const bool yes = b && *b; // any other way of closing answers no
        detail::DismissibleRow *current = rowOf(id);
        if (!yes) {
            if (current)
                current->slideBack();
            return;
        }
        auto list = notifier(routineListProvider);
        // remove is handed to both the collapse and the row's destroyed signal, and whichever
        // comes first does the work. The flag is shared through a pointer because each holds its
        // own copy of the lambda; a flag held by value would let the routine be deleted twice.
        auto once = std::make_shared<bool>(false);
        auto remove = [list, id, once] {
            if (std::exchange(*once, true))
                return;
            list->deleteRoutine(id);
        };
        if (!current) {
            remove();
            return;
        }
        // A refresh during the collapse replaces the row; the deletion still happens.
        QObject::connect(current, &QObject::destroyed, remove);
        // Called after the connection is made, since without animations it runs remove right here.
        current->collapse(remove);
    });
}

} // namespace vorlo
