/*
 * Shows the analysis tab as two views in one stack: the figures, a calendar and the picked day's
 * records, or a search over all records. Both views are built once by the constructor; refresh()
 * then fills the one that shows from the watched task list and language. User actions change
 * members such as the selected day, the calendar format or the query and then ask for a refresh,
 * so widgets follow those members. The costly readings of the whole list, records_ and search_,
 * are kept with a key and made again only when that key changes.
 */
#include "app/ui/screens/analysis/analysis_screen.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/daily_summary_service.h"
#include "app/ui/kit/empty_state_widget.h"
#include "app/ui/kit/haptic_helper.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/screens/analysis/daily_summary_screen.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/search_result_card.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/screens/analysis/sub_task_display_sheet.h"
#include "app/ui/screens/analysis/task_detail_dialog.h"
#include "app/ui/screens/analysis/task_list_sheet.h"
#include "app/ui/screens/analysis/timeline_item_with_line.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/kit/first_frame.h"
#include "platform/kit/lazy_column.h"
#include "platform/kit/safe_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vorlo {

namespace {

QColor ink(bool dark) { return AppTheme::of(dark).ink; }

QLocale calendarLocale(const QString &language) { return AppLocale::localeFor(language); }

// A card ground behind a layout: radius 16, thin border, with or without the soft shadow.
class CardFrame : public QWidget {
public:
    CardFrame(bool shadow, QWidget *parent) : QWidget(parent), shadow_(shadow) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The ground is drawn a little inside the widget because painting is clipped to its
        // rectangle, which would otherwise cut the border and the shadow.
        paintInsightCard(p, QRectF(rect()).adjusted(2, 2, -2, -3), AppTheme::isDarkAt(this), shadow_);
    }

private:
    bool shadow_;
};

// The rounded ground of the search field.
class FieldBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkAt(this);
        p.setPen(Qt::NoPen);
        p.setBrush(InsightPalette::of(dark).fieldGround);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The icon takes x from 14 to 34. The layout put on this box starts its content at 44, so
        // the typed text never runs under the icon; a change here needs that margin changed too.
        AppIcons::paint(p, AppIcon::Search, QRectF(14, (height() - 20) / 2.0, 20, 20), AppTheme::of(dark).mutedText);
    }
};

// Gives a button without icon or accessible name: both depend on theme or language, so the refresh
// methods set them. The parent owns the button.
QPushButton *iconButton(QWidget *parent, const QString &name, int size = 40)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("vorloRole", QStringLiteral("iconButton"));
    b->setFixedSize(size, size);
    b->setIconSize(QSize(24, 24));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

namespace detail {

// Total focus time: a timer icon and the label, the hours and minutes in large type.
class TotalFocusCard : public QWidget {
public:
    explicit TotalFocusCard(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(84);
        // The card paints its text itself, so a screen reader finds no label inside it. It gets a
        // text role here, and set() supplies the name once there are figures.
        platform::setAccessible(this, QString(), QAccessible::StaticText);
    }
    // Keeps everything that paintEvent needs, the theme included, so the card changes its look
    // only when a refresh calls this again.
    void set(const QString &label, qint64 hours, qint64 minutes, bool dark)
    {
        label_ = label;
        hours_ = hours;
        minutes_ = minutes;
        dark_ = dark;
        setAccessibleName(QStringLiteral("%1: %2 h %3 m").arg(label).arg(hours).arg(minutes));
        update();
    }
    qint64 hours() const { return hours_; }
    qint64 minutes() const { return minutes_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -3);
        paintInsightCard(p, box, dark_);
        const QColor c = ink(dark_);
        AppIcons::paint(p, AppIcon::Timer, QRectF(box.left() + 18, box.center().y() - 12, 24, 24),
                        AppTheme::fade(c, dark_ ? 0.7f : 0.87f));
        const QFont lf = AppTheme::font(14, QFont::Medium);
        // From the right: "m", minutes, "h ", hours.
        const QFont big = AppTheme::font(32, QFont::Bold);
        const QFont small = AppTheme::font(14, QFont::Medium);
        const QFontMetricsF bm(big), sm(small);
        const QString hText = QString::number(hours_), mText = QString::number(minutes_);
        const QString hUnit = QStringLiteral("h "), mUnit = QStringLiteral("m");
        double x = box.right() - 18;
        // One baseline serves both type sizes, so the small units stand on the same line as the
        // large numbers. It is worked out from the large font's ascent around the middle of the
        // box.
        const double base = box.center().y() + bm.ascent() / 2 - 4;
        // Each call first moves x left by the width of its text and then draws there, so the calls
        // below must run from the last piece to the first. After the final call x is the left edge
        // of the hours.
        auto draw = [&](const QString &s, const QFont &f, const QFontMetricsF &fm, const QColor &col) {
            x -= fm.horizontalAdvance(s);
            p.setFont(f);
            p.setPen(col);
            p.drawText(QPointF(x, base), s);
        };
        draw(mUnit, small, sm, AppTheme::fade(c, 0.5f));
        draw(mText, big, bm, c);
        draw(hUnit, small, sm, AppTheme::fade(c, 0.5f));
        draw(hText, big, bm, c);
        p.setFont(lf);
        p.setPen(AppTheme::fade(c, 0.8f));
        // The label begins at 52, after the icon that ends at 42, and stops 8 before the hours.
        // With x at box.left() + 200 the width is 140, so it ends at 192. Very wide hours would
        // make the width negative, hence the floor of 0; the text is elided to fit.
        const QRectF labelBox(box.left() + 52, box.top(), std::max(0.0, x - box.left() - 60), box.height());
        p.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(lf).elidedText(label_, Qt::ElideRight, int(labelBox.width())));
    }

