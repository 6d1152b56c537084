/*
 * Shows the achievements as a scrolling grid and opens a details sheet for the one tapped.
 * refresh() reads the language and the gamification state, compares them with what the grid last
 * showed and rebuilds the cells only on a difference. The cells sit in no layout: layoutCells()
 * places them by hand after a rebuild and whenever the event filter sees the grid resize, and each
 * cell then shortens its own texts to fit. The static title, description and date helpers are
 * shared by the grid and the sheet, so both word an achievement alike.
 */
#include "app/ui/screens/settings/achievements_screen.h"

#include "app/data/localization/app_locale.h"
#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/data/services/gamification_service.h"
#include "app/ui/kit/achievement_badge.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/kit/tap_target.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/safe_area.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kColumns = 3;
// Used both between cells and along the grid's edges, so a row holds kColumns + 1 gaps.
constexpr int kGap = 16;

// One grid cell: the badge at 64, the title on one line, the description on up to three.
class Cell : public TapTarget {
public:
    Cell(const Achievement &a, const QString &language, QWidget *parent) : TapTarget(parent)
    {
        const QString title = AchievementsScreen::achievementTitle(a, language);
        // Assistive tools get the full texts, since the visible labels may be cut short.
        setAccessibleTexts(title, AchievementsScreen::achievementDescription(a, language));
        setProperty("unlocked", a.isUnlocked());
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(6, 10, 6, 6);
        v->setSpacing(6);
        v->addWidget(new AchievementBadge(a.icon(), 64, a.isUnlocked(), false, this), 0, Qt::AlignHCenter);
        title_ = new QLabel(this);
        title_->setObjectName(QStringLiteral("cellTitle"));
        title_->setTextFormat(Qt::PlainText);
        title_->setAlignment(Qt::AlignCenter);
        title_->setFont(AppTheme::font(13, QFont::Bold));
        // The label asks for no width of its own, so a long title is cut to the cell instead of
        // pushing for more room. The description does the same.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The label stays empty for now; resizeEvent() fills it once the width is known.
        fullTitle_ = title;
        if (!a.isUnlocked())
            AppTheme::setRole(title_, StyleRole::Secondary);
        v->addWidget(title_);
        desc_ = new QLabel(this);
        desc_->setObjectName(QStringLiteral("cellDescription"));
        desc_->setTextFormat(Qt::PlainText);
        desc_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        desc_->setWordWrap(true);
        desc_->setFont(AppTheme::font(11));
        AppTheme::setRole(desc_, StyleRole::Secondary);
        desc_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fullDesc_ = AchievementsScreen::achievementDescription(a, language);
        // The stretch gives the description all the height left over, and its top alignment keeps
        // it close under the title.
        v->addWidget(desc_, 1);
    }
    QString fullTitle_, fullDesc_;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // 12 is the left and right margin of 6 each: a cell 109 wide leaves 97 for text. The floor
        // of 10 keeps the width positive in a tiny cell.
        const int w = std::max(10, width() - 12);
        // Shortening starts from the stored full text each time, so words cut in a narrow cell
        // come back when it widens.
        title_->setText(QFontMetrics(title_->font()).elidedText(fullTitle_, Qt::ElideRight, w));
        desc_->setText(elideLines(fullDesc_, desc_->font(), w, 3));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(this);
        QColor bg = t.onBackground;
        // A 4% tint of the theme's foreground colour sets the cell off from the page on light and
        // dark themes alike.
        bg.setAlphaF(0.04f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }

private:
    // The text wrapped at word boundaries (any character in Chinese) to at most `lines` lines,
    // the last one ending in an ellipsis when the text goes on.
    static QString elideLines(const QString &text, const QFont &font, int width, int lines)
    {
        QString flat = text;
        // QTextLayout does not break at a newline character but does at a line separator, so
        // breaks in the text are converted first. The replacement is one character for one, which
        // keeps the line offsets valid for flat.
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList out;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString piece = flat.mid(line.textStart(), line.textLength());
            piece.remove(QChar::LineSeparator);
            // On the last allowed line everything still to come is taken, not just this line's
            // piece, so elidedText() can see whether the text goes on. With lines at 3 this
            // happens once two lines are stored. A rest that fits is kept whole; a shorter text
            // never gets here.
            if (out.size() == lines - 1) {
                const QString rest = flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
                out << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
                break;
            }
            out << piece.trimmed();
        }
        layout.endLayout();
        // The breaks chosen above are written as newlines, which a plain-text label shows as line
        // breaks.
        return out.join(QLatin1Char('\n'));
    }
    QLabel *title_;
    QLabel *desc_;
};

} // namespace

