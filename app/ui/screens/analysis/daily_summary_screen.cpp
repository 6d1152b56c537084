/*
 * Builds the page that reviews one day: three figures, a donut of focused minutes, a written
 * summary and a card for each of the day's tasks. The figures, donut and cards are recomputed from
 * the task list in refresh(). The written part comes from the stored summaries, or from the AI
 * service when none is stored and the day is over. loadOrGenerateSummary() and generateSummary()
 * only set the state fields (loading, too early, error or text), and buildAISummarySection() turns
 * that state into widgets, so a change of state has to be followed by refreshNow() to be seen.
 */
#include "app/ui/screens/analysis/daily_summary_screen.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/daily_summary_provider.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/providers/task_list_provider.h"
#include "app/data/services/ai_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/responsive_center.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"
#include "platform/base/accessibility.h"
#include "platform/base/clock.h"
#include "platform/base/display_text.h"
#include "platform/kit/future_watch.h"
#include "platform/kit/lazy_column.h"
#include "platform/kit/safe_area.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace vorlo {

namespace {

QColor ink(bool dark) { return AppTheme::of(dark).ink; }

// Asks for the theme at every paint and keeps no dark flag, so unlike QuickStat it needs no setter
// call when the theme changes.
class CardFrame : public QWidget {
public:
    explicit CardFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintInsightCard(p, QRectF(rect()).adjusted(1, 1, -1, -2), AppTheme::isDarkAt(this), false);
    }
};

// A tinted box with an icon at its start (the encouragement and the hint).
class TintBox : public QWidget {
public:
    // The box draws only the background and the icon, which covers x from 12 to 30. Whoever puts a
    // layout in it has to keep the text clear of that; buildAISummarySection() uses a left margin
    // of 40, which leaves a gap of 10.
    TintBox(AppIcon icon, QColor tint, QWidget *parent) : QWidget(parent), icon_(icon), tint_(tint) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(tint_, 0.1f));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        AppIcons::paint(p, icon_, QRectF(12, 12, 18, 18), tint_);
    }

private:
    AppIcon icon_;
    QColor tint_;
};

QLabel *textLabel(const QString &text, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *l = new QLabel(text, parent);
    // The label would otherwise guess the format and could render a text that looks like markup.
    // The summary's words pass through here, so they are shown exactly as they came.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    if (secondary)
        l->setProperty("vorloRole", QStringLiteral("secondary"));
    return l;
}

// One card of the day's task list.
class TaskSummaryCard : public QWidget {
public:
    // Expects a task that is completed or abandoned: whatever is not completed gets the danger
    // colour, and the pill then reads as abandoned. Texts and colours are fixed here for one
    // language and one theme, so a change of either needs a new card; refresh() sees to that
    // through its key.
    TaskSummaryCard(const Task &task, bool dark, const QString &language, QWidget *parent)
        : QWidget(parent), task_(task), dark_(dark)
    {
        const ThemeData &t = AppTheme::of(dark);
        const InsightPalette &pal = InsightPalette::of(dark);
        auto *v = new QVBoxLayout(this);
        // The wide left margin keeps the text off the coloured strip that paintEvent() draws from
        // x 6 to 10.
        v->setContentsMargins(20, 12, 14, 12);
        v->setSpacing(6);
        auto *top = new QHBoxLayout;
        auto *title = new QLabel(task.title(), this);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        QFont tf = AppTheme::font(15, QFont::DemiBold);
        tf.setStrikeOut(task.isAbandoned());
        title->setFont(tf);
        if (task.isAbandoned())
            title->setProperty("vorloRole", QStringLiteral("secondary"));
        top->addWidget(title, 1);
        auto *pill = new InsightPill(this);
        pill->setTextFont(AppTheme::font(11, QFont::Bold));
        const QColor c = task.isCompleted() ? t.success : t.danger;
        pill->set(
            AppStrings::get(task.isCompleted() ? QStringLiteral("completed") : QStringLiteral("abandoned"), language),
            c, AppTheme::fade(c, 0.12f));
        top->addWidget(pill, 0, Qt::AlignTop);
        v->addLayout(top);
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        planned_ = QString::number(analysis::wholeMinutes(task.totalDuration())) + QStringLiteral("m ")
            + AppStrings::get(QStringLiteral("summary_planned"), language);
        line->addWidget(textLabel(planned_, AppTheme::font(12), this, true));
        // Without a deviation the line holds just the planned time. A value of 5 gives "+5 min" in
        // the overrun colour, and -3 gives "-3 min" in the underrun colour, because the number
        // brings its own minus sign and only the plus has to be added. A 0 would count as not
        // over: "0 min", underrun.
        if (const auto d = analysis::summaryDeviation(task)) {
            deviation_ = (*d > 0 ? QStringLiteral("+") : QString()) + QString::number(*d) + QStringLiteral(" min");
            auto *dev = new InsightPill(this);
            dev->setPadding(0, 0);
            dev->setTextFont(AppTheme::font(12, QFont::Bold));
            dev->set(deviation_, *d > 0 ? pal.overrun : pal.underrun, Qt::transparent);
            line->addWidget(dev);
        }
        line->addStretch();
        v->addLayout(line);
        setAccessibleName(task.title());
    }
    QString planned_, deviation_;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(dark_);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(ink(dark_), 0.04f));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setBrush(task_.isCompleted() ? t.success : t.danger);
        // The strip tells the outcome by colour: it follows the card's height and stays 10 short
        // of the top and bottom edges, so a title that wraps makes it longer.
        p.drawRoundedRect(QRectF(6, 10, 4, height() - 20), 2, 2);
    }