private:
    QString label_;
    qint64 hours_ = 0, minutes_ = 0;
    bool dark_ = false;
};

} // namespace detail

AnalysisScreen::AnalysisScreen(platform::ProviderContainer &container, QWidget *parent, DailySummary dailySummary)
    : Screen(container, QStringLiteral("Analysis"), parent)
{
    setObjectName(QStringLiteral("AnalysisScreen"));
    // Two days are kept apart: focusedDay_ decides which page the calendar shows, selectedDay_
    // whose records are listed. Paging through months moves only the first.
    focusedDay_ = platform::Clock::now().toLocalTime().date();
    selectedDay_ = focusedDay_;
    stack_ = new QStackedWidget(this);
    auto *root = new QVBoxLayout(this);
    // The tab bar keeps the bottom; the header, the search field and the back control stay
    // clear of the status bar and, on its side, of the sensor housing.
    platform::keepInsideSafeArea(this, QMargins(), Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge);
    root->addWidget(stack_);
    // The order counts: refresh() picks the views by index, 0 for the normal view and 1 for the
    // search.
    stack_->addWidget(buildNormalView());
    stack_->addWidget(buildSearchView());

    if (dailySummary == DailySummary::StartsAfterFirstFrame)
        platform::afterFirstFrame(lifetime().context(), [this] { startDailySummary(this->container()); });
    // Comes after both views are built, since refresh() touches controls of the search view even
    // while the normal one shows.
    refreshNow();
}

void AnalysisScreen::startDailySummary(platform::ProviderContainer &container)
{
    // Loaded first, so the generation step finds the stored summaries.
    container.notifier(dailySummaryProvider)->loadAll();
    // The provider may give no service; the stored summaries are loaded all the same and nothing
    // is generated.
    if (auto service = container.read(dailySummaryServiceProvider))
        service->checkAndGenerate(container);
}

QWidget *AnalysisScreen::totalFocusCard() const { return focusCard_; }

// The calendar reaches back at least five full years, and never starts later than 2024. With today
// in 2026 the start is 1 January 2021; from 2030 on, year - 5 is past 2024, so the start stays at
// 1 January 2024.
QDate AnalysisScreen::firstCalendarDay(QDate today)
{
    return std::min(QDate(2024, 1, 1), QDate(today.year() - 5, 1, 1));
}
QDate AnalysisScreen::lastCalendarDay(QDate today) { return QDate(today.year() + 5, 12, 31); }

