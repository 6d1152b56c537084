#include "app/ui/screens/home/home_screen.h"

#include "app/core/utils/instant_keys.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/settings_providers.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/kit/focus_ring.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/implicit_animation.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/screens/create/task_creation_flow.h"
#include "app/ui/screens/focus/decision_screen.h"
#include "app/ui/screens/focus/quick_focus_screen.h"
#include "app/ui/screens/home/animated_add_button.h"
#include "app/ui/screens/home/slidable_task_card.h"
#include "app/ui/screens/settings/morning_report_screen.h"
#include "app/ui/screens/venting/venting_screen.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/safe_area.h"
#include "platform/kit/slidable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMultiHash>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vorlo {

namespace detail {

// A mode chip: solid when selected (black on light, white on dark, text inverted), faint
// otherwise; the change is animated over 200 ms.
class ModeChip : public QAbstractButton {
public:
    ModeChip(AppIcon icon, QWidget *parent)
        : QAbstractButton(parent), icon_(icon), shown_(new ImplicitAnimation(this, 200))
    {
        setCursor(Qt::PointingHandCursor);
        setFont(AppTheme::font(14, QFont::DemiBold));
        // Tabs over the one list, so a screen reader hears which mode shows; Press is the tap.
        platform::setAccessible(this, QString(), QAccessible::PageTab);
        platform::setAccessibleBehaviour(this, {.selected = [this] { return selected_; }});
    }
    void setSelected(bool selected)
    {
        selected_ = selected;
        shown_->animateTo(selected ? 1.0 : 0.0);
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 18 + 8 + 36, 38}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        const QColor solid = AppTheme::of(dark).ink;
        QColor faint = solid;
        faint.setAlphaF(0.06f);
        const QColor bg = ImplicitAnimation::mix(faint, solid, shown_->value());
        QColor off = solid;
        off.setAlphaF(0.6f);
        const QColor fg = ImplicitAnimation::mix(off, AppTheme::of(dark).onInk, shown_->value());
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
    ImplicitAnimation *shown_; // 0 faint .. 1 solid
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
        platform::setAccessible(this, QStringLiteral("每日早报"), QAccessible::Button,
                                QStringLiteral("查看今天发生了什么"));
        platform::setAccessibleBehaviour(this, {.press = [this] { open(); }});
        FocusRing::attach(this, 16);
        refreshNow();
    }

protected:
    void refresh() override { setVisible(watch(morningReportEnabledProvider)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        const QColor fg = AppTheme::of(dark).ink;
        QColor bg = fg;
        bg.setAlphaF(dark ? 0.08f : 0.04f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
        AppIcons::paint(p, AppIcon::Newspaper, QRectF(18, (height() - 28) / 2.0, 28, 28), fg);
        p.setPen(fg);
        p.setFont(AppTheme::font(16, QFont::Bold));
        p.drawText(QRect(60, 14, width() - 100, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("每日早报"));
        QColor muted = fg;
        muted.setAlphaF(0.55f);
        p.setPen(muted);
        p.setFont(AppTheme::font(13));
        p.drawText(QRect(60, 40, width() - 100, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("查看今天发生了什么"));
        AppIcons::paint(p, AppIcon::ChevronRight, QRectF(width() - 36, (height() - 20) / 2.0, 20, 20), muted);
    }
    void mouseReleaseEvent(QMouseEvent *) override { open(); }

private:
    void open()
    {
        if (auto *nav = navigator())
            MorningReportScreen::open(nav, container());
    }
};

} // namespace detail

namespace {
// The list's look: space above the first card, below the last, between two cards.
constexpr int kListTop = 4;
constexpr int kListBottom = 24;
constexpr int kCardSpacing = 20;
// A card's height before any was measured.
constexpr int kCardHeightGuess = 96;
} // namespace

namespace {

// What a mode lists on a day.
struct ListingDay {
    bool planning;
    QDate today;
    qint64 midnightMs;
};

ListingDay listingDay(bool planning, const QDate &today)
{
    return {planning, today, QDateTime(today, QTime(0, 0)).toMSecsSinceEpoch()};
}

// Whether the mode lists a task that day, and the instant it is sorted by (an invalid start
// first, as QDateTime orders it). A stored local start gives its day without a conversion.
struct Listed {
    bool listed = false;
    qint64 at = 0;
};

Listed listedAt(const Task &t, const ListingDay &day, InstantKeys &instants)
{
    if (t.isCompleted() || t.isAbandoned())
        return {};
    const QDateTime &start = t.scheduledStart();
    const qint64 at = start.isValid() ? instants.msOf(start) : std::numeric_limits<qint64>::min();
    const bool repeating = !t.repeatDays().isEmpty();
    bool keep;
    if (!day.planning)
        keep = repeating ? t.repeatDays().contains(day.today.dayOfWeek())
                         : (start.timeSpec() == Qt::LocalTime ? start.date() : start.toLocalTime().date()) == day.today;
    else
        keep = repeating || (start.isValid() && at > day.midnightMs);
    return {keep, at};
}

// Earliest first; of equal instants, the first in the task list.
bool listedBefore(qint64 at, qsizetype source, qint64 otherAt, qsizetype otherSource)
{
    return at < otherAt || (at == otherAt && source < otherSource);
}

template <class Row>
std::vector<Row> listedRows(const QList<Task> &tasks, const ListingDay &day)
{
    std::vector<Row> kept;
    InstantKeys instants;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (const Listed l = listedAt(tasks.at(i), day, instants); l.listed)
            kept.push_back({l.at, i});
    std::sort(kept.begin(), kept.end(),
              [](const Row &a, const Row &b) { return listedBefore(a.at, a.source, b.at, b.source); });
    return kept;
}

} // namespace

QList<Task> HomeScreen::tasksListed(const QList<Task> &tasks, bool planningMode, const QDateTime &now)
{
    const auto kept = listedRows<ListedRow>(tasks, listingDay(planningMode, now.toLocalTime().date()));
    QList<Task> out;
    out.reserve(qsizetype(kept.size()));
    for (const ListedRow &k : kept)
        out.append(tasks.at(k.source));
    return out;
}

HomeScreen::HomeScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Home"), parent), group_(new platform::SlidableGroup(this))
{
    setObjectName(QStringLiteral("HomeScreen"));
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 9, 24, 0); // the header 56 from a portrait phone's top
    layout->setSpacing(0);

    // Header, chips and the morning card stand above the list; on a page too short to show a
    // card under them they scroll away with it (see fitLead()).
    lead_ = new QWidget(column);
    lead_->setObjectName(QStringLiteral("homeLead"));
    auto *leadLayout = new QVBoxLayout(lead_);
    leadLayout->setContentsMargins(0, 0, 0, 0);
    leadLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    title_ = new QLabel(lead_);
    title_->setObjectName(QStringLiteral("appTitle"));
    QFont tf = AppTheme::font(34, QFont::Black);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    title_->setFont(tf);
    slogan_ = new QLabel(lead_);
    slogan_->setObjectName(QStringLiteral("slogan"));
    QFont sf = AppTheme::font(12, QFont::DemiBold);
    sf.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    slogan_->setFont(sf);
    AppTheme::setRole(slogan_, StyleRole::Secondary);
    names->addWidget(title_);
    names->addWidget(slogan_);
    header->addLayout(names, 1);
    addButton_ = new detail::AnimatedAddButton(
        container,
        {.onTap = [this] { showTaskModal(); },
         .onCreateTask = [this] { showTaskModal(); },
         .onQuickFocus = [this] { navigator()->push(new QuickFocusScreen(this->container(), false)); },
         .onDecision = [this] { navigator()->push(new DecisionScreen(this->container())); },
         .onVenting = [this] { navigator()->push(new VentingScreen(this->container(), VentingMode::VoiceInput)); }},
        lead_);
    header->addWidget(addButton_, 0, Qt::AlignTop);
    leadLayout->addLayout(header);
    leadLayout->addSpacing(20);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(12);
    todayChip_ = new detail::ModeChip(AppIcon::Today, lead_);
    todayChip_->setObjectName(QStringLiteral("todayChip"));
    planningChip_ = new detail::ModeChip(AppIcon::EventRepeat, lead_);
    planningChip_->setObjectName(QStringLiteral("planningChip"));
    connect(todayChip_, &QAbstractButton::clicked, this, [this] { setPlanningMode(false); });
    connect(planningChip_, &QAbstractButton::clicked, this, [this] { setPlanningMode(true); });
    chips->addWidget(todayChip_);
    chips->addWidget(planningChip_);
    chips->addStretch();
    leadLayout->addLayout(chips);
    leadLayout->addSpacing(16);

    morning_ = new detail::MorningCard(container, lead_);
    leadLayout->addWidget(morning_);
    leadLayout->addSpacing(16);
    layout->addWidget(lead_);
    lead_->installEventFilter(this); // the morning card shown or hidden changes its height

    // The one view that scrolls: the list (or the empty view), and the lead when it scrolls too.
    scroll_ = new ScrollView(QStringLiteral("tasks"), QAccessible::List, column);
    scroll_->setObjectName(QStringLiteral("taskList"));
    page_ = new QWidget;
    page_->setObjectName(QStringLiteral("taskListPage"));
    page_->setAutoFillBackground(false);
    pageLayout_ = new QVBoxLayout(page_);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    listContent_ = new QWidget(page_);
    listContent_->setObjectName(QStringLiteral("taskListContent"));
    listContent_->setAutoFillBackground(false);
    listContent_->installEventFilter(this);
    pageLayout_->addWidget(listContent_, 1);
    scroll_->viewport()->installEventFilter(this);
    scroll_->setWidget(page_);
    layout->addWidget(scroll_, 1);
    column_ = column;
    column->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });

