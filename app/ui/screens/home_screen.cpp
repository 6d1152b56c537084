/*
 * Builds the home screen: a header with an add button, two mode chips, a digest card, and below
 * them either the scrolling task cards or an empty view. Both the chips and the initial build lead
 * to refresh, which reads the task list and language, sets the texts and passes the filtered,
 * sorted tasks to rebuildList. That makes cards only for the front part of the list, and scrolling
 * near the end has loadMore append further ones. The two share state that must stay in step:
 * listed_ holds all the tasks to show, shown_ holds the cards for its leading part in the same
 * order, and byId_ finds a card by task id.
 */
#include "app/ui/screens/home_screen.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/ui/screens/decision_screen.h"
#include "app/ui/screens/morning_report_screen.h"
#include "app/ui/screens/quick_focus_screen.h"
#include "app/ui/screens/task_creation_flow.h"
#include "app/ui/screens/venting_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/widgets/animated_add_button.h"
#include "app/ui/widgets/empty_state_widget.h"
#include "app/ui/widgets/responsive_center.h"
#include "app/ui/widgets/slidable_task_card.h"
#include "app/utils/haptic_helper.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/slidable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace vorlo {

namespace detail {

// A mode chip: solid when selected (black on light, white on dark, text inverted), faint
// otherwise; the change is animated over 200 ms.
class ModeChip : public QAbstractButton {
public:
    ModeChip(AppIcon icon, QWidget *parent) : QAbstractButton(parent), icon_(icon), anim_(new QVariantAnimation(this))
    {
        setCursor(Qt::PointingHandCursor);
        setFont(AppTheme::font(14, QFont::DemiBold));
        anim_->setDuration(200);
        // shown_ is the only link between the animation and the painting: 0 draws the faint look,
        // 1 the solid one, and values between blend the two.
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            shown_ = v.toDouble();
            update();
        });
    }
    void setSelected(bool selected)
    {
        setChecked(selected);
        selected_ = selected;
        anim_->stop();
        if (!platform::Navigator::animationsEnabled()) {
            shown_ = selected ? 1 : 0;
            update();
            return;
        }
        // Starting from the fraction now on screen, not from 0 or 1, keeps the chip from jumping
        // when the mode is switched back halfway through an animation.
        anim_->setStartValue(shown_);
        anim_->setEndValue(selected ? 1.0 : 0.0);
        anim_->start();
    }
    bool selected() const { return selected_; }
    // Must agree with the offsets in paintEvent, which puts the text at x = 42 and gives it the
    // width less 56. Text 40 wide gives a hint of 102, so its rectangle is 46 wide and the text
    // fits with 6 to spare.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 18 + 8 + 36, 38}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        const QColor solid = dark ? Qt::white : Qt::black;
        QColor faint = solid;
        faint.setAlphaF(0.06f);
        // Blends each channel linearly, alpha included. At shown_ = 0.5 the background alpha is
        // 0.06 + 0.94 * 0.5 = 0.53.
        auto mix = [](QColor a, QColor b, double t) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                    float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                    float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
        };
        const QColor bg = mix(faint, solid, shown_);
        QColor off = solid;
        off.setAlphaF(0.6f);
        // The text heads for the opposite of the solid colour, so it stays readable as the
        // background fills in behind it.
        const QColor fg = mix(off, dark ? QColor(Qt::black) : QColor(Qt::white), shown_);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
        AppIcons::paint(p, icon_, QRectF(16, (height() - 18) / 2.0, 18, 18), fg);
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRect(16 + 18 + 8, 0, width() - 42 - 14, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    AppIcon icon_;
    QVariantAnimation *anim_;
    double shown_ = 0;
    bool selected_ = false;
};