// Only builds and connects the widgets of the first view. Their texts, icons and figures come from
// refreshNormal(), which can therefore run again after a change of language or theme without
// building anything here twice.
QWidget *AnalysisScreen::buildNormalView()
{
    normalScroll_ = new QScrollArea;
    normalScroll_->setObjectName(QStringLiteral("analysisScroll"));
    normalScroll_->setFrameShape(QFrame::NoFrame);
    ScrollView::takeTabOnlyToScroll(normalScroll_);
    // Lets the column take the viewport's width, so with the horizontal bar switched off the
    // content is laid out to fit and grows only downwards.
    normalScroll_->setWidgetResizable(true);
    normalScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no ground of its own, so the one that AnalysisScreen::paintEvent fills
    // shows between the cards.
    normalScroll_->viewport()->setAutoFillBackground(false);
    platform::setAccessible(normalScroll_, QStringLiteral("Analysis"), QAccessible::Pane);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(20, 20, 20, 32);
    v->setSpacing(16);

    auto *head = new QHBoxLayout;
    header_ = new QLabel(column);
    header_->setObjectName(QStringLiteral("analysisTitle"));
    QFont hf = AppTheme::font(28, QFont::Black);
    hf.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    header_->setFont(hf);
    head->addWidget(header_, 1);
    auto *search = iconButton(column, QStringLiteral("searchButton"), 44);
    connect(search, &QPushButton::clicked, this, &AnalysisScreen::enterSearch);
    searchButton_ = search;
    head->addWidget(search);
    v->addLayout(head);

    focusCard_ = new detail::TotalFocusCard(column);
    v->addWidget(focusCard_);
    auto *row1 = new QHBoxLayout;
    row1->setSpacing(12);
    completedCard_ = new StatCard(AppIcon::CheckCircleOutline, true, column);
    completedCard_->setObjectName(QStringLiteral("completedCard"));
    abandonedCard_ = new StatCard(AppIcon::CancelOutline, true, column);
    abandonedCard_->setObjectName(QStringLiteral("abandonedCard"));
    // Halves of the row, unless a title needs more to be whole.
    row1->addWidget(completedCard_, 1);
    row1->addWidget(abandonedCard_, 1);
    v->addLayout(row1);
    auto *row2 = new QHBoxLayout;
    row2->setSpacing(12);
    rateCard_ = new StatCard(AppIcon::PieChartOutline, false, column);
    rateCard_->setObjectName(QStringLiteral("rateCard"));
    streakCard_ = new StatCard(AppIcon::Fire, false, column);
    streakCard_->setObjectName(QStringLiteral("streakCard"));
    row2->addWidget(rateCard_, 1);
    row2->addWidget(streakCard_, 1);
    v->addLayout(row2);

    auto *calendarCard = new CardFrame(true, column);
    calendarCard->setObjectName(QStringLiteral("calendarCard"));
    auto *cv = new QVBoxLayout(calendarCard);
    cv->setContentsMargins(10, 8, 10, 10);
    calendar_ = new platform::TableCalendar(calendarCard);
    calendar_->setObjectName(QStringLiteral("calendar"));
    const QDate today = platform::Clock::now().toLocalTime().date();
    calendar_->setRange(firstCalendarDay(today), lastCalendarDay(today));
    cv->addWidget(calendar_);
    // The calendar reports what the user did and the screen keeps the state. refreshNormal() hands
    // that state back to the calendar, so each handler must store the new value or the next
    // refresh undoes the user's step.
    connect(calendar_, &platform::TableCalendar::daySelected, this, &AnalysisScreen::onDaySelected);
    connect(calendar_, &platform::TableCalendar::formatChanged, this, &AnalysisScreen::onFormatChanged);
    connect(calendar_, &platform::TableCalendar::pageChanged, this, &AnalysisScreen::onPageChanged);
    v->addWidget(calendarCard);

    dayCard_ = new CardFrame(false, column);
    dayCard_->setObjectName(QStringLiteral("dayCard"));
    auto *dv = new QVBoxLayout(dayCard_);
    dv->setContentsMargins(18, 14, 12, 18);
    dv->setSpacing(14);
    auto *dh = new QHBoxLayout;
    dh->setSpacing(8);
    dayTitle_ = new QLabel(dayCard_);
    dayTitle_->setObjectName(QStringLiteral("dayTitle"));
    dayTitle_->setFont(AppTheme::font(16, QFont::Bold));
    dh->addWidget(dayTitle_);
    dayCount_ = new InsightPill(dayCard_);
    dayCount_->setObjectName(QStringLiteral("dayCount"));
    dayCount_->setTextFont(AppTheme::font(12, QFont::Bold));
    dh->addWidget(dayCount_);
    dh->addStretch();
    auto *summary = iconButton(dayCard_, QStringLiteral("dailySummaryButton"));
    // selectedDay_ is read at the click, not when the button is built, so the review opens for the
    // day picked by then.
    connect(summary, &QPushButton::clicked, this, [this] { openDailySummary(selectedDay_); });
    summaryButton_ = summary;
    dh->addWidget(summary);
    dv->addLayout(dh);
    timeline_ = new platform::LazyColumn(dayCard_);
    timeline_->setObjectName(QStringLiteral("dayTimeline"));
    dv->addWidget(timeline_);
    // A fixed place for the "no activity" widget. That widget is thrown away and made again, while
    // its slot keeps the position in the card; refreshNormal() shows either this slot or the
    // timeline.
    dayEmptySlot_ = new QWidget(dayCard_);
    auto *slot = new QVBoxLayout(dayEmptySlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    dv->addWidget(dayEmptySlot_);
    v->addWidget(dayCard_);
    v->addStretch();

    // The scroll area takes ownership of the widget it is given, and the column goes with it,
    // which is why neither needs a parent when created.
    normalScroll_->setWidget(new ResponsiveCenter(column));
    return normalScroll_;
}

// The counterpart of buildNormalView() for the search: a bar with the field, a count line, and
// below it one area shared by the result list and an empty state. refreshSearch() fills them.
QWidget *AnalysisScreen::buildSearchView()
{
    searchView_ = new QWidget;
    searchView_->setObjectName(QStringLiteral("searchView"));
    auto *v = new QVBoxLayout(searchView_);
    v->setContentsMargins(16, 16, 16, 0);
    v->setSpacing(12);
    searchBar_ = new PageBar(searchView_, PageBar::Leading::Back);
    searchBar_->setObjectName(QStringLiteral("searchBar"));
    back_ = searchBar_->leadingButton();
    back_->setObjectName(QStringLiteral("searchBack"));
    connect(searchBar_, &PageBar::back, this, &AnalysisScreen::leaveSearch);
    auto *box = new FieldBox(searchBar_);
    box->setFixedHeight(48);
    auto *bh = new QHBoxLayout(box);
    bh->setContentsMargins(44, 0, 6, 0);
    field_ = new QLineEdit(box);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setProperty("vorloRole", QStringLiteral("plainField"));
    field_->setFont(AppTheme::font(15));
    // searchQuery_ is the query the screen works with, and the field reports into it. The
    // comparison ends the round trip when code sets the field to the query already held, as
    // refreshSearch() and leaveSearch() do, so those calls start no further refresh.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text == searchQuery_)
            return;
        searchQuery_ = text;
        refreshNow();
    });
    bh->addWidget(field_, 1);
    auto *clear = iconButton(box, QStringLiteral("searchClear"), 32);
    clear->setIconSize(QSize(16, 16));
    connect(clear, &QPushButton::clicked, this, [this] {
        field_->clear();
        searchQuery_.clear();
        refreshNow();
    });
    clear_ = clear;
    bh->addWidget(clear);
    searchBar_->setField(box);
    v->addWidget(searchBar_);
    countLine_ = new QLabel(searchView_);
    countLine_->setObjectName(QStringLiteral("resultCount"));
    countLine_->setFont(AppTheme::font(13));
    countLine_->setProperty("vorloRole", QStringLiteral("secondary"));
    v->addWidget(countLine_);
    resultsScroll_ = new QScrollArea(searchView_);
    ScrollView::takeTabOnlyToScroll(resultsScroll_);
    resultsScroll_->setObjectName(QStringLiteral("searchResults"));
    resultsScroll_->setFrameShape(QFrame::NoFrame);
    resultsScroll_->setWidgetResizable(true);
    resultsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resultsScroll_->viewport()->setAutoFillBackground(false);
    platform::setAccessible(resultsScroll_, QStringLiteral("results"), QAccessible::List);
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *hv = new QVBoxLayout(holder);
    hv->setContentsMargins(0, 0, 0, 24);
    results_ = new platform::LazyColumn(holder);
    results_->setSpacing(12);
    hv->addWidget(results_);
    hv->addStretch();
    resultsScroll_->setWidget(holder);
    v->addWidget(resultsScroll_, 1);
    // Has the same stretch as the result list and is shown only when the list is hidden, so
    // whichever is visible fills the rest of the view.
    searchEmptySlot_ = new QWidget(searchView_);
    auto *slot = new QVBoxLayout(searchEmptySlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    v->addWidget(searchEmptySlot_, 1);
    return new ResponsiveCenter(searchView_);
}