private:
    Task task_;
    bool dark_;
};

} // namespace

namespace detail {

// One figure with its icon above and its label below, all painted by hand. No child label carries
// the text, so set() also has to put it into the accessible name, or a screen reader would find
// nothing to read.
class QuickStat : public QWidget {
public:
    explicit QuickStat(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(96);
        platform::setAccessible(this, QString(), QAccessible::StaticText);
    }
    void set(const QString &label, const QString &value, AppIcon icon, const QColor &iconColor, bool dark)
    {
        label_ = label;
        value_ = value;
        icon_ = icon;
        color_ = iconColor;
        dark_ = dark;
        setAccessibleName(label + QStringLiteral(": ") + value);
        update();
    }
    QString value() const { return value_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintInsightCard(p, QRectF(rect()).adjusted(1, 1, -1, -2), dark_, false);
        AppIcons::paint(p, icon_, QRectF(width() / 2.0 - 11, 12, 22, 22), color_);
        QFont vf = AppTheme::font(20, QFont::Bold);
        p.setFont(vf);
        p.setPen(ink(dark_));
        // A value too wide for the tile is cut with an ellipsis here, while value() and the
        // accessible name keep it whole.
        p.drawText(QRect(4, 38, width() - 8, 28), Qt::AlignCenter,
                   QFontMetrics(vf).elidedText(value_, Qt::ElideRight, width() - 8));
        p.setFont(AppTheme::font(12));
        p.setPen(AppTheme::fade(ink(dark_), 0.55f));
        p.drawText(QRect(4, 66, width() - 8, 20), Qt::AlignCenter, label_);
    }

private:
    QString label_, value_;
    AppIcon icon_ = AppIcon::Timer;
    QColor color_;
    bool dark_ = false;
};

// The donut of focused minutes per title, with its wrapped legend below.
class FocusBreakdownChart : public QWidget {
public:
    static constexpr double kAspect = 1.3;
    static constexpr double kHole = 40;
    static constexpr double kGroupRadius = 55;
    static constexpr double kOthersRadius = 50;
    static constexpr double kGap = 4;