QString AchievementsScreen::formatDate(const QDateTime &at, const QString &language)
{
    // The pattern is looked up for the language the strings are shown in, while month names come
    // from the locale of the language passed in.
    return AppLocale::localeFor(language).toString(
        at.date(), AppStrings::get(QStringLiteral("date_month_day_year"), AppStrings::shownLanguage(language)));
}

QString AchievementsScreen::achievementTitle(const Achievement &a, const QString &language)
{
    const QString key = QStringLiteral("ach_") + a.id() + QStringLiteral("_title");
    const QString text = AppStrings::get(key, language);
    // A result equal to the key counts as a missing translation, and the achievement's own title
    // is used instead. An id of x is looked up as ach_x_title.
    return text == key ? a.title() : text;
}

QString AchievementsScreen::achievementDescription(const Achievement &a, const QString &language)
{
    const QString key = QStringLiteral("ach_") + a.id() + QStringLiteral("_desc");
    const QString text = AppStrings::get(key, language);
    // Falls back in the same way as the title, to the achievement's own description.
    return text == key ? a.description() : text;
}

AchievementsScreen::AchievementsScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("Achievements"), parent)
{
    setObjectName(QStringLiteral("AchievementsScreen"));
    auto *column = new QVBoxLayout(this);
    platform::keepInsideSafeArea(this, QMargins(),
                                 Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge); // the grid scrolls to the bottom edge
    column->setSpacing(0);
    bar_ = new PageBar(this);
    connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
    column->addWidget(bar_);
    auto *scroll = new QScrollArea(this);
    ScrollView::takeTabOnlyToScroll(scroll);
    scroll->setObjectName(QStringLiteral("achievementGrid"));
    platform::setAccessible(scroll, QStringLiteral("Achievements"), QAccessible::List);
    scroll->setFrameShape(QFrame::NoFrame);
    // The grid takes the viewport's width, while its height follows the minimum that layoutCells()
    // sets; beyond the viewport's height it scrolls.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget;
    grid_->setAutoFillBackground(false);
    grid_->installEventFilter(this); // the cells follow the grid's width
    scroll->setWidget(grid_);
    column->addWidget(scroll, 1);
    // This comes last because refresh() writes to bar_ and grid_, which must exist by then.
    refreshNow();
}

QFuture<std::any> AchievementsScreen::open(platform::Navigator *nav, platform::ProviderContainer &container)
{
    // Without a navigator no screen is created and the caller gets a default-constructed future.
    if (!nav)
        return {};
    platform::RouteOptions o;
    o.name = QStringLiteral("AchievementsScreen");
    o.closesOnEscape = true;
    return nav->push(new AchievementsScreen(container), o);
}

void AchievementsScreen::refresh()
{
    const QString language = watch(localeProvider);
    const GamificationState state = watch(gamificationServiceProvider);
    const QString title = AppStrings::get(QStringLiteral("achievements_title"), language);
    QFont f = AppTheme::font(18, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    bar_->setTitle(title, f);
    bar_->setLanguage(language);
    setAccessibleName(title);
    // An unchanged list in an unchanged language keeps its cells. The cells_ test lets the first
    // call through, when there is nothing on screen to keep.
    if (state.achievements() == shown_ && language == shownLanguage_ && !cells_.isEmpty())
        return;
    shown_ = state.achievements();
    shownLanguage_ = language;
    // deleteLater() leaves an old cell alive until control returns to the event loop, in case it
    // is still handling an event. Clearing the list right away keeps layoutCells() from touching
    // it.
    for (auto *c : cells_)
        c->deleteLater();
    cells_.clear();
    for (const Achievement &a : shown_) {
        auto *cell = new Cell(a, language, grid_);
        // The handler holds its own copy of the achievement, because a refers into shown_, which
        // the next rebuild replaces.
        connect(cell, &TapTarget::clicked, this, [this, a] { showAchievementDetails(a); });
        cell->setObjectName(QStringLiteral("achievement_") + a.id());
        // A child added to a parent that is already visible stays hidden until it is shown.
        cell->show();
        cells_.append(cell);
    }
    // New cells have no position yet, and a rebuild alone need not resize the grid, so the event
    // filter cannot be relied on here.
    layoutCells();
}

bool AchievementsScreen::eventFilter(QObject *watched, QEvent *e)
{
    // The event is passed on to the base class afterwards, so the grid still gets its resize.
    if (watched == grid_ && e->type() == QEvent::Resize)
        layoutCells();
    return Screen::eventFilter(watched, e);
}

void AchievementsScreen::layoutCells()
{
    // Three per row, 16 apart and 16 from the edges; a cell is 0.75 as wide as it is high.
    const int width = grid_->width();
    // A grid 392 wide loses four gaps of 16, and the remaining 328 gives cells 109 wide and 145
    // high. Below 60 the width stops shrinking, so a very narrow grid has its right-hand cells cut
    // off instead.
    const int cellW = std::max(60, (width - kGap * (kColumns + 1)) / kColumns);
    const int cellH = int(cellW / 0.75);
    for (int i = 0; i < cells_.size(); ++i) {
        // Index 4 is row 1, column 1: with cells of 109 by 145 it sits at x 141, y 177.
        const int r = i / kColumns, c = i % kColumns;
        cells_[i]->setGeometry(kGap + c * (cellW + kGap), kGap + r * (cellH + kGap), cellW, cellH);
    }
    // Rounds up so a part-filled row counts: 7 cells make 3 rows, and none make 0, leaving just
    // the top gap as the height. A resize caused by this minimum runs the layout again, but an
    // unchanged width gives the same result.
    const int rows = (int(cells_.size()) + kColumns - 1) / kColumns;
    grid_->setMinimumHeight(kGap + rows * (cellH + kGap));
}

QFuture<std::any> AchievementsScreen::showAchievementDetails(const Achievement &achievement)
{
    auto *nav = navigator();
    if (!nav)
        return {};
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("AchievementDetailsSheet"));
    o.isScrollControlled = true;
    return nav->showModalBottomSheet(new AchievementDetailsSheet(container(), achievement), o);
}