void AnalysisScreen::refresh()
{
    // Both values are watched before the early return below, so a run that is cut short has still
    // asked for them.
    const QList<Task> tasks = watch(taskListProvider);
    const QString language = watch(localeProvider);
    // Out of view, a change made elsewhere (a task finished on the home tab) costs no reading
    // of the whole list; it is read once when the tab shows again.
    if (refreshCount() > 1 && !isVisible()) {
        // Only a later run can end here. The first one, started by the constructor while the
        // screen is not yet visible, must pass so that the widgets get their content. showEvent()
        // looks at this flag and catches up.
        stale_ = true;
        return;
    }
    stale_ = false;
    const bool dark = AppTheme::isDarkAt(this);
    stack_->setCurrentIndex(searchMode_ ? 1 : 0);
    // Both views' controls keep their names, whichever one shows.
    field_->setPlaceholderText(AppStrings::get(QStringLiteral("search_hint"), language));
    field_->setAccessibleName(AppStrings::get(QStringLiteral("search"), language));
    searchBar_->setLanguage(language);
    clear_->setIcon(AppIcons::icon(AppIcon::Close, AppTheme::of(dark).mutedText, 16));
    clear_->setAccessibleName(AppStrings::get(QStringLiteral("nav_clear"), language));
    if (searchMode_)
        refreshSearch(tasks, language, dark);
    else
        refreshNormal(tasks, language, dark);
}