    explicit FocusBreakdownChart(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        platform::setAccessible(this, QString(), QAccessible::Chart);
    }
    // Takes over the sections and the total that everything else here divides by. The total has to
    // be summed before the names are built, since each percentage in them is a share of it. For 30
    // and 10 minutes the total is 40.
    void set(QList<analysis::Section> sections, bool dark, const QString &language)
    {
        sections_ = std::move(sections);
        dark_ = dark;
        language_ = language;
        total_ = 0;
        for (const auto &s : sections_)
            total_ += s.minutes;
        QStringList names;
        for (const auto &s : sections_)
            names << legendText(s) + QLatin1Char(' ') + QString::number(analysis::sectionPercent(s.minutes, total_))
                    + QLatin1Char('%');
        setAccessibleName(names.join(QStringLiteral(", ")));
        // The height depends on how many lines the legend wraps to, so new titles or another
        // language can change it and the layout has to ask again.
        updateGeometry();
        update();
    }
    const QList<analysis::Section> &sections() const { return sections_; }
    QString legendText(const analysis::Section &s) const
    {
        const QString name = s.others ? AppStrings::get(QStringLiteral("summary_others"), language_) : s.title;
        return name + QStringLiteral(" (") + QString::number(s.minutes)
            + AppStrings::get(QStringLiteral("minutes"), language_) + QStringLiteral(")");
    }
    QColor colorOf(const analysis::Section &s) const
    {
        // The chart colours repeat after six ranks, so rank 7 gets the same colour as rank 1. The
        // collected rest has a colour of its own and takes no part in that cycle.
        const InsightPalette &pal = InsightPalette::of(dark_);
        return s.others ? pal.others : pal.chart[size_t(s.rank % 6)];
    }