// ---- details -------------------------------------------------------------------------------

AchievementDetailsSheet::AchievementDetailsSheet(platform::ProviderContainer &container, Achievement achievement,
                                                 QWidget *parent)
    : Screen(container, achievement.title(), parent), achievement_(std::move(achievement))
{
    // The base class is initialised before achievement_, so it reads the title before the
    // parameter is moved from. In this body use achievement_, never the parameter.
    setObjectName(QStringLiteral("AchievementDetailsSheet"));
    const QString language = read(localeProvider);
    const AppText text(language);
    const bool unlocked = achievement_.isUnlocked();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(24, 12, 24, 24);
    v->setSpacing(0);
    SheetFrame::attach(this, 28);
    v->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    v->addSpacing(24);
    v->addWidget(new AchievementBadge(achievement_.icon(), 100, unlocked, false, this), 0, Qt::AlignHCenter);
    v->addSpacing(20);
    title_ = new QLabel(AchievementsScreen::achievementTitle(achievement_, language), this);
    title_->setObjectName(QStringLiteral("detailTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setFont(AppTheme::font(22, QFont::Bold));
    if (!unlocked)
        AppTheme::setRole(title_, StyleRole::Secondary);
    // Uses the translated title, where the base class was given the achievement's own one.
    setAccessibleName(title_->text());
    v->addWidget(title_);
    v->addSpacing(10);
    description_ = new QLabel(AchievementsScreen::achievementDescription(achievement_, language), this);
    description_->setObjectName(QStringLiteral("detailDescription"));
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setFont(AppTheme::font(15));
    v->addWidget(description_);
    // Both tests matter: the date is dereferenced below, and an unlocked achievement may lack one.
    // In that case the divider and the date row are left out and date_ is not assigned here.
    if (unlocked && achievement_.unlockedAt()) {
        v->addSpacing(20);
        auto *divider = new QFrame(this);
        AppTheme::setRole(divider, StyleRole::Divider);
        divider->setFixedHeight(1);
        v->addWidget(divider);
        v->addSpacing(16);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new QLabel(this);
        icon->setPixmap(AppIcons::pixmap(AppIcon::CalendarMonth, AppTheme::of(false).neutralAction, 18));
        // The stretches at both ends of the row keep the icon and date centred together.
        row->addStretch();
        row->addWidget(icon);
        date_ = new QLabel(text.tr(QStringLiteral("unlocked_at")) + QStringLiteral(": ")
                               + AchievementsScreen::formatDate(*achievement_.unlockedAt(), language),
                           this);
        date_->setObjectName(QStringLiteral("unlockDate"));
        AppTheme::setRole(date_, StyleRole::Secondary);
        date_->setFont(AppTheme::font(13));
        row->addWidget(date_);
        row->addStretch();
        v->addLayout(row);
    }
    v->addSpacing(28);
    auto *ok = new QPushButton(text.tr(QStringLiteral("ok_cool")), this);
    ok->setObjectName(QStringLiteral("okCool"));
    AppTheme::setLarge(ok);
    ok->setCursor(Qt::PointingHandCursor);
    connect(ok, &QPushButton::clicked, this, [this] { closeRoute(); });
    v->addWidget(ok);
    refreshNow();
}

void AchievementsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a theme change shows with the next repaint.
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

} // namespace vorlo