    auto *outer = new QVBoxLayout(this);
    // The list scrolls to the bottom edge.
    platform::keepInsideSafeArea(this, QMargins(), Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge);
    outer->addWidget(new ResponsiveCenter(column));
    // The first frame needs the cards that show; the ones just beyond come right after it.
    platform::afterFirstFrame(this, [this] {
        aheadWanted_ = true;
        placeRows();
    });
    // The first refresh reads the stored tasks. While another thread is still decoding them,
    // this one first matches the fonts of the header and of the cards: the first frame needs
    // them either way, and the list is not there any sooner for waiting.
    if (container.read(storageServiceProvider)->isDecodingTasksAhead()) {
        for (const QWidget *w : std::initializer_list<const QWidget *>{title_, slogan_, todayChip_})
            QFontMetrics(w->font()).height();
        detail::SlidableTaskCard::warmFonts();
    }
    refreshNow();
}

HomeScreen::~HomeScreen() = default;

QList<detail::SlidableTaskCard *> HomeScreen::cards() const
{
    QList<detail::SlidableTaskCard *> out;
    for (auto *card : rowCards_)
        if (card)
            out.append(card);
    return out;
}
QWidget *HomeScreen::emptyView() const { return empty_ && !empty_->isHidden() ? empty_ : nullptr; }
QWidget *HomeScreen::morningCard() const { return morning_; }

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
    slogan_->setText(tr("home_slogan"));
    todayChip_->setText(tr("today"));
    todayChip_->setAccessibleName(tr("today"));
    planningChip_->setText(tr("planning"));
    planningChip_->setAccessibleName(tr("planning"));
    todayChip_->setSelected(!planning_);
    planningChip_->setSelected(planning_);
    todayChip_->updateGeometry();
    planningChip_->updateGeometry();
    const QDateTime now = platform::Clock::now();
    const QDate today = now.toLocalTime().date();
    const auto list = container().notifier(taskListProvider);
    const bool loading = list->isLoading();
    if (loading == sourceLoading_ && showChangedTasks(*list, language, today, loading))
        return;
    rebuildList(tasks, listedRows<ListedRow>(tasks, listingDay(planning_, today)), language, loading);
    sourceRevision_ = list->revision();
    sourceLoading_ = loading;
    sourceDay_ = today;
    sourcePlanning_ = planning_;
    sourceLanguage_ = language;
}