// Brings the figures, the calendar and the day card up to date. It runs for every small change,
// such as another day picked, so the two costly parts, reading the list and making the timeline
// rows, are each skipped when their input is unchanged.
void AnalysisScreen::refreshNormal(const QList<Task> &tasks, const QString &language, bool dark)
{
    auto tr = [&language](const char *key) { return AppStrings::get(QString::fromLatin1(key), language); };
    const ThemeData &t = AppTheme::of(dark);
    const InsightPalette &pal = InsightPalette::of(dark);
    const QDate today = platform::Clock::now().toLocalTime().date();
    const ListKey listKey = keyOf(tasks);
    // The date belongs to the key because the streak is counted back from today: past midnight the
    // same list can give another streak. Picking a day changes neither part, so the history is not
    // read again.
    if (recordsKey_ != listKey || recordsToday_ != today) {
        records_ = analysis::RecordIndex(tasks, today);
        recordsKey_ = listKey;
        recordsToday_ = today;
    }
    // A reference into records_, good only until records_ is assigned again. Whatever outlives
    // this call, such as the click handlers and the marker predicate, takes a copy instead.
    const analysis::Figures &f = records_.figures();

    header_->setText(tr("analysis_title"));
    searchButton_->setToolTip(tr("search"));
    searchButton_->setAccessibleName(tr("search"));
    searchButton_->setIcon(AppIcons::icon(AppIcon::Search, ink(dark), 24));
    // Whole minutes are split for display: 135 gives 2 h 15 m. Hours are not folded into days, so
    // 1,500 minutes read 25 h 0 m.
    focusCard_->set(tr("total_focus_time"), f.focusMinutes / 60, f.focusMinutes % 60, dark);
    // Copies for the click handlers, which run long after this call, when records_ may hold
    // another list. QList shares its data, so a copy costs almost nothing, and the sheet opens
    // with the same tasks that the card counted.
    const QList<Task> completed = f.completed, abandoned = f.abandoned;
    completedCard_->set(tr("completed"), QString::number(f.completed.size()), std::nullopt, dark, t.success,
                        [this, completed, dark, language] {
                            showTaskList(AppStrings::get(QStringLiteral("completed"), language), completed, dark);
                        });
    abandonedCard_->set(tr("abandoned"), QString::number(f.abandoned.size()), std::nullopt, dark, t.danger,
                        [this, abandoned, dark, language] {
                            showTaskList(AppStrings::get(QStringLiteral("abandoned"), language), abandoned, dark);
                        });
    rateCard_->set(tr("completion_rate"), QString::number(f.rate) + QLatin1Char('%'), std::nullopt, dark, pal.calm, {});
    // The accent colour is passed only for a streak of at least one day; at 0 the card gets none.
    streakCard_->set(tr("streak"), QString::number(f.streak), tr("days"), dark,
                     f.streak >= 1 ? std::optional<QColor>(pal.streak) : std::nullopt, {});

    // Calendar.
    platform::CalendarStyle style;
    style.text = ink(dark);
    style.weekendText = AppTheme::fade(ink(dark), 0.6f);
    style.outsideText = AppTheme::fade(ink(dark), 0.25f);
    style.weekdayLabel = AppTheme::fade(ink(dark), 0.6f);
    style.weekendLabel = AppTheme::fade(ink(dark), 0.4f);
    style.todayFill = AppTheme::fade(ink(dark), dark ? 0.15f : 0.08f);
    style.selectedFill = ink(dark);
    // The selected day is filled with this theme's ink, so its number takes the other theme's ink
    // to stay readable on it.
    style.selectedText = ink(!dark);
    style.marker = AppTheme::fade(ink(dark), dark ? 0.7f : 0.54f);
    style.dayFont = AppTheme::font(14);
    style.titleFont = AppTheme::font(16, QFont::DemiBold);
    style.weekdayFont = AppTheme::font(12, QFont::Medium);
    calendar_->setStyle(style);
    calendar_->setToday(today);
    calendar_->setLocale(calendarLocale(language));
    calendar_->setFormat(calendarFormat_);
    // Set only when it differs. Normally onPageChanged() has already brought focusedDay_ in step
    // with the page the user turned to, and the calendar is left alone.
    if (calendar_->focusedDay() != focusedDay_)
        calendar_->setFocusedDay(focusedDay_);
    const QDate selected = selectedDay_;
    // The predicate holds the day as it is now, not the member, so a new one has to be handed over
    // on each refresh for the mark to move.
    calendar_->setSelectedPredicate([selected](QDate d) { return d == selected; });
    const QSet<QDate> days = f.days;
    calendar_->setMarkerPredicate([days](QDate d) { return days.contains(d); });
    calendar_->setMarkerDescription(AppStrings::get(QStringLiteral("calendar_has_records"), language));
    calendar_->previousButton()->setAccessibleName(AppStrings::get(QStringLiteral("calendar_previous"), language));
    calendar_->nextButton()->setAccessibleName(AppStrings::get(QStringLiteral("calendar_next"), language));

    // The day card.
    const QList<Task> records = records_.tasksForDay(selectedDay_);
    dayTitle_->setText(calendarLocale(language).toString(selectedDay_, QStringLiteral("MMM d, yyyy")));
    dayCount_->setVisible(!records.isEmpty());
    dayCount_->set(QString::number(records.size()), ink(dark), AppTheme::fade(ink(dark), 0.08f));
    summaryButton_->setToolTip(tr("daily_summary"));
    summaryButton_->setAccessibleName(tr("daily_summary"));
    summaryButton_->setIcon(AppIcons::icon(AppIcon::Sparkles, pal.sparkle, 22));
    const QString key = language + (dark ? QStringLiteral("/dark") : QStringLiteral("/light"));
    // Rows are made again only when the records, the language or the theme differ, or the timeline
    // holds another number of rows. Two days without records compare equal, so moving between them
    // keeps the empty state as it stands. On the first run the key differs from the still empty
    // shownDayKey_, which gets the empty state made even for a day without records.
    if (records != shownDay_ || key != shownDayKey_ || timeline_->count() != records.size()) {
        shownDay_ = records;
        shownDayKey_ = key;
        const int n = int(records.size());
        timeline_->reset(
            n,
            [this, records, dark, n](int i, QWidget *parent) -> QWidget * {
                const Task &task = records[i];
                // Stays empty for a task without steps to show, so the row receives no long-press
                // action. The handler holds its own copy of the task, as it may run after this
                // list has been replaced.
                std::function<void()> longPress;
                if (analysis::showsSteps(task))
                    longPress = [this, task] { showSubTasks(task); };
                return new TimelineItemWithLine(container(), task, dark, i == n - 1, longPress, parent);
            },
            56);
        if (dayEmpty_) {
            // deleteLater() acts only when control is back in the event loop, so the old widget is
            // hidden at once; otherwise it could show next to its replacement until then. The
            // pointer is cleared so that no later refresh touches the dying widget.
            dayEmpty_->hide();
            dayEmpty_->deleteLater();
            dayEmpty_ = nullptr;
        }
        if (records.isEmpty()) {
            dayEmpty_ = new EmptyStateWidget(AppIcon::EventBusy, tr("no_activity"), tr("no_activity_desc"), {}, {},
                                             dayEmptySlot_);
            dayEmpty_->setMinimumHeight(260);
            dayEmptySlot_->layout()->addWidget(dayEmpty_);
        }
    }
    timeline_->setVisible(!records.isEmpty());
    dayEmptySlot_->setVisible(records.isEmpty());
}

