/*
 * Builds the digest page once and then keeps it in step with the morning report provider. The
 * constructor stacks three pages (spinner, error with a retry button, scrolling digest) and fills
 * none of them with report data. refresh() reads the provider's state, picks the page to show and,
 * when there is a report, refills the digest and rebuilds its news rows. The retry button only
 * asks the provider to fetch again; the outcome reaches the page through refresh(). view() reads
 * the state back from the stack, so no separate flag has to be kept in step.
 */
#include "app/ui/screens/settings/morning_report_screen.h"

#include "app/data/services/morning_report_service.h"
#include "app/ui/kit/account_widgets.h"
#include "app/ui/kit/network_image.h"
#include "app/ui/kit/page_bar.h"
#include "app/ui/kit/scroll_view.h"
#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"
#include "platform/base/accessibility.h"
#include "platform/kit/safe_area.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace vorlo {

namespace {

// The quote card: a faint rounded box.
class QuoteCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The theme is looked up at each paint and its foreground colour used at 5 percent, so the
    // card is a faint tint of whatever background lies behind it, light or dark.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = AppTheme::of(this).onBackground;
        c.setAlphaF(0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

// The small dot before a news line.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::of(this).info);
        p.drawEllipse(QRectF(rect()));
    }
};

// The middle of a text's first line as it is laid out: a Chinese line falls back to a family
// whose line is taller than the digest's own, so the family's metrics alone put it too high.
double firstLineMiddle(const QString &text, const QFont &font)
{
    // Only the text before the first newline is laid out, so "a\nb" is measured as "a". No width
    // is set on the line, so endLayout() lays it out unbroken; its height must therefore be read
    // after that call. The plain font metrics serve only when no valid line came out.
    QTextLayout layout(text.section(QLatin1Char('\n'), 0, 0), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.y() + line.height() / 2 : QFontMetricsF(font).height() / 2;
}

// Takes the font by value, so the caller's font is left alone. AbsoluteSpacing counts in pixels,
// not percent: 2.0 puts two more pixels between letters.
QFont spaced(QFont f, double spacing)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

} // namespace

QFont MorningReportScreen::font(int pixelSize, QFont::Weight weight)
{
    return AppTheme::font(pixelSize, weight, FontRole::Digest);
}