bool HomeScreen::showChangedTasks(const TaskListNotifier &list, const QString &language, const QDate &today,
                                  bool loading)
{
    if (today != sourceDay_ || planning_ != sourcePlanning_ || language != sourceLanguage_)
        return false;
    // The tasks replaced in, removed from or added to their rows since the listing: none when
    // it was made anew.
    const auto changes = list.changesSince(sourceRevision_);
    constexpr std::size_t kMostChanged = 16;
    if (!changes || changes->size() > kMostChanged)
        return false;
    using Kind = TaskListNotifier::RowChange::Kind;
    const ListingDay day = listingDay(planning_, today);
    InstantKeys instants;
    bool reshaped = false; // rows taken out, put in or of another height: the offsets follow
    // Made on the rows as each change left them, so that a listing left half done when one is
    // not where it should be is still whole: the list is listed again.
    for (const auto &c : *changes) {
        const Listed was = c.kind == Kind::Inserted ? Listed() : listedAt(c.before, day, instants);
        const Listed now = c.kind == Kind::Removed ? Listed() : listedAt(c.after, day, instants);
        qsizetype row = -1;
        if (was.listed) {
            row = listedPlace(was.at, c.row);
            if (row >= listed_.size() || rowSources_[std::size_t(row)].source != c.row
                || !listed_.at(row).isSameRecord(c.before))
                return false;
        }
        if (was.listed && now.listed && was.at == now.at) {
            // Its place stays: the card shows the task as it is now.
            listed_[row] = c.after;
            auto *&card = rowCards_[std::size_t(row)];
            if (card && !card->rebind(c.after, planning_)) {
                retire(card);
                card = nullptr;
            }
            const int height = card ? heightOf(card) : (c.after.isGenerating() ? 0 : cardHeight_);
            if (height != rowHeights_[std::size_t(row)]) {
                rowHeights_[std::size_t(row)] = height;
                reshaped = true;
            }
            continue;
        }
        if (was.listed) {
            removeListedRow(row);
            reshaped = true;
        }
        if (c.kind == Kind::Removed)
            shiftSources(c.row + 1, -1);
        else if (c.kind == Kind::Inserted)
            shiftSources(c.row, 1);
        if (now.listed) {
            insertListedRow(listedPlace(now.at, c.row), c.after, {now.at, c.row});
            reshaped = true;
        }
    }
    if (reshaped)
        layOutOffsets();
    sourceRevision_ = list.revision();
    showListOrEmpty(language, loading);
    placeRows();
    return true;
}