// Finds the records for searchQuery_ and decides between three outcomes: keep the cards, keep them
// with new emphasis, or make them again. An empty query finds nothing and shows the invitation to
// search.
void AnalysisScreen::refreshSearch(const QList<Task> &tasks, const QString &language, bool dark)
{
    const AppText text(language);
    // Setting the same text again would send the cursor to the end while the user is typing in the
    // middle of a word, so the field is written only when it differs.
    if (field_->text() != searchQuery_)
        field_->setText(searchQuery_);
    const bool typed = !searchQuery_.isEmpty();
    clear_->setVisible(typed);
    if (typed)
        prepareSearch(tasks);
    // search_ is certain to exist here only because prepareSearch() has just run for a typed
    // query. The result holds places in that index's order, not tasks, and means nothing with
    // another index.
    const std::vector<int> found = typed ? search_->find(searchQuery_) : std::vector<int>();
    countLine_->setVisible(typed);
    countLine_->setText(analysis::resultCountText(qsizetype(found.size()), language));

    const QString look = language + (dark ? QStringLiteral("/dark") : QStringLiteral("/light"));
    // The query comes first and the look last, so the look can be compared alone: "tea" and "team"
    // in English and dark both end in the same line "en/dark".
    const QString key = searchQuery_ + QLatin1Char('\n') + look;
    // Shares ownership with the card maker. A changed list makes prepareSearch() replace search_,
    // yet cards made later by the old maker still find the index their places belong to.
    const auto index = typed ? search_ : nullptr;
    const QString query = searchQuery_;
    auto card = [this, index, found, dark, query](int i, QWidget *parent) -> QWidget * {
        const Task &task = index->order().at(found[std::size_t(i)]);
        return new SearchResultCard(
            task, dark, query, [this, task, dark] { showTaskDetailCard(task, dark); }, parent);
    };
    // The index is compared as well as the places, since place 3 in a new index may be another
    // record. A change of language or theme also fails this test, as the cards take their look
    // when they are made.
    const bool sameCards = typed && found == shownResults_ && index == shownIndex_
        && shownResultsKey_.endsWith(QLatin1Char('\n') + look) && std::size_t(results_->count()) == found.size();
    if (sameCards && key != shownResultsKey_) {
        // The same records under a longer or shorter word: only the emphasis moves, in the
        // cards as they stand (making them again is most of a keystroke's cost).
        shownResultsKey_ = key;
        // The new maker replaces the old one so that cards made from now on carry the new query,
        // while the existing ones get it through setQuery(). The cast holds because the maker
        // above returns nothing but SearchResultCard.
        results_->refresh(std::move(card),
                          [&query](int, QWidget *row) { static_cast<SearchResultCard *>(row)->setQuery(query); });
    } else if (!sameCards) {
        // Index and places are stored together, for the comparison in the next refresh and for
        // searchResults().
        shownIndex_ = index;
        shownResults_ = found;
        shownResultsKey_ = key;
        results_->reset(int(found.size()), std::move(card), 110);
        if (searchEmpty_) {
            searchEmpty_->hide();
            searchEmpty_->deleteLater();
            searchEmpty_ = nullptr;
        }
        // Two different empty states: nothing typed yet asks for a query, while a query without a
        // match says so. With matches none is made and searchEmpty_ stays null.
        if (!typed)
            searchEmpty_ = new EmptyStateWidget(AppIcon::Search, text.tr(QStringLiteral("search_tasks")),
                                                text.tr(QStringLiteral("search_tasks_desc")), {}, {}, searchEmptySlot_);
        else if (found.empty())
            searchEmpty_ = new EmptyStateWidget(AppIcon::SearchOff, text.tr(QStringLiteral("no_results")),
                                                text.tr(QStringLiteral("no_results_desc")), {}, {}, searchEmptySlot_);
        if (searchEmpty_)
            searchEmptySlot_->layout()->addWidget(searchEmpty_);
    }
    const bool list = typed && !found.empty();
    resultsScroll_->setVisible(list);
    searchEmptySlot_->setVisible(!list);
}