    bool hasHeightForWidth() const override { return true; }
    // The donut's area, a gap of 16 and the wrapped legend, or nothing without sections. At a
    // width of 340 the donut gets int(340 / 1.3) = 261, so the legend starts at 277. paintEvent()
    // works out the same start, and the two have to be changed together or the legend is cut off.
    int heightForWidth(int w) const override
    {
        if (sections_.isEmpty())
            return 0;
        return int(w / kAspect) + 16 + legendHeight(w);
    }
    QSize sizeHint() const override { return {340, heightForWidth(340)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The total is a divisor for every angle below, so a chart whose minutes add up to 0
        // paints nothing.
        if (sections_.isEmpty() || total_ <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double chartH = width() / kAspect;
        const QPointF c(width() / 2.0, chartH / 2.0);
        const bool several = sections_.size() > 1;
        // The gaps: a band 4 wide along every boundary between two sections.
        QPainterPath boundaries;
        double start = 0; // clockwise from three o'clock
        for (const auto &s : sections_) {
            const double a = start * M_PI / 180.0;
            boundaries.moveTo(c);
            // Each line runs from the centre to 40 + 55 + 4 = 99, a little past the largest outer
            // radius of 95, so that the cut goes clean through the ring.
            boundaries.lineTo(c + QPointF(std::cos(a), std::sin(a)) * (kHole + kGroupRadius + 4));
            // Sections of 30 and 10 minutes sweep 270 and 90 degrees, so the boundaries lie at 0
            // and 270. The end of the last section is the start of the first and needs no line of
            // its own.
            start += 360.0 * double(s.minutes) / double(total_);
        }
        QPainterPathStroker stroker;
        stroker.setWidth(kGap);
        // The stroke is centred on the boundary, so each neighbour loses half of the gap, 2 on
        // either side. The gap thus keeps the same width from the hole to the rim, which it would
        // not if the angles were shortened instead.
        const QPainterPath cut = stroker.createStroke(boundaries);
        start = 0;
        QVariantList inks;
        for (const auto &s : sections_) {
            const double sweep = 360.0 * double(s.minutes) / double(total_);
            const double outer = kHole + (s.others ? kOthersRadius : kGroupRadius);
            const QRectF ring(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
            QPainterPath wedge;
            if (several) {
                // Qt counts arc angles counterclockwise, while start and sweep run clockwise,
                // hence the minus signs. The path follows the outer rim clockwise, then the hole's
                // rim back the other way; arcTo() joins the two with a straight line and
                // closeSubpath() adds the second side.
                wedge.arcMoveTo(ring, -start);
                wedge.arcTo(ring, -start, -sweep);
                wedge.arcTo(QRectF(c.x() - kHole, c.y() - kHole, 2 * kHole, 2 * kHole), -(start + sweep), sweep);
                wedge.closeSubpath();
                wedge = wedge.subtracted(cut);
            } else {
                // A single section is a full ring without boundaries. The cut would leave a slit
                // at three o'clock, so the hole is simply taken out of a circle.
                wedge.addEllipse(ring);
                QPainterPath hole;
                hole.addEllipse(c, kHole, kHole);
                wedge = wedge.subtracted(hole);
            }
            p.fillPath(wedge, colorOf(s));
            // The share, in white on the section (black on a pale one).
            const double mid = (start + sweep / 2) * M_PI / 180.0;
            // The middle of the ring's thickness: 40 + 55 / 2 = 67.5 for a title and 65 for the
            // collected rest, whose ring is thinner. With y pointing down, cos and sin of the
            // clockwise angle give the matching point directly.
            const double r = kHole + (outer - kHole) / 2;
            const QPointF at = c + QPointF(std::cos(mid), std::sin(mid)) * r;
            const QFont font = AppTheme::font(11, QFont::Bold);
            const QString share = QString::number(analysis::sectionPercent(s.minutes, total_)) + QLatin1Char('%');
            // Within this loop the name hides the function ink(), so the theme's ink cannot be
            // asked for here by that name.
            const QColor ink = AppTheme::inkOnAccent(colorOf(s));
            p.setFont(font);
            p.setPen(ink);
            const QRectF box(at.x() - 24, at.y() - 9, 48, 18);
            p.drawText(box, Qt::AlignCenter, share);
            inks << platform::drawnInk(QFontMetrics(font).boundingRect(box.toRect(), Qt::AlignCenter, share), ink,
                                       false);
            start += sweep;
        }
        // Replaced as a whole at each paint, so the property describes the shares of the last
        // paint and none of an earlier set of sections.
        setProperty(platform::kDrawnInkProperty, inks);
        paintLegend(p, int(chartH) + 16);
    }

private:
    // Points into sections_, so an entry is valid only until set() replaces the list. Both users
    // make the entries afresh and drop them at once.
    struct Entry {
        QRectF box;
        const analysis::Section *section;
    };
    // Lays the entries out like words in a paragraph, and serves both measuring and painting so
    // that the two agree. With a width of 300 and entries of 120, 120 and 100, the first starts at
    // 0 and the second at 136; the third would start at 272 and end at 372, so it moves to the
    // next line.
    QList<Entry> legendEntries(int w, int top) const
    {
        QList<Entry> out;
        const QFont f = AppTheme::font(12);
        const QFontMetricsF fm(f);
        double x = 0, y = top;
        const double lineH = std::max(16.0, fm.height());
        for (const auto &s : sections_) {
            // A dot of 12, a gap of 6, the text and 2 to spare. An entry is never wider than the
            // whole line; a longer title is elided when painted.
            const double ew = std::min<double>(w, 12 + 6 + std::ceil(fm.horizontalAdvance(legendText(s))) + 2);
            // An entry at the start of a line stays there even if it fills it, so no empty line
            // can arise.
            if (x > 0 && x + ew > w) {
                x = 0;
                y += lineH + 8;
            }
            out.append({QRectF(x, y, ew, lineH), &s});
            x += ew + 16;
        }
        return out;
    }
    int legendHeight(int w) const
    {
        const auto entries = legendEntries(w, 0);
        // Lines are only added downwards, so the last entry's bottom edge is the height of the
        // whole legend.
        return entries.isEmpty() ? 0 : int(std::ceil(entries.last().box.bottom()));
    }
    void paintLegend(QPainter &p, int top)
    {
        const QFont f = AppTheme::font(12);
        p.setFont(f);
        for (const Entry &e : legendEntries(width(), top)) {
            p.setPen(Qt::NoPen);
            p.setBrush(colorOf(*e.section));
            p.drawEllipse(QRectF(e.box.left(), e.box.center().y() - 6, 12, 12));
            p.setPen(AppTheme::fade(ink(dark_), 0.8f));
            p.drawText(e.box.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(f).elidedText(legendText(*e.section), Qt::ElideRight, int(e.box.width() - 18)));
        }
    }

    QList<analysis::Section> sections_;
    qint64 total_ = 0;
    bool dark_ = false;
    QString language_;
};

} // namespace detail

DailySummaryScreen::DailySummaryScreen(platform::ProviderContainer &container, QDate day, QWidget *parent)
    : Screen(container, QStringLiteral("Daily Summary"), parent), day_(day)
{
    setObjectName(QStringLiteral("DailySummaryScreen"));
    auto *root = new QVBoxLayout(this);
    platform::keepInsideSafeArea(this, QMargins(),
                                 Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge); // the page scrolls to the bottom edge
    root->setSpacing(0);
    bar_ = new PageBar(this, PageBar::Leading::Close);
    connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
    root->addWidget(bar_);

    auto *scroll = new QScrollArea(this);
    ScrollView::takeTabOnlyToScroll(scroll);
    scroll->setObjectName(QStringLiteral("summaryScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the column stay unfilled, so the background that the page paints in its own
    // paintEvent() shows through behind the cards.
    scroll->viewport()->setAutoFillBackground(false);
    platform::setAccessible(scroll, QStringLiteral("Daily Summary"), QAccessible::Pane);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(20, 8, 20, 32);
    v->setSpacing(20);
    heading_ = new QLabel(column);
    heading_->setObjectName(QStringLiteral("summaryDay"));
    heading_->setWordWrap(true);
    heading_->setFont(AppTheme::font(24, QFont::Bold));
    v->addWidget(heading_);
    auto *stats = new QHBoxLayout;
    stats->setSpacing(10);
    // The places are fixed: refresh() fills 0 with the completed count, 1 with the abandoned count
    // and 2 with the focus time.
    for (int i = 0; i < 3; ++i) {
        auto *s = new detail::QuickStat(column);
        stats_.append(s);
        stats->addWidget(s, 1);
    }
    v->addLayout(stats);
    breakdown_ = new CardFrame(column);
    auto *bv = new QVBoxLayout(breakdown_);
    bv->setContentsMargins(18, 16, 18, 18);
    bv->setSpacing(12);
    breakdownTitle_ = new QLabel(breakdown_);
    breakdownTitle_->setFont(AppTheme::font(16, QFont::Bold));
    bv->addWidget(breakdownTitle_);
    chart_ = new detail::FocusBreakdownChart(breakdown_);
    chart_->setObjectName(QStringLiteral("focusChart"));
    bv->addWidget(chart_);
    v->addWidget(breakdown_);
    aiCard_ = new CardFrame(column);
    aiCard_->setObjectName(QStringLiteral("aiCard"));
    // The layout installs itself on the card and belongs to it. buildAISummarySection() casts the
    // card's layout to this very type, so another kind of layout here needs a change there too.
    new QVBoxLayout(aiCard_);
    v->addWidget(aiCard_);
    taskSection_ = new QWidget(column);
    auto *tv = new QVBoxLayout(taskSection_);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    taskHeadingIcon_ = new InsightPill(taskSection_);
    taskHeadingIcon_->setObjectName(QStringLiteral("taskHeadingIcon"));
    taskHeadingIcon_->setPadding(0, 0);
    taskHeadingIcon_->setIconSize(20);
    heading->addWidget(taskHeadingIcon_, 0, Qt::AlignVCenter);
    taskHeading_ = new QLabel(taskSection_);
    taskHeading_->setFont(AppTheme::font(16, QFont::Bold));
    heading->addWidget(taskHeading_, 1);
    tv->addLayout(heading);
    cards_ = new platform::LazyColumn(taskSection_);
    cards_->setSpacing(10);
    tv->addWidget(cards_);
    v->addWidget(taskSection_);
    v->addStretch();
    scroll->setWidget(new ResponsiveCenter(column));
    root->addWidget(scroll, 1);

    // Comes after all widgets are made, because generateSummary() may refresh the page at once.
    // The refresh that follows is needed for the two ways that return without one: a stored
    // summary and a day that is too early.
    loadOrGenerateSummary();
    refreshNow();
}

QAbstractButton *DailySummaryScreen::closeButton() const { return bar_->leadingButton(); }

// Escape closes the page as the bar's close button does. The caller makes the page, since only it
// knows the container and the day.
QFuture<std::any> DailySummaryScreen::push(platform::Navigator *nav, DailySummaryScreen *screen)
{
    platform::RouteOptions o;
    o.name = QStringLiteral("DailySummaryScreen");
    o.closesOnEscape = true;
    return nav->push(screen, o);
}

void DailySummaryScreen::loadOrGenerateSummary()
{
    const DailySummaryMap map = read(dailySummaryProvider);
    const auto it = map.find(DailySummary::dateKey(day_));
    // A stored summary wins whatever the day, today included, and no request is made for it.
    if (it != map.end()) {
        summary_ = it->second.summary();
        encouragement_ = it->second.encouragement();
        improvement_ = it->second.improvement();
        return;
    }
    // A day that is not over yet is not summarised: its record could still change, and a
    // stored summary would stop the daily check from writing the real one.
    if (day_ >= platform::Clock::now().toLocalTime().date()) {
        tooEarly_ = true;
        return;
    }
    generateSummary();
}

void DailySummaryScreen::generateSummary()
{
    const QList<Task> tasks = read(taskListProvider);
    // With nothing recorded on the day there is nothing to ask the service for. The error is a key
    // of the string table, which buildAISummarySection() translates, and the retry button beside
    // it runs this check again against the then current list.
    if (analysis::summaryDayTasks(tasks, day_).isEmpty()) {
        error_ = QStringLiteral("no_tasks_to_summarize");
        refreshNow();
        return;
    }
    // Set before the refresh, so that the spinner replaces the retry button and a second click
    // cannot start another request. An error of an earlier try may stay in place meanwhile,
    // because the loading state is looked at first.
    loading_ = true;
    refreshNow();
    auto ai = read(aiServiceProvider);
    auto summaries = notifier(dailySummaryProvider);
    const QDateTime date(day_, QTime(0, 0));
    QPointer<DailySummaryScreen> self(this);
    // Bound to the application, not to the page: a result that arrives after the page closed
    // is still stored.
    platform::whenFinished(ai->generateDailySummary(tasks, date, read(localeProvider)), qApp,
                           [self, summaries](const QFuture<DailySummary> &f) {
                               std::optional<DailySummary> result;
                               QString failure;
                               try {
                                   // Asking for the result of a future that has none is not
                                   // allowed, so that case is sorted out first. A failure is
                                   // thrown again by waitForFinished(); if it returns quietly the
                                   // work was cancelled, and the throw below turns that into a
                                   // failure too. The copy shares the same state and is there
                                   // because waitForFinished() is not const.
                                   if (f.resultCount() == 0) {
                                       QFuture<DailySummary>(f).waitForFinished(); // rethrows the failure
                                       throw std::runtime_error("cancelled");
                                   }
                                   result = QFuture<DailySummary>(f).result();
                               } catch (const std::exception &e) {
                                   failure = platform::errorText(e);
                               } catch (...) {
                                   failure = QStringLiteral("unknown error");
                               }
                               if (result && summaries)
                                   summaries->addSummary(*result);
                               // The page may have been closed while the service worked. Storing
                               // the result has to come before this check, and everything after it
                               // needs the page.
                               if (!self)
                                   return;
                               self->loading_ = false;
                               if (result) {
                                   self->summary_ = result->summary();
                                   self->encouragement_ = result->encouragement();
                                   self->improvement_ = result->improvement();
                                   self->error_.reset();
                               } else {
                                   self->error_ = failure.isEmpty() ? QStringLiteral("unknown error") : failure;
                               }
                               self->refreshNow();
                           });
}

// Read back from the tiles, so these are the values of the last refresh() and not a new count.
QStringList DailySummaryScreen::quickStats() const
{
    QStringList out;
    for (auto *s : stats_)
        out << s->value();
    return out;
}

QList<analysis::Section> DailySummaryScreen::sections() const { return chart_->sections(); }

QStringList DailySummaryScreen::legend() const
{
    QStringList out;
    for (const auto &s : chart_->sections())
        out << chart_->legendText(s);
    return out;
}

// Asks isHidden() and not isVisible(), as aiCardTexts() does: a widget is not visible until its
// window is shown, whereas this tells whether the page itself has hidden the card.
bool DailySummaryScreen::showsChart() const { return !breakdown_->isHidden() && !chart_->sections().isEmpty(); }

QStringList DailySummaryScreen::aiCardTexts() const
{
    QStringList out;
    if (aiCard_->isHidden())
        return out;
    for (auto *l : aiCard_->findChildren<QLabel *>())
        out << l->text();
    return out;
}

void DailySummaryScreen::refresh()
{
    // Watched, not just read, so a change of the task list or the language brings the page up to
    // date while it is open.
    const QList<Task> tasks = watch(taskListProvider);
    const QString language = watch(localeProvider);
    const bool dark = AppTheme::isDarkAt(this);
    auto tr = [&language](const char *key) { return AppStrings::get(QString::fromLatin1(key), language); };
    const ThemeData &t = AppTheme::of(dark);
    const InsightPalette &pal = InsightPalette::of(dark);

    bar_->setTitle(tr("daily_summary"), AppTheme::font(18, QFont::Bold));
    bar_->setLanguage(language);
    heading_->setText(AppLocale::localeFor(language).toString(day_, tr("date_long_weekday")));

    const QList<Task> dayTasks = analysis::summaryDayTasks(tasks, day_);
    int completed = 0, abandoned = 0;
    qint64 focus = 0;
    for (const Task &task : dayTasks) {
        // Only completed tasks add to the focus time, and one without an actual duration still
        // counts as completed. Two completed tasks of 25 and 50 minutes and an abandoned one give
        // 2, 1 and 75. Minutes are made whole for each task before they are added.
        if (task.isCompleted()) {
            ++completed;
            if (task.actualDuration())
                focus += analysis::wholeMinutes(*task.actualDuration());
        }
        if (task.isAbandoned())
            ++abandoned;
    }
    stats_[0]->set(tr("completed"), QString::number(completed), AppIcon::CheckCircle, t.success, dark);
    stats_[1]->set(tr("abandoned"), QString::number(abandoned), AppIcon::Cancel, t.danger, dark);
    stats_[2]->set(tr("focus_time"), QString::number(focus) + tr("minutes"), AppIcon::Timer, pal.calm, dark);

    breakdown_->setVisible(completed > 0);
    breakdownTitle_->setText(tr("focus_breakdown"));
    // The empty list matters as well as hiding the card: it clears what sections(), legend() and
    // showsChart() report from before.
    chart_->set(completed > 0 ? analysis::focusBreakdown(dayTasks) : QList<analysis::Section>{}, dark, language);

    buildAISummarySection(language, dark);

    taskSection_->setVisible(!dayTasks.isEmpty());
    taskHeading_->setText(tr("summary_tasks"));
    taskHeadingIcon_->set(QString(), t.ink, Qt::transparent, AppIcon::List);
    taskHeadingIcon_->setAccessibleName(taskHeading_->text());
    const QString key = language + (dark ? QStringLiteral("/dark") : QStringLiteral("/light"));
    // The cards are made anew only when the day's tasks, the language or the theme differ. A
    // refresh for the written summary alone, such as from spinner to text, leaves them as they
    // are.
    if (dayTasks != shownTasks_ || key != shownKey_ || cards_->count() != dayTasks.size()) {
        shownTasks_ = dayTasks;
        shownKey_ = key;
        cards_->reset(
            int(dayTasks.size()),
            [dayTasks, dark, language](int i, QWidget *parent) -> QWidget * {
                return new TaskSummaryCard(dayTasks[i], dark, language, parent);
            },
            64);
    }
}

// Empties the card and fills it again for exactly one state, the first that applies: loading, too
// early, error, no summary (the card is hidden) or the text. The order is part of the rule, since
// several of the fields can be set at the same time.
void DailySummaryScreen::buildAISummarySection(const QString &language, bool dark)
{
    auto tr = [&language](const QString &key) { return AppStrings::get(key, language); };
    const ThemeData &t = AppTheme::of(dark);
    const InsightPalette &pal = InsightPalette::of(dark);
    auto *v = static_cast<QVBoxLayout *>(aiCard_->layout());
    while (QLayoutItem *item = v->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A click on retry leads here while the button is still sending its signal, so it must
            // not be deleted on the spot. Hiding it takes it out of sight until the event loop
            // deletes it.
            w->hide();
            w->deleteLater();
        }
        delete item->layout();
        delete item;
    }
    // The old button is on its way to deletion, so the pointer is cleared at once and set again
    // only in the error state.
    retry_ = nullptr;
    v->setContentsMargins(18, 16, 18, 18);
    v->setSpacing(12);
    auto iconLine = [&](AppIcon icon, const QColor &color, const QString &text, const QFont &font) {
        auto *row = new QWidget(aiCard_);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto *mark = new InsightPill(row);
        mark->setPadding(0, 0);
        mark->setIconSize(18);
        mark->set(QString(), color, Qt::transparent, icon);
        // The mark has no text of its own, so it carries the line's text as its name.
        mark->setAccessibleName(text);
        h->addWidget(mark, 0, Qt::AlignTop);
        h->addWidget(textLabel(text, font, row), 1);
        v->addWidget(row);
    };
    if (loading_) {
        auto *row = new QWidget(aiCard_);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto *spinner = new SmallSpinner(18, 2, row);
        spinner->setObjectName(QStringLiteral("summarySpinner"));
        spinner->setColor(pal.sparkle);
        h->addWidget(spinner, 0, Qt::AlignVCenter);
        h->addWidget(textLabel(tr(QStringLiteral("generating_summary")), AppTheme::font(14), row), 1);
        v->addWidget(row);
        aiCard_->show();
        return;
    }
    if (tooEarly_) {
        iconLine(AppIcon::InfoOutline, t.info, tr(QStringLiteral("daily_summary_too_early")), AppTheme::font(14));
        aiCard_->show();
        return;
    }
    if (error_) {
        iconLine(AppIcon::InfoOutline, t.danger, tr(*error_), AppTheme::font(14));
        auto *retry = new QPushButton(AppIcons::icon(AppIcon::Refresh, t.accent, 18), tr(QStringLiteral("retry")),
                                      aiCard_);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setProperty("vorloRole", QStringLiteral("accentButton"));
        retry->setCursor(Qt::PointingHandCursor);
        connect(retry, &QPushButton::clicked, this, [this] { generateSummary(); });
        retry_ = retry;
        v->addWidget(retry, 0, Qt::AlignLeft);
        aiCard_->show();
        return;
    }
    if (!summary_) {
        aiCard_->hide();
        return;
    }
    aiCard_->show();
    iconLine(AppIcon::Sparkles, pal.sparkle, tr(QStringLiteral("ai_insight")), AppTheme::font(16, QFont::Bold));
    v->addWidget(textLabel(*summary_, AppTheme::font(15), aiCard_));
    auto tinted = [&](AppIcon icon, const QColor &tint, const QString &text, bool italic) {
        auto *box = new TintBox(icon, tint, aiCard_);
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(40, 12, 12, 12);
        QFont f = AppTheme::font(14);
        f.setItalic(italic);
        h->addWidget(textLabel(text, f, box));
        v->addWidget(box);
    };
    // The two extras are independent of each other: either can be missing, and its box is then
    // left out without a gap.
    if (encouragement_)
        tinted(AppIcon::Heart, t.danger, *encouragement_, true);
    if (improvement_)
        tinted(AppIcon::Lightbulb, pal.streak, *improvement_, false);
}

void DailySummaryScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Covers the whole widget, including the strips at the screen's edges that the safe area keeps
    // free of content.
    p.fillRect(rect(), AppTheme::of(AppTheme::isDarkAt(this)).scaffoldBackground);
}

} // namespace vorlo