qsizetype HomeScreen::listedPlace(qint64 at, qsizetype source) const
{
    const auto it = std::lower_bound(
        rowSources_.begin(), rowSources_.end(), ListedRow{at, source},
        [](const ListedRow &a, const ListedRow &b) { return listedBefore(a.at, a.source, b.at, b.source); });
    return qsizetype(it - rowSources_.begin());
}

void HomeScreen::shiftSources(qsizetype from, int by)
{
    for (ListedRow &r : rowSources_)
        if (r.source >= from)
            r.source += by;
}

void HomeScreen::removeListedRow(qsizetype row)
{
    const auto at = std::size_t(row);
    listed_.removeAt(row);
    rowSources_.erase(rowSources_.begin() + row);
    if (auto *card = rowCards_[at])
        retire(card);
    rowCards_.erase(rowCards_.begin() + row);
    rowHeights_.erase(rowHeights_.begin() + row);
    // The rows holding cards move up with the rest.
    if (placedFirst_ >= 0 && row <= placedLast_) {
        if (row < placedFirst_)
            --placedFirst_;
        placedLast_ = std::max(placedFirst_, placedLast_ - 1);
    }
}

void HomeScreen::insertListedRow(qsizetype row, const Task &task, ListedRow where)
{
    listed_.insert(row, task);
    rowSources_.insert(rowSources_.begin() + row, where);
    // Its card comes when the row is near the viewport, as for any row.
    rowCards_.insert(rowCards_.begin() + row, nullptr);
    rowHeights_.insert(rowHeights_.begin() + row, task.isGenerating() ? 0 : cardHeight_);
    // The rows holding cards move down with the rest.
    if (placedFirst_ >= 0 && row <= placedLast_) {
        if (row < placedFirst_)
            ++placedFirst_;
        ++placedLast_;
    }
}