// A tap on the day already selected does nothing, not even the haptic click. Otherwise the
// calendar's own page is taken over too, so the refresh does not turn it back to the former month.
void AnalysisScreen::onDaySelected(QDate day, QDate focusedDay)
{
    if (day == selectedDay_)
        return;
    HapticHelper(container()).selectionClick();
    selectedDay_ = day;
    focusedDay_ = focusedDay;
    refreshNow();
}

void AnalysisScreen::onFormatChanged(platform::CalendarFormat format)
{
    // refreshNormal() sets the format on the calendar again. Should that be reported back here,
    // the equal value ends it instead of starting another refresh.
    if (format == calendarFormat_)
        return;
    calendarFormat_ = format;
    refreshNow();
}

// Needs no refresh: the calendar has already turned its page, and neither the figures nor the
// day's records depend on it. The day is stored so that the next refresh keeps this page.
void AnalysisScreen::onPageChanged(QDate focusedDay) { focusedDay_ = focusedDay; }

void AnalysisScreen::enterSearch()
{
    searchMode_ = true;
    refreshNow();
    // The focus is given a little later, after the switch of views. The timer belongs to the
    // screen's lifetime, as does the callback below, because both use this.
    lifetime().singleShot(100, [this] { field_->setFocus(Qt::OtherFocusReason); });
    // Made once the search view is drawn, before the field takes the first keystroke.
    platform::afterNextFrameSettled(
        lifetime().context(),
        [this] {
            // The user may have left the search by now. leaveSearch() has then dropped the index,
            // and making it again would read the whole list for nothing.
            if (searchMode_)
                prepareSearch(read(taskListProvider));
        },
        0);
}

