/*
 * Builds a bottom sheet with a fixed header above a scrolling list of records. The constructor
 * creates both the list and the empty label and shows the one that fits, then gives the lazy
 * column a builder that makes one row per index. That builder keeps its own copies of the records
 * and callbacks and decides for each row whether a long press is offered. The static show method
 * opens a finished sheet through the navigator.
 */
#include "app/ui/screens/analysis/task_list_sheet.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"

#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/task_list_item.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/kit/lazy_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kRadius = 20;

} // namespace

TaskListSheet::TaskListSheet(platform::ProviderContainer &container, const QString &title, QList<Task> tasks,
                             bool isDark, TaskAction onTap, TaskAction onLongPress, QWidget *parent)
    : Screen(container, title, parent), tasks_(std::move(tasks)), dark_(isDark)
{
    setObjectName(QStringLiteral("TaskListSheet"));
    const QColor ink = AppTheme::of(dark_).ink;
    auto *v = new QVBoxLayout(this);
    // The bottom margin is zero so that rows scroll right down to the sheet's edge; the room after
    // the last row is the holder's own 24.
    v->setContentsMargins(20, 12, 20, 0);
    v->setSpacing(0);
    SheetFrame::attach(this, kRadius); // the frame keeps the list above the home indicator
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(16);
    auto *head = new QHBoxLayout;
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(AppTheme::font(18, QFont::Bold));
    head->addWidget(titleLabel, 1);
    count_ = new InsightPill(this);
    count_->setObjectName(QStringLiteral("countPill"));
    count_->setTextFont(AppTheme::font(13, QFont::Bold));
    count_->setPadding(10, 3);
    QColor pillGround = ink;
    pillGround.setAlphaF(0.08f);
    // The count has to come from the member: the tasks parameter was moved from in the initialiser
    // list.
    count_->set(QString::number(tasks_.size()), ink, pillGround);
    head->addWidget(count_);
    v->addLayout(head);
    v->addSpacing(12);
    auto *divider = new QFrame(this);
    AppTheme::setRole(divider, StyleRole::Divider);
    v->addWidget(divider);

    scroll_ = new QScrollArea(this);
    ScrollView::takeTabOnlyToScroll(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    platform::setAccessible(scroll_, title, QAccessible::List);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 12, 0, 24);
    list_ = new platform::LazyColumn(holder);
    list_->setSpacing(12);
    hv->addWidget(list_);
    // The holder is stretched to at least the viewport's height, so this takes up the slack and
    // keeps a short list at the top.
    hv->addStretch();
    scroll_->setWidget(holder);
    v->addWidget(scroll_, 1);
    empty_ = new QLabel(QStringLiteral("No tasks"), this);
    empty_->setObjectName(QStringLiteral("noTasks"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty("vorloRole", QStringLiteral("secondary"));
    v->addWidget(empty_, 1);
    // Exactly one of the two is visible. Both were added with stretch 1, so the visible one gets
    // all the height left under the divider.
    empty_->setVisible(tasks_.isEmpty());
    scroll_->setVisible(!tasks_.isEmpty());

    // The builder can run long after the constructor has returned, so it captures values and no
    // references to locals. Copying the list is cheap because QList shares its data.
    const QList<Task> shown = tasks_;
    const bool dark = dark_;
    const QString stepsAction = AppStrings::get(QStringLiteral("steps"), container.read(localeProvider));
    list_->reset(
        int(shown.size()),
        [shown, dark, stepsAction, onTap = std::move(onTap),
         onLongPress = std::move(onLongPress)](int i, QWidget *parent) -> QWidget * {
            const Task &task = shown[i];
            // This stays empty unless the caller gave a handler and the record has steps to show.
            // The item then creates no press detector, and nameLongPress below does nothing.
            std::function<void()> longPress;
            if (onLongPress && analysis::showsSteps(task))
                longPress = [onLongPress, task] { onLongPress(task); };
            auto *item = new TaskListItem(
                task, dark, longPress,
                [onTap, task] {
                    if (onTap)
                        onTap(task);
                },
                parent);
            item->nameLongPress(stepsAction);
            return item;
        },
        64);
    refreshNow();
}

QFuture<std::any> TaskListSheet::show(platform::Navigator *nav, TaskListSheet *sheet)
{
    platform::SheetOptions o;
    o.name = QStringLiteral("TaskListSheet");
    o.fractions = platform::SheetFractions{0.6, 0.3, 0.9};
    o.transparentBackground = true;
    o.isScrollControlled = true;
    return nav->showModalBottomSheet(sheet, o);
}

} // namespace vorlo