void HomeScreen::showListOrEmpty(const QString &language, bool loading)
{
    // A long history is read after the first frame: until it is, "no tasks" would be untrue.
    if (!listed_.isEmpty() || loading) {
        if (empty_)
            empty_->hide();
        listContent_->show();
        return;
    }
    const QString key = language + (planning_ ? QStringLiteral("/planning") : QStringLiteral("/today"));
    if (!empty_ || emptyFor_ != key) {
        delete empty_;
        auto tr = [&language](const char *k) { return AppStrings::get(QString::fromLatin1(k), language); };
        empty_ = planning_ ? new EmptyStateWidget(
                     AppIcon::CalendarMonth, tr("no_plans"), tr("no_plans_hint"), [this] { showTaskModal(); },
                     tr("create_task"))
                           : new EmptyStateWidget(
                               AppIcon::AddTask, tr("tap_to_start"), tr("no_tasks_today_hint"),
                               [this] { showTaskModal(); }, tr("create_task"));
        pageLayout_->addWidget(empty_, 1);
        emptyFor_ = key;
    }
    listContent_->hide();
    empty_->show();
    fitLead();
}

void HomeScreen::fitLead()
{
    if (!column_ || !lead_)
        return;
    // The list keeps room for one whole card under the lead, the empty view for all of it;
    // where the page has not that height, the lead goes into the list's page and scrolls away
    // with it.
    int needed = kListTop + (cardHeight_ > 0 ? cardHeight_ : kCardHeightGuess);
    if (empty_ && !empty_->isHidden()) {
        const int width = scroll_->viewport()->width();
        needed = empty_->hasHeightForWidth() ? empty_->heightForWidth(width) : empty_->sizeHint().height();
    }
    const int room = column_->height() - column_->layout()->contentsMargins().top() - lead_->sizeHint().height();
    const bool scrolls = room < needed;
    if (scrolls == leadScrolls_)
        return;
    leadScrolls_ = scrolls;
    auto *column = static_cast<QVBoxLayout *>(column_->layout());
    if (scrolls) {
        column->removeWidget(lead_);
        lead_->setParent(page_);
        pageLayout_->insertWidget(0, lead_);
    } else {
        pageLayout_->removeWidget(lead_);
        lead_->setParent(column_);
        column->insertWidget(0, lead_);
    }
    lead_->show();
}