// The morning digest card; only it follows the digest setting.
class MorningCard : public platform::Screen {
public:
    explicit MorningCard(platform::ProviderContainer &container, QWidget *parent = nullptr)
        : Screen(container, QStringLiteral("每日早报"), parent)
    {
        setObjectName(QStringLiteral("MorningCard"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(76);
        // Sets the first visibility, so that a card whose setting is off starts hidden.
        refreshNow();
    }

protected:
    void refresh() override { setVisible(watch(morningReportEnabledProvider)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        const QColor fg = dark ? Qt::white : Qt::black;
        QColor bg = fg;
        bg.setAlphaF(dark ? 0.08f : 0.04f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        AppIcons::paint(p, AppIcon::Newspaper, QRectF(18, (height() - 28) / 2.0, 28, 28), fg);
        p.setPen(fg);
        p.setFont(AppTheme::font(16, QFont::Bold));
        // The text keeps clear of the icon on the left and the chevron on the right: on a card 300
        // wide it spans 60 to 260, and the chevron starts at 264.
        p.drawText(QRect(60, 14, width() - 100, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("每日早报"));
        QColor muted = fg;
        muted.setAlphaF(0.55f);
        p.setPen(muted);
        p.setFont(AppTheme::font(13));
        p.drawText(QRect(60, 40, width() - 100, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("查看今天发生了什么"));
        AppIcons::paint(p, AppIcon::ChevronRight, QRectF(width() - 36, (height() - 20) / 2.0, 20, 20), muted);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (auto *nav = navigator())
            nav->push(new MorningReportScreen(container()));
    }
};

} // namespace detail

namespace {
constexpr int kBatch = 24; // cards made per step as the list scrolls
}

// Takes the time as an argument instead of reading the clock, so every task in one call is judged
// against the same moment and the result depends on the arguments alone.
QList<Task> HomeScreen::tasksListed(const QList<Task> &tasks, bool planningMode, const QDateTime &now)
{
    // Days are compared in local time. At UTC+8 a task stored as Monday 23:00 UTC belongs to
    // Tuesday.
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    const QDateTime midnight(today, QTime(0, 0));
    QList<Task> out;
    for (const auto &t : tasks) {
        if (t.isCompleted() || t.isAbandoned())
            continue;
        // A repeating task is judged by its weekdays alone in today's mode, never by its stored
        // date. Days must be numbered as Qt does, 1 for Monday to 7 for Sunday: with days 1, 3 and
        // 5 the task is listed on a Wednesday (3) but not on a Thursday (4). Planning mode lists
        // each repeating task, and one-off tasks that start after today's midnight, so one from
        // earlier today still shows while yesterday's does not.
        const bool repeating = !t.repeatDays().isEmpty();
        bool keep;
        if (!planningMode)
            keep = repeating ? t.repeatDays().contains(today.dayOfWeek()) : t.scheduledStart().toLocalTime().date() == today;
        else
            keep = repeating || t.scheduledStart() > midnight;
        if (keep)
            out.append(t);
    }
    // The stable sort leaves tasks with equal starts in the order they came in, so their cards do
    // not swap places between refreshes. The whole start is compared, date as well as time.
    std::stable_sort(out.begin(), out.end(), [](const Task &a, const Task &b) { return a.scheduledStart() < b.scheduledStart(); });
    return out;
}

HomeScreen::HomeScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Home"), parent), group_(new platform::SlidableGroup(this))
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 56, 24, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new QLabel(column);
    title_->setObjectName(QStringLiteral("appTitle"));
    QFont tf = AppTheme::font(34, QFont::Black);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title_->setFont(tf);
    slogan_ = new QLabel(column);
    slogan_->setObjectName(QStringLiteral("slogan"));
    QFont sf = AppTheme::font(12, QFont::DemiBold);
    sf.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    slogan_->setFont(sf);
    slogan_->setProperty("vorloRole", QStringLiteral("secondary"));
    names->addWidget(title_);
    names->addWidget(slogan_);
    header->addLayout(names, 1);
    // The handlers look up the navigator when tapped, not while the screen is being built. They
    // write this->container() because the constructor's parameter hides the method of the same
    // name.
    addButton_ = new detail::AnimatedAddButton(
        container,
        {.onTap = [this] { showTaskModal(); },
         .onCreateTask = [this] { showTaskModal(); },
         .onQuickFocus = [this] { navigator()->push(new QuickFocusScreen(this->container(), false)); },
         .onDecision = [this] { navigator()->push(new DecisionScreen(this->container())); },
         .onVenting = [this] { navigator()->push(new VentingScreen(this->container(), VentingMode::voiceInput)); }},
        column);
    header->addWidget(addButton_, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addSpacing(20);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(12);
    todayChip_ = new detail::ModeChip(AppIcon::Today, column);
    todayChip_->setObjectName(QStringLiteral("todayChip"));
    planningChip_ = new detail::ModeChip(AppIcon::EventRepeat, column);
    planningChip_->setObjectName(QStringLiteral("planningChip"));
    connect(todayChip_, &QAbstractButton::clicked, this, [this] { setPlanningMode(false); });
    connect(planningChip_, &QAbstractButton::clicked, this, [this] { setPlanningMode(true); });
    chips->addWidget(todayChip_);
    chips->addWidget(planningChip_);
    chips->addStretch();
    layout->addLayout(chips);
    layout->addSpacing(16);

    morning_ = new detail::MorningCard(container, column);
    layout->addWidget(morning_);
    layout->addSpacing(16);

    body_ = new QStackedWidget(column);
    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName(QStringLiteral("taskList"));
    platform::setAccessible(scroll_, QStringLiteral("tasks"), QAccessible::List);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so cards reflow with the window while only the
    // height scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // a phone list: no bar taking width
    scroll_->viewport()->setAutoFillBackground(false);
    listContent_ = new QWidget;
    listContent_->setObjectName(QStringLiteral("taskListContent"));
    listContent_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(listContent_);
    listLayout_->setContentsMargins(0, 4, 0, 24);
    listLayout_->setSpacing(20);
    // The trailing stretch takes the spare height, so a short list stays at the top. Cards must be
    // inserted by index in front of it; adding one at the end would put it below the stretch.
    listLayout_->addStretch();
    scroll_->setWidget(listContent_);
    body_->addWidget(scroll_);
    layout->addWidget(body_, 1);
    // Loads ahead of the end, so new cards are there before the user reaches it. With a maximum of
    // 2000 this starts at 1600; the added cards then raise the maximum, which moves the threshold
    // down as well.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (v >= scroll_->verticalScrollBar()->maximum() - 400)
            loadMore();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ResponsiveCenter(column));
    // Must come last: refresh writes to the labels, chips, stack and list layout created above.
    refreshNow();
}

HomeScreen::~HomeScreen() = default;

QList<detail::SlidableTaskCard *> HomeScreen::cards() const { return shown_; }
// An empty view built earlier stays in the stack after tasks arrive, so the current page decides,
// not whether empty_ is set.
QWidget *HomeScreen::emptyView() const { return body_->currentWidget() == scroll_ ? nullptr : empty_; }
QWidget *HomeScreen::morningCard() const { return morning_; }

// Changing the mode needs no separate clean-up: the refresh filters again, and rebuildList
// replaces the cards that were made for the other mode.
void HomeScreen::setPlanningMode(bool planning)
{
    HapticHelper(container()).lightImpact();
    planning_ = planning;
    refreshNow();
}

void HomeScreen::showTaskModal() { TaskCreationFlow::start(container(), navigator(), lifetime().context()); }

void HomeScreen::refresh()
{
    const QList<Task> tasks = watch(taskListProvider);
    const QString language = watch(localeProvider);
    auto tr = [&language](const char *key) { return AppStrings::get(QString::fromLatin1(key), language); };
    title_->setText(tr("vorlo"));
    // Only Chinese takes the slogan from the string table; every other language shows the fixed
    // English line in capitals.
    slogan_->setText(language == QLatin1String("zh") ? tr("slogan") : QStringLiteral("Action beats anxiety.").toUpper());
    todayChip_->setText(tr("today"));
    todayChip_->setAccessibleName(tr("today"));
    planningChip_->setText(tr("planning"));
    planningChip_->setAccessibleName(tr("planning"));
    todayChip_->setSelected(!planning_);
    planningChip_->setSelected(planning_);
    // The chips' width hint follows their text, so a change of language has to lay the row out
    // again.
    todayChip_->updateGeometry();
    planningChip_->updateGeometry();
    rebuildList(tasksListed(tasks, planning_, platform::Clock::now()), language);
}

void HomeScreen::rebuildList(const QList<Task> &listed, const QString &language)
{
    // Stored first because loadMore later continues from this list, at the index where shown_
    // ends.
    listed_ = listed;
    if (listed.isEmpty()) {
        // The key, such as "zh/planning", names what the view's texts depend on, so the view is
        // rebuilt only when the language or the mode changes.
        const QString key = language + (planning_ ? QStringLiteral("/planning") : QStringLiteral("/today"));
        if (!empty_ || emptyFor_ != key) {
            // Deleting the old page also takes it out of the stack, and on the first run empty_ is
            // null, which delete accepts.
            delete empty_;
            const bool zh = language == QLatin1String("zh");
            auto tr = [&language](const char *k) { return AppStrings::get(QString::fromLatin1(k), language); };
            empty_ = planning_ ? new EmptyStateWidget(AppIcon::CalendarMonth, zh ? QStringLiteral("暂无计划") : QStringLiteral("No Plans"),
                                                      zh ? QStringLiteral("点击下方按钮规划你的周期性任务")
                                                         : QStringLiteral("Tap the button to plan your recurring cycles"),
                                                      [this] { showTaskModal(); }, tr("create_task"))
                               : new EmptyStateWidget(AppIcon::AddTask, tr("tap_to_start"), tr("no_tasks_today_hint"),
                                                      [this] { showTaskModal(); }, tr("create_task"));
            body_->addWidget(empty_);
            emptyFor_ = key;
        }
        body_->setCurrentWidget(empty_);
    } else {
        body_->setCurrentWidget(scroll_);
    }
    // Cards are kept by task id while their task and the mode stay the same.
    QHash<QString, QPointer<detail::SlidableTaskCard>> keep;
    // This only takes the cards out of the layout and does not delete them; the ones kept go back
    // in at their new positions below.
    for (auto *card : shown_)
        listLayout_->removeWidget(card);
    QList<detail::SlidableTaskCard *> next;
    // Keeps as many cards as were already loaded, so a refresh does not cut short a list the user
    // has scrolled down. With 100 tasks listed, 0 cards shown gives 24 and 72 shown gives 72; with
    // 30 listed and 72 shown it is 30.
    const int wanted = std::min<int>(int(listed.size()), std::max<int>(kBatch, int(shown_.size())));
    for (int i = 0; i < wanted; ++i) {
        const Task &t = listed[i];
        // Null for an id not seen before, and also for a card destroyed in the meantime, since the
        // map holds QPointers.
        detail::SlidableTaskCard *card = byId_.value(t.id());
        if (!card || !(card->task() == t) || card->isPlanningMode() != planning_) {
            card = new detail::SlidableTaskCard(container(), t, planning_, group_, listContent_);
        }
        keep.insert(t.id(), card);
        next.append(card);
    }
    // Drops cards whose task is no longer among those wanted or was given a new card. Deletion
    // waits for the event loop, so a card stays valid if the refresh was set off from one of its
    // own handlers.
    for (auto it = byId_.begin(); it != byId_.end(); ++it)
        if (it.value() && keep.value(it.key()) != it.value())
            it.value()->deleteLater();
    // Catches shown cards that the map does not hold. A card reached by both loops is still
    // deleted once, as repeated deleteLater calls are harmless.
    for (auto *card : shown_)
        if (!next.contains(card) && !keep.values().contains(card))
            card->deleteLater();
    byId_ = keep;
    shown_ = next;
    for (int i = 0; i < shown_.size(); ++i) {
        // Index i keeps the order of the list and leaves the stretch last.
        listLayout_->insertWidget(i, shown_[i]);
        shown_[i]->show();
    }
}

// Appends the next batch without touching the existing cards: 60 listed tasks show as 24, then 48,
// then 60. It relies on shown_ matching the start of listed_ one to one, so the next card's index
// is the next task's index.
void HomeScreen::loadMore()
{
    if (shown_.size() >= listed_.size())
        return;
    const int to = std::min<int>(int(listed_.size()), int(shown_.size()) + kBatch);
    for (int i = int(shown_.size()); i < to; ++i) {
        auto *card = new detail::SlidableTaskCard(container(), listed_[i], planning_, group_, listContent_);
        // Registered by id so that the next rebuildList can reuse this card instead of making it
        // again.
        byId_.insert(listed_[i].id(), card);
        shown_.append(card);
        listLayout_->insertWidget(i, card);
        card->show();
    }
}

} // namespace vorlo
