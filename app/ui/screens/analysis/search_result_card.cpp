/*
 * Builds the card of one found task: a row with time and status, the title, the journal note if it
 * matches, and a footer of tags. The constructor lays all this out once; setQuery() later rewrites
 * just the parts that depend on the query, the title's highlights and the note, so a card can stay
 * in place while the user types. The card is itself the button, and its paintEvent draws the
 * ground while child widgets show the content.
 */
#include "app/ui/screens/analysis/search_result_card.h"
#include "platform/base/display_text.h"

#include "app/data/repositories/task_queries.h"
#include "app/ui/screens/analysis/analysis_records.h"
#include "app/ui/screens/analysis/insight_pill.h"
#include "app/ui/screens/analysis/stat_card.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "app/ui/theme/insight_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vorlo {

namespace {

// Keeps the alpha, so a translucent highlight stays translucent in rich text. An alpha of 89 out
// of 255 is written as 0.35.
QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

} // namespace

// Returns HTML, so a label that shows it must use Qt::RichText, as title_ and note_ do.
QString SearchResultCard::buildHighlightedText(const QString &text, const QString &query, bool isDark)
{
    const QString style =
        QStringLiteral("font-weight:700; background-color:%1").arg(cssColor(InsightPalette::of(isDark).highlight));
    return analysis::highlightedHtml(text, query, style);
}

SearchResultCard::SearchResultCard(Task task, bool isDark, QString query, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), task_(std::move(task)), dark_(isDark), query_(std::move(query)), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A stored title may be megabytes: what shows, and is named, is its start.
    setText(platform::displayText(task_.title()));
    // The button's own text, set above, is not painted, since paintEvent draws no text; the title
    // is seen through title_.
    setAccessibleName(platform::displayText(task_.title()));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a card made without a handler ignores the tap.
        if (onTap_)
            onTap_();
    });
    const ThemeData &t = AppTheme::of(dark_);
    const InsightPalette &pal = InsightPalette::of(dark_);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    auto *clock = new InsightPill(this);
    clock->setPadding(0, 0);
    clock->setIconSize(14);
    clock->set(QString(), t.mutedText, Qt::transparent, AppIcon::Schedule);
    // Must follow set(), which has just replaced the name with its empty text.
    clock->setAccessibleName(QStringLiteral("time"));
    top->addWidget(clock);
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(AppTheme::font(12));
    time_->setProperty("vorloRole", QStringLiteral("secondary"));
    // The fixed English locale keeps month names the same whatever the system language; the time
    // is converted to the user's zone first.
    time_->setText(QLocale(QLocale::English, QLocale::UnitedStates)
                       .toString(recordTime(task_).toLocalTime(), QStringLiteral("MMM d, yyyy • HH:mm")));
    top->addWidget(time_);
    top->addStretch();
    status_ = new InsightPill(this);
    status_->setTextFont(AppTheme::font(10, QFont::Bold));
    status_->setRadius(6);
    // Completed is tested first, and a task that is neither completed nor abandoned falls to the
    // pending mark.
    if (task_.isCompleted())
        status_->set(QStringLiteral("✓"), t.success, AppTheme::fade(t.success, 0.15f));
    else if (task_.isAbandoned())
        status_->set(QStringLiteral("✗"), t.danger, AppTheme::fade(t.danger, 0.15f));
    else
        status_->set(QStringLiteral("•••"), pal.pending, AppTheme::fade(pal.pending, 0.15f));
    top->addWidget(status_);
    v->addLayout(top);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("resultTitle"));
    title_->setTextFormat(Qt::RichText);
    title_->setFont(AppTheme::font(16, QFont::DemiBold));
    title_->setWordWrap(true);
    title_->setText(buildHighlightedText(platform::displayText(task_.title()), query_, dark_));
    // The label holds markup, so the plain title is given as its name to keep tags out of what a
    // screen reader says.
    title_->setAccessibleName(platform::displayText(task_.title()));
    v->addWidget(title_);

    // Called between title and footer on purpose: the layout holds two items now, so the note's
    // fixed index 2 is its end, and the footer added later comes below it.
    placeNote();

    const auto minutes = analysis::resultMinutesText(task_);
    // The row is made only if at least one tag will fill it, so a card without tags has no empty,
    // spaced line at the bottom.
    if (minutes || task_.isQuickFocus() || task_.isDecision()) {
        auto *foot = new QHBoxLayout;
        foot->setSpacing(12);
        // Adds one pill and records its text in footer_, so that list follows the order on screen:
        // minutes, then Quick Focus, then Decision. One task can carry all three.
        auto tag = [&](const QString &text, const QColor &color, AppIcon icon) {
            auto *pill = new InsightPill(this);
            pill->setPadding(0, 0);
            pill->setIconSize(14);
            pill->setTextFont(AppTheme::font(12, QFont::Medium));
            pill->set(text, color, Qt::transparent, icon);
            foot->addWidget(pill);
            footer_ << text;
        };
        if (minutes)
            tag(*minutes, t.mutedText, AppIcon::Timer);
        if (task_.isQuickFocus())
            tag(QStringLiteral("Quick Focus"), pal.quickFocus, AppIcon::Hourglass);
        if (task_.isDecision())
            tag(QStringLiteral("Decision"), pal.sparkle, AppIcon::Die);
        foot->addStretch();
        v->addLayout(foot);
    }
}

void SearchResultCard::setQuery(const QString &query)
{
    // The same query would give the same text, so the markup is not built again.
    if (query == query_)
        return;
    query_ = query;
    title_->setText(buildHighlightedText(platform::displayText(task_.title()), query_, dark_));
    placeNote();
}

void SearchResultCard::placeNote()
{
    // The note appears only while it matches the query. Deleting the label also takes it out of
    // the layout, and the null pointer lets a later match create it afresh.
    if (!task_.journalNote() || !analysis::matches(*task_.journalNote(), query_)) {
        delete note_;
        note_ = nullptr;
        return;
    }
    const QString excerpt = analysis::noteExcerpt(*task_.journalNote());
    if (!note_) {
        note_ = new QLabel(this);
        note_->setObjectName(QStringLiteral("resultNote"));
        note_->setTextFormat(Qt::RichText);
        QFont nf = AppTheme::font(13);
        nf.setItalic(true);
        note_->setFont(nf);
        note_->setWordWrap(true);
        note_->setProperty("vorloRole", QStringLiteral("secondary"));
        // The excerpt depends on the note and not on the query, so the name set at creation stays
        // right while the highlights below change.
        note_->setAccessibleName(excerpt);
        // Under the title: the card's column is the time's row, the title, the note, the footer.
        static_cast<QVBoxLayout *>(layout())->insertWidget(2, note_);
        // A child added to a card already on screen is not shown along with it and needs its own
        // show(). During construction the card is still hidden, and showing it later brings the
        // note with it.
        if (isVisible())
            note_->show();
    }
    // Reached by a new label and a kept one alike, so the highlights follow the present query in
    // both cases.
    note_->setText(buildHighlightedText(excerpt, query_, dark_));
}

void SearchResultCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintInsightCard(p, QRectF(rect()).adjusted(1, 1, -1, -2), dark_);
    if (isDown()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::fade(AppTheme::of(dark_).ink, 0.04f));
        // Uses the same inset rectangle as the card's ground, so the pressed tint does not spill
        // past it.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), 16, 16);
    }
}

} // namespace vorlo