void HomeScreen::rebuildList(const QList<Task> &tasks, const std::vector<ListedRow> &listed, const QString &language,
                             bool loading)
{
    ++wholeListings_;
    listed_.clear();
    listed_.reserve(qsizetype(listed.size()));
    for (const ListedRow &r : listed)
        listed_.append(tasks.at(r.source));
    rowSources_ = listed;
    showListOrEmpty(language, loading);
    // Cards are kept by task id while their task and the mode stay the same; rows that get no
    // card back get one when they come near the viewport.
    // Only cards of this mode can be kept: after a switch of mode none is looked for, so the
    // listing does not pass over every listed task's id for nothing.
    QMultiHash<QString, detail::SlidableTaskCard *> spare;
    for (auto *card : rowCards_) {
        if (!card)
            continue;
        if (card->isPlanningMode() == planning_)
            spare.insert(card->task().id(), card);
        else
            retire(card);
    }
    rowCards_.assign(listed.size(), nullptr);
    rowHeights_.assign(listed.size(), 0);
    for (qsizetype i = 0; i < listed_.size() && !spare.isEmpty(); ++i) {
        const Task &t = listed_[i];
        for (auto it = spare.find(t.id()); it != spare.end() && it.key() == t.id(); ++it) {
            if (it.value()->task() == t && it.value()->isPlanningMode() == planning_) {
                rowCards_[std::size_t(i)] = it.value();
                rowHeights_[std::size_t(i)] = heightOf(it.value());
                spare.erase(it);
                break;
            }
        }
    }
    for (auto *card : std::as_const(spare))
        retire(card);
    for (std::size_t i = 0; i < rowHeights_.size(); ++i)
        if (!rowCards_[i])
            rowHeights_[i] = listed_[qsizetype(i)].isGenerating() ? 0 : cardHeight_;
    placedFirst_ = -1; // any row may hold a card kept from before
    layOutOffsets();
    placeRows();
}

detail::SlidableTaskCard *HomeScreen::cardFor(const Task &task)
{
    while (!task.isGenerating() && !spareCards_.empty()) {
        detail::SlidableTaskCard *card = spareCards_.back();
        spareCards_.pop_back();
        if (!card)
            continue; // went with something else meanwhile
        if (card->rebind(task, planning_))
            return card;
        card->deleteLater();
        break;
    }
    return new detail::SlidableTaskCard(container(), task, planning_, group_, listContent_);
}

void HomeScreen::retire(detail::SlidableTaskCard *card)
{
    card->hide();
    // Enough for a screenful and its margins; a placeholder is never shown with another task.
    constexpr std::size_t kSpareCards = 24;
    if (card->isPlaceholder() || spareCards_.size() >= kSpareCards) {
        card->deleteLater();
        return;
    }
    spareCards_.push_back(card);
}

int HomeScreen::heightOf(detail::SlidableTaskCard *card) const
{
    const int w = listContent_->width();
    card->ensurePolished(); // the style sheet's sizes count
    return card->hasHeightForWidth() ? card->heightForWidth(w) : card->sizeHint().height();
}

void HomeScreen::layOutOffsets()
{
    rowTops_.resize(rowHeights_.size() + 1);
    int y = kListTop;
    for (std::size_t i = 0; i < rowHeights_.size(); ++i) {
        rowTops_[i] = y;
        y += (rowHeights_[i] > 0 ? rowHeights_[i] : kCardHeightGuess) + kCardSpacing;
    }
    rowTops_.back() = y;
    const int total = rowHeights_.empty() ? kListTop + kListBottom : y - kCardSpacing + kListBottom;
    listContent_->setMinimumHeight(total);
}

