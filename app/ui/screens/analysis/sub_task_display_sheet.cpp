/*
 * Builds a read-only sheet that lists the steps of one task under its title, a status pill and a
 * step count. The constructor lays out the widgets once from the task, whose completed flag picks
 * the badge, border and title style of the steps. What depends on the language or the theme
 * outside the painted rows is filled in by refresh(), which runs at the end of the constructor and
 * again from event() on a style change. Badges and rows look up the theme as they paint, so they
 * keep no copy of it.
 */
#include "app/ui/screens/analysis/sub_task_display_sheet.h"

#include "app/data/localization/app_strings.h"
#include "app/data/providers/locale_provider.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/kit/sheet_frame.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/base/display_text.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vorlo {

namespace {

constexpr int kRadius = 20;

QColor ink(bool dark) { return AppTheme::of(dark).ink; }

// The 28 x 28 rounded square: a green check for a completed task, else the position.
class Badge : public QWidget {
public:
    // The accessible text is set once here and must agree with text(). For a done task both give
    // the check mark and position has no effect.
    Badge(bool done, int position, QWidget *parent) : QWidget(parent), done_(done), position_(position)
    {
        setFixedSize(28, 28);
        platform::setAccessible(this, done ? QStringLiteral("✓") : QString::number(position), QAccessible::StaticText);
    }
    QString text() const { return done_ ? QStringLiteral("✓") : QString::number(position_); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
        QColor bg = done_ ? t.success : ink(t.dark);
        bg.setAlphaF(done_ ? 0.15f : 0.06f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        if (done_) {
            AppIcons::paint(p, AppIcon::Check, QRectF(5, 5, 18, 18), t.success);
            return;
        }
        p.setPen(ink(t.dark));
        p.setFont(AppTheme::font(13, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool done_;
    int position_;
};

// A step row; a completed task's rows have a faint green border.
class StepRow : public QWidget {
public:
    StepRow(bool done, QWidget *parent) : QWidget(parent), done_(done) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = AppTheme::of(AppTheme::isDarkAt(this));
        QColor bg = ink(t.dark);
        bg.setAlphaF(0.03f);
        p.setBrush(bg);
        QColor border = done_ ? t.success : ink(t.dark);
        border.setAlphaF(done_ ? 0.3f : 0.06f);
        p.setPen(QPen(border, 1));
        // The half-pixel inset keeps the 1-pixel border on the outermost pixels. Drawn on the bare
        // rect, half of its width would fall outside the widget and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    bool done_;
};

// A label on a filled capsule: paintEvent draws the ground in color, then QLabel draws the text
// over it. The constructor leaves color an invalid QColor, so the owner must set it before the
// first paint; refresh() does.
class Pill : public QLabel {
public:
    Pill(QWidget *parent) : QLabel(parent)
    {
        setFont(AppTheme::font(12, QFont::Bold));
        setContentsMargins(10, 3, 10, 3);
        AppTheme::setRole(this, StyleRole::OnMedia);
    }
    QColor color;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // Half the height as the radius makes the ends fully round: a pill 22 high gets a radius
        // of 11.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // This painter must end before QLabel::paintEvent opens its own, since a widget can have
        // only one active painter at a time.
        p.end();
        QLabel::paintEvent(e);
    }
};

} // namespace

// The base class is initialised before task_, so the title is read from task before the move. The
// body must use task_, as task has been moved from.
SubTaskDisplaySheet::SubTaskDisplaySheet(platform::ProviderContainer &container, Task task, QWidget *parent)
    : Screen(container, platform::displayText(task.title()), parent), task_(std::move(task))
{
    setObjectName(QStringLiteral("SubTaskDisplaySheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 16);
    layout->setSpacing(0);
    SheetFrame::attach(this, kRadius, SheetFrame::Ground::Card);
    layout->addWidget(SheetFrame::dragHandle(this), 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    auto *head = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = new QLabel(platform::displayText(task_.title()), this);
    title_->setFont(AppTheme::font(18, QFont::Bold));
    title_->setWordWrap(true);
    texts->addWidget(title_);
    auto *meta = new QHBoxLayout;
    meta->setSpacing(8);
    pill_ = new Pill(this);
    pill_->setObjectName(QStringLiteral("statusPill"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("stepCount"));
    AppTheme::setRole(count_, StyleRole::Secondary);
    count_->setFont(AppTheme::font(13));
    meta->addWidget(pill_);
    meta->addWidget(count_);
    meta->addStretch();
    texts->addLayout(meta);
    head->addLayout(texts, 1);
    auto *close = new QPushButton(this);
    // refresh() finds the button by this name to give it its icon and accessible name, so both
    // strings must stay equal.
    close->setObjectName(QStringLiteral("close"));
    AppTheme::setRole(close, StyleRole::IconButton);
    close->setFixedSize(36, 36);
    close->setIconSize(QSize(22, 22));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, [this] { closeRoute(); });
    head->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(head);
    layout->addSpacing(12);
    auto *divider = new QFrame(this);
    AppTheme::setRole(divider, StyleRole::Divider);
    layout->addWidget(divider);
    layout->addSpacing(12);

    auto *scroll = new ScrollView(platform::displayText(task_.title()), QAccessible::List, this);
    // Made without a parent: setWidget below hands it to the scroll view once its rows are in
    // place.
    list_ = new QWidget;
    auto *rows = new QVBoxLayout(list_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    const bool done = task_.isCompleted();
    int position = 0;
    for (const SubTask &s : task_.subTasks()) {
        auto *row = new StepRow(done, list_);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(12);
        // The pre-increment numbers the badges from 1. It also counts for a completed task, whose
        // badges ignore the number.
        auto *badge = new Badge(done, ++position, row);
        badges_.append(badge);
        h->addWidget(badge, 0, Qt::AlignTop);
        auto *v = new QVBoxLayout;
        v->setSpacing(2);
        auto *t = new QLabel(row);
        t->setFont(AppTheme::font(15, QFont::DemiBold));
        if (done) {
            // The strike-through needs rich text, so the title is escaped first; otherwise an
            // ampersand or angle bracket in it would be read as markup.
            t->setTextFormat(Qt::RichText);
            t->setText(QStringLiteral("<s>") + platform::displayText(s.title()).toHtmlEscaped()
                       + QStringLiteral("</s>"));
        } else {
            t->setTextFormat(Qt::PlainText);
            t->setText(platform::displayText(s.title()));
        }
        // The plain title, so assistive technology is not given the strike-through tags in the
        // label's text.
        t->setAccessibleName(platform::displayText(s.title()));
        t->setWordWrap(true);
        if (done)
            AppTheme::setRole(t, StyleRole::Secondary);
        titles_.append(t);
        // The cast drops the part of a minute left over: 90 seconds show as 1 min and 45 seconds
        // as 0 min.
        const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(s.estimatedDuration()).count();
        auto *m = new QLabel(QString::number(minutes) + QStringLiteral(" min"), row);
        m->setFont(AppTheme::font(12));
        AppTheme::setRole(m, StyleRole::Secondary);
        minutes_.append(m);
        v->addWidget(t);
        v->addWidget(m);
        h->addLayout(v, 1);
        rows->addWidget(row);
    }
    // Takes the height left over, so a short list stays at the top instead of spreading its rows.
    rows->addStretch();
    scroll->setWidget(list_);
    layout->addWidget(scroll, 1);
    empty_ = new QLabel(QStringLiteral("No subtasks"), this);
    empty_->setObjectName(QStringLiteral("noSubtasks"));
    empty_->setAlignment(Qt::AlignCenter);
    AppTheme::setRole(empty_, StyleRole::Secondary);
    layout->addWidget(empty_, 1);
    // The list and this label share the same place in the layout; the two opposite tests leave
    // exactly one of them visible.
    empty_->setVisible(task_.subTasks().isEmpty());
    scroll->setVisible(!task_.subTasks().isEmpty());
    // Must come last: refresh() writes to pill_, count_ and the close button, which have to exist
    // by then.
    refreshNow();
}

QFuture<std::any> SubTaskDisplaySheet::show(platform::Navigator *nav, SubTaskDisplaySheet *sheet)
{
    platform::SheetOptions o = SheetFrame::options(QStringLiteral("SubTaskDisplaySheet"));
    // The order is the opening height, then the lower and the upper limit of the drag.
    o.fractions = platform::SheetFractions{0.5, 0.3, 0.85};
    o.isScrollControlled = true;
    return nav->showModalBottomSheet(sheet, o);
}

QStringList SubTaskDisplaySheet::badges() const
{
    QStringList out;
    // The cast holds because badges_ is filled only in the constructor, and only with Badge
    // objects.
    for (auto *b : badges_)
        out << static_cast<Badge *>(b)->text();
    return out;
}

void SubTaskDisplaySheet::refresh()
{
    const QString language = watch(localeProvider);
    const bool done = task_.isCompleted();
    // A task that is not completed reads as abandoned; there is no third state here.
    pill_->setText(AppStrings::get(done ? QStringLiteral("completed") : QStringLiteral("abandoned"), language));
    // The pointer to member picks the colour field, read from the light theme in either case, so
    // the pill's ground is the same in both themes.
    static_cast<Pill *>(pill_)->color = AppTheme::of(false).*(done ? &ThemeData::success : &ThemeData::danger);
    count_->setText(QString::number(task_.subTasks().size()) + QLatin1Char(' ')
                    + AppStrings::get(QStringLiteral("steps"), language));
    if (auto *close = findChild<QPushButton *>(QStringLiteral("close"))) {
        // The icon is made with a fixed ink, so it has to be made anew when the theme changes.
        close->setIcon(AppIcons::icon(AppIcon::Close, ink(AppTheme::isDarkAt(this)), 22));
        close->setAccessibleName(AppStrings::get(QStringLiteral("nav_close"), language));
    }
}

bool SubTaskDisplaySheet::event(QEvent *e)
{
    // The close icon takes the ink of the theme the sheet is shown in.
    const bool restyle = e->type() == QEvent::Polish || e->type() == QEvent::StyleChange;
    // The base class handles the event first, so the refresh works on the new style; its result is
    // returned unchanged.
    const bool handled = Screen::event(e);
    if (restyle)
        refreshNow();
    return handled;
}

} // namespace vorlo