// Makes the index unless one for this very list exists. Both enterSearch() and refreshSearch()
// call it, so a keystroke that comes before the planned call makes it itself and the later call
// finds it done. A new object is made rather than the old one changed, since cards may still share
// the old one.
void AnalysisScreen::prepareSearch(const QList<Task> &tasks)
{
    const ListKey listKey = keyOf(tasks);
    if (search_ && searchKey_ == listKey)
        return;
    search_ = std::make_shared<const analysis::SearchIndex>(tasks);
    searchKey_ = listKey;
}

QList<Task> AnalysisScreen::searchResults() const
{
    // Reads from shownIndex_, not search_: the places were found in that index, and search_ may
    // already belong to a newer list. Without shown results the list is empty.
    return shownIndex_ ? shownIndex_->tasksAt(shownResults_) : QList<Task>();
}

// Identifies a list by revision, data address and length, so that checking for a change costs the
// same for ten tasks as for ten thousand. Copies of a QList share one address until one is
// modified. An address can be used again by a later list, which is why the revision stands beside
// it; without a notifier it counts as 0.
AnalysisScreen::ListKey AnalysisScreen::keyOf(const QList<Task> &tasks)
{
    const auto list = notifier(taskListProvider);
    return {list ? list->revision() : 0, tasks.constData(), tasks.size()};
}

void AnalysisScreen::leaveSearch()
{
    searchMode_ = false;
    // The index holds a second copy of the titles and notes, so it is let go with the search. The
    // shown index and the cards share it, and each of them must be dropped too before the memory
    // is freed.
    search_.reset();
    searchKey_.reset();
    shownIndex_.reset();
    shownResults_.clear();
    shownResultsKey_.clear();
    results_->reset(0, {}, 110);
    // Cleared before the field, so the field's change signal finds an equal query and returns; the
    // one refresh is the call at the end, with the search mode already off.
    searchQuery_.clear();
    field_->clear();
    refreshNow();
}

// Opens the tasks of a figure card in a sheet. From there a record leads on to its detail dialog
// or its steps through the two callbacks, which return to this screen's own methods. Without a
// navigator there is the haptic tap but no sheet.
void AnalysisScreen::showTaskList(const QString &title, const QList<Task> &tasks, bool dark)
{
    HapticHelper(container()).lightImpact();
    auto *nav = navigator();
    if (!nav)
        return;
    TaskListSheet::show(nav,
                        new TaskListSheet(
                            container(), title, tasks, dark,
                            [this, dark](const Task &t) { showTaskDetailCard(t, dark); },
                            [this](const Task &t) { showSubTasks(t); }));
}

void AnalysisScreen::showTaskDetailCard(const Task &task, bool dark)
{
    HapticHelper(container()).mediumImpact();
    auto *nav = navigator();
    if (!nav)
        return;
    // The language is read once at this moment and passed along, whereas the theme comes from the
    // caller, as the card that was tapped knew it.
    TaskDetailDialog::show(nav, new TaskDetailDialog(container(), task, dark, read(localeProvider)));
}

void AnalysisScreen::showSubTasks(const Task &task)
{
    HapticHelper(container()).lightImpact();
    auto *nav = navigator();
    if (!nav)
        return;
    SubTaskDisplaySheet::show(nav, new SubTaskDisplaySheet(container(), task));
}

void AnalysisScreen::openDailySummary(QDate day)
{
    HapticHelper(container()).mediumImpact();
    auto *nav = navigator();
    if (!nav)
        return;
    DailySummaryScreen::push(nav, new DailySummaryScreen(container(), day));
}

void AnalysisScreen::showEvent(QShowEvent *event)
{
    Screen::showEvent(event);
    // By now the widget counts as visible, so refresh() does not stop at its visibility test and
    // reads the list once for however many changes were missed.
    if (stale_)
        refreshNow();
}

void AnalysisScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole screen with the theme's ground, which the unfilled viewports and holders of
    // both views let through.
    p.fillRect(rect(), AppTheme::of(AppTheme::isDarkAt(this)).scaffoldBackground);
}

} // namespace vorlo