void HomeScreen::placeRows()
{
    if (placing_ || rowCards_.empty())
        return;
    placing_ = true;
    if (held_ && !holdsFocus(held_)) {
        // The focus left the card kept for it: it goes as the others did.
        const auto it = std::find(rowCards_.begin(), rowCards_.end(), held_.data());
        const auto row = int(it - rowCards_.begin());
        if (it != rowCards_.end() && (placedFirst_ < 0 || row < placedFirst_ || row > placedLast_)) {
            retire(*it);
            *it = nullptr;
        }
        held_ = nullptr;
    }
    const int width = listContent_->width();
    // Rows that may hold a card: after a rebuild any row, after a placing only its range.
    const int count = int(rowCards_.size());
    int from = placedFirst_ < 0 ? 0 : placedFirst_;
    int to = placedFirst_ < 0 ? count - 1 : std::min(placedLast_, count - 1);
    if (width != measuredWidth_) {
        // A new width may wrap texts anew: the cards there are measured again.
        measuredWidth_ = width;
        for (int i = from; i <= to; ++i)
            if (auto *card = rowCards_[std::size_t(i)])
                rowHeights_[std::size_t(i)] = heightOf(card);
        layOutOffsets();
    }
    // The rows from half a viewport above to half a viewport below what shows.
    const int viewTop = scroll_->verticalScrollBar()->value() - listContent_->y();
    const int viewHeight = scroll_->viewport()->height();
    const int margin = aheadWanted_ ? std::max(200, viewHeight / 2) : 0;
    auto rowAt = [this](int y) {
        const auto it = std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, y);
        return int(std::max<std::ptrdiff_t>(0, it - rowTops_.begin() - 1));
    };
    int first = 0, last = -1;
    // Measuring a new card may move the rows after it; a few passes settle it.
    for (int pass = 0; pass < 4; ++pass) {
        first = rowAt(viewTop - margin);
        last = std::min(count - 1, rowAt(viewTop + viewHeight + margin));
        for (int i = from; i <= to; ++i) {
            auto &card = rowCards_[std::size_t(i)];
            if (card && (i < first || i > last)) {
                // The keyboard's card stays where it is while the list scrolls away from it:
                // hidden, it would hand the focus on and the list would scroll back to that.
                if (holdsFocus(card)) {
                    held_ = card;
                    continue;
                }
                retire(card);
                card = nullptr;
            }
        }
        from = first;
        to = last;
        bool moved = false;
        for (int i = first; i <= last; ++i) {
            auto &card = rowCards_[std::size_t(i)];
            if (card)
                continue;
            const Task &t = listed_[i];
            card = cardFor(t);
            const int h = heightOf(card);
            if (!t.isGenerating())
                cardHeight_ = h;
            if (h != rowHeights_[std::size_t(i)]) {
                rowHeights_[std::size_t(i)] = h;
                moved = true;
            }
        }
        if (!moved)
            break;
        // Rows not yet measured take the height of a full card from now on.
        for (std::size_t i = 0; i < rowCards_.size(); ++i)
            if (!rowCards_[i] && !listed_[qsizetype(i)].isGenerating())
                rowHeights_[i] = cardHeight_;
        layOutOffsets();
    }
    placedFirst_ = first;
    placedLast_ = last;
    for (int i = first; i <= last; ++i) {
        auto *card = rowCards_[std::size_t(i)];
        card->setGeometry(0, rowTops_[std::size_t(i)], width, rowHeights_[std::size_t(i)]);
        card->show();
    }
    chainCards(first, last);
    placing_ = false;
    fitLead(); // a card measured at last may say the lead needs scrolling after all
}

void HomeScreen::chainCards(int first, int last)
{
    // A card made or reused late stands anywhere in the window's Tab order: the placed cards
    // follow the last stop before the list, in their rows' order. Cards already in order cost
    // a comparison each.
    QWidget *anchor = nullptr;
    for (QWidget *at = listContent_->previousInFocusChain(); at && at != listContent_; at = at->previousInFocusChain())
        if ((at->focusPolicy() & Qt::TabFocus) && !listContent_->isAncestorOf(at)) {
            anchor = at;
            break;
        }
    if (!anchor)
        return;
    const auto nextStop = [](QWidget *w) {
        for (QWidget *at = w->nextInFocusChain(); at && at != w; at = at->nextInFocusChain())
            if (at->focusPolicy() & Qt::TabFocus)
                return at;
        return static_cast<QWidget *>(nullptr);
    };
    for (int i = first; i <= last; ++i)
        for (QWidget *stop : rowCards_[std::size_t(i)]->tabStops()) {
            if (nextStop(anchor) != stop)
                QWidget::setTabOrder(anchor, stop);
            anchor = stop;
        }
}

bool HomeScreen::holdsFocus(const QWidget *card)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == card || card->isAncestorOf(focus));
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::Resize && (watched == listContent_ || watched == scroll_->viewport()))
        || (event->type() == QEvent::Move && watched == listContent_))
        placeRows();
    if ((event->type() == QEvent::Resize && watched == column_)
        || (event->type() == QEvent::LayoutRequest && watched == lead_))
        fitLead();
    return Screen::eventFilter(watched, event);
}

} // namespace vorlo