// Every widget that refresh() touches must exist before refreshNow() at the end. The order of the
// addWidget() calls on the stack matters too: it gives the digest index 2, which refresh() uses.
MorningReportScreen::MorningReportScreen(platform::ProviderContainer &container, QWidget *parent)
    : Screen(container, QStringLiteral("DAILY DIGEST"), parent)
{
    setObjectName(QStringLiteral("MorningReportScreen"));
    auto *column = new QVBoxLayout(this);
    platform::keepInsideSafeArea(this, QMargins(),
                                 Qt::TopEdge | Qt::LeftEdge | Qt::RightEdge); // the report scrolls to the bottom edge
    column->setSpacing(0);
    bar_ = new PageBar(this);
    bar_->setTitle(QStringLiteral("DAILY DIGEST"), spaced(font(14, QFont::Black), 2.0));
    connect(bar_, &PageBar::back, this, [this] { closeRoute(); });
    column->addWidget(bar_);

    pages_ = new QStackedWidget(this);
    column->addWidget(pages_, 1);

    // 1. loading
    loading_ = new QWidget;
    {
        auto *l = new QVBoxLayout(loading_);
        auto *spinner = new SmallSpinner(36, 3.5, loading_);
        spinner->setObjectName(QStringLiteral("digestSpinner"));
        spinner->setColor(AppTheme::of(false).info);
        platform::setAccessible(spinner, QStringLiteral("Loading"), QAccessible::Animation);
        l->addStretch();
        l->addWidget(spinner, 0, Qt::AlignCenter);
        l->addStretch();
    }
    // The first page added to a QStackedWidget becomes its current one, so the spinner is what
    // shows until refresh() chooses.
    pages_->addWidget(loading_);

    // 2. error
    error_ = new QWidget;
    {
        auto *l = new QVBoxLayout(error_);
        l->setContentsMargins(32, 0, 32, 0);
        l->setSpacing(12);
        errorIcon_ = new QLabel(error_);
        errorIcon_->setPixmap(AppIcons::pixmap(AppIcon::ErrorOutline, AppTheme::lightTheme().danger, 56));
        errorIcon_->setAlignment(Qt::AlignCenter);
        errorIcon_->setAccessibleName(QStringLiteral("error"));
        errorHeading_ = new QLabel(QStringLiteral("无法加载早报"), error_);
        errorHeading_->setAlignment(Qt::AlignCenter);
        errorHeading_->setFont(font(18, QFont::Bold));
        errorText_ = new QLabel(error_);
        errorText_->setObjectName(QStringLiteral("digestError"));
        // The text comes from the provider's error, so it is shown literally; automatic detection
        // could take angle brackets in it for markup.
        errorText_->setTextFormat(Qt::PlainText);
        errorText_->setAlignment(Qt::AlignCenter);
        errorText_->setWordWrap(true);
        errorText_->setFont(font(14));
        AppTheme::setRole(errorText_, StyleRole::Secondary);
        retry_ = new QPushButton(QStringLiteral("RETRY"), error_);
        retry_->setObjectName(QStringLiteral("retry"));
        retry_->setFont(spaced(font(14, QFont::Bold), 1.2));
        retry_->setCursor(Qt::PointingHandCursor);
        retry_->setMinimumWidth(140);
        // The constructor's parameter hides the member function container(), hence the explicit
        // this. Nothing is switched here: the page follows the provider's new state.
        connect(retry_, &QPushButton::clicked, this, [this] { this->container().refresh(morningReportProvider); });
        l->addStretch();
        l->addWidget(errorIcon_);
        l->addWidget(errorHeading_);
        l->addWidget(errorText_);
        l->addSpacing(12);
        l->addWidget(retry_, 0, Qt::AlignCenter);
        l->addStretch();
    }
    pages_->addWidget(error_);

    // 3. the digest
    auto *scroll = new QScrollArea;
    ScrollView::takeTabOnlyToScroll(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long labels wrap instead of running out sideways,
    // where no scroll bar is offered.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the report fills its background, so the colour painted by
    // paintEvent() shows through.
    scroll->viewport()->setAutoFillBackground(false);
    platform::setAccessible(scroll, QStringLiteral("DAILY DIGEST"), QAccessible::Pane);
    report_ = new QWidget;
    report_->setAutoFillBackground(false);
    {
        auto *l = new QVBoxLayout(report_);
        l->setContentsMargins(20, 8, 20, 32);
        l->setSpacing(0);
        header_ = new NetworkImage(report_);
        header_->setObjectName(QStringLiteral("digestHeader"));
        header_->setFixedHeight(240);
        header_->setCornerRadius(20);
        platform::setAccessible(header_, QStringLiteral("header image"), QAccessible::Graphic);
        l->addWidget(header_);
        l->addSpacing(24);
        date_ = new QLabel(report_);
        date_->setObjectName(QStringLiteral("digestDate"));
        date_->setTextFormat(Qt::PlainText);
        date_->setWordWrap(true);
        date_->setFont(font(28, QFont::ExtraBold));
        l->addWidget(date_);
        l->addSpacing(20);
        quoteCard_ = new QuoteCard(report_);
        auto *q = new QHBoxLayout(quoteCard_);
        q->setContentsMargins(16, 16, 16, 16);
        q->setSpacing(12);
        quoteIcon_ = new QLabel(quoteCard_);
        quoteIcon_->setAccessibleName(QStringLiteral("quote"));
        q->addWidget(quoteIcon_, 0, Qt::AlignTop);
        quote_ = new QLabel(quoteCard_);
        quote_->setObjectName(QStringLiteral("digestQuote"));
        quote_->setTextFormat(Qt::PlainText);
        quote_->setWordWrap(true);
        quote_->setFont(font(16, QFont::Medium));
        q->addWidget(quote_, 1);
        l->addWidget(quoteCard_);
        l->addSpacing(28);
        latest_ = new QLabel(QStringLiteral("LATEST UPDATES"), report_);
        latest_->setFont(spaced(font(12, QFont::Black), 2.0));
        AppTheme::setRole(latest_, StyleRole::Secondary);
        l->addWidget(latest_);
        l->addSpacing(16);
        // The rows have a layout of their own, so refresh() can append to it and they still land
        // between the heading and the closing stretch. That stretch takes the spare height of a
        // short digest.
        newsColumn_ = new QVBoxLayout;
        newsColumn_->setSpacing(16);
        l->addLayout(newsColumn_);
        l->addStretch();
    }
    scroll->setWidget(report_);
    pages_->addWidget(scroll);
    refreshNow();
}

// Without a navigator nothing is created and the caller gets a default future that carries no
// result.
QFuture<std::any> MorningReportScreen::open(platform::Navigator *nav, platform::ProviderContainer &container)
{
    if (!nav)
        return {};
    platform::RouteOptions o;
    o.name = QStringLiteral("MorningReportScreen");
    o.closesOnEscape = true;
    return nav->push(new MorningReportScreen(container), o);
}

// The scroll area is not kept in a field, so the digest is recognised as the page that is neither
// of the other two.
MorningReportScreen::View MorningReportScreen::view() const
{
    if (pages_->currentWidget() == error_)
        return View::Error;
    if (pages_->currentWidget() == loading_)
        return View::Loading;
    return View::Report;
}

void MorningReportScreen::refresh()
{
    const auto value = watch(morningReportProvider);
    const ThemeData &t = AppTheme::of(this);
    // A pixmap has its colour baked in, so the icon is drawn anew on each refresh, before the
    // early returns, to match the current theme.
    quoteIcon_->setPixmap(AppIcons::pixmap(AppIcon::FormatQuote, t.info, 24));
    // The error is tested first, so a failed outcome is shown even if a report could also be had
    // from the value.
    if (value.hasError()) {
        errorText_->setText(QString::fromStdString(value.error()));
        pages_->setCurrentWidget(error_);
        return;
    }
    std::optional<MorningReport> report = value.hasValue() ? std::optional(value.value()) : value.valueOrNone();
    if (!report) {
        // A retry after an error keeps the error on screen until its outcome arrives.
        pages_->setCurrentWidget(pages_->currentWidget() == error_ ? error_ : loading_);
        return;
    }
    const QString image = report->headImage();
    // An empty address hides the picture and the layout gives up its 240 pixels; the spacing of 24
    // below it is a separate item and stays.
    header_->setVisible(!image.isEmpty());
    header_->setUrl(image);
    date_->setText(report->date());
    quote_->setText(report->weiyu());
    // Rows are rebuilt, not reused. deleteLater() leaves the old ones to the event loop, while
    // both lists are emptied at once: news_ points at labels owned by those rows, so newsLabels()
    // must not hand them out any more.
    for (auto *row : newsRows_)
        row->deleteLater();
    newsRows_.clear();
    news_.clear();
    for (const QString &line : report->news()) {
        auto *row = new QWidget(report_);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(12);
        auto *dotBox = new QVBoxLayout;
        const QFont f = font(15);
        // The dot stands at the middle of the line's first row. Held at the top without a
        // stretch: a stretch would make the row grow, and the page's free height went to the rows.
        dotBox->setContentsMargins(0, std::max(0, int(std::lround(firstLineMiddle(line, f) - 3))), 0, 0);
        dotBox->addWidget(new Dot(row));
        h->addLayout(dotBox);
        h->setAlignment(dotBox, Qt::AlignTop);
        auto *label = new QLabel(line, row);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(f);
        label->setObjectName(QStringLiteral("newsLine"));
        h->addWidget(label, 1);
        newsColumn_->addWidget(row);
        newsRows_.append(row);
        news_.append(label);
    }
    // Index 2 is the scroll area, the third page added in the constructor. It is shown only after
    // the texts and rows are filled in.
    pages_->setCurrentIndex(2);
}

void MorningReportScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), AppTheme::of(this).scaffoldBackground);
}

} // namespace vorlo
