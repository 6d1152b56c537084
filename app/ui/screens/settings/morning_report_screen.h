#pragma once
// MorningReportScreen: the morning digest page, pushed from the task list's morning card. It
// follows morningReportProvider, which fetches once per run of the app and keeps its outcome:
// a spinner for the first fetch only; the digest (header picture through the shared image
// cache, date, quote, "LATEST UPDATES" and the news lines); or the error with "RETRY", which
// refreshes the provider (the error stays on screen until the new outcome arrives). Texts are
// the page's own fixed ones, in the "Outfit" family.

#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace vorlo {

class NetworkImage;
class PageBar;

class MorningReportScreen : public platform::Screen {
    Q_OBJECT
public:
    explicit MorningReportScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);

    // Pushes the page on nav (Escape closes it).
    static QFuture<std::any> open(platform::Navigator *nav, platform::ProviderContainer &container);

    enum class View { Loading, Error, Report };
    View view() const;
    QLabel *errorText() const { return errorText_; }
    QPushButton *retryButton() const { return retry_; }
    NetworkImage *headerImage() const { return header_; }
    QLabel *dateLabel() const { return date_; }
    QLabel *quoteLabel() const { return quote_; }
    QList<QLabel *> newsLabels() const { return news_; }

    // The family of every text of the page.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;

private:
    PageBar *bar_;
    QStackedWidget *pages_;
    QWidget *loading_;
    QWidget *error_;
    QWidget *report_;
    QLabel *errorIcon_;
    QLabel *errorHeading_;
    QLabel *errorText_;
    QPushButton *retry_;
    NetworkImage *header_;
    QLabel *date_;
    QWidget *quoteCard_;
    QLabel *quoteIcon_;
    QLabel *quote_;
    QLabel *latest_;
    QVBoxLayout *newsColumn_;
    QList<QLabel *> news_;
    QList<QWidget *> newsRows_;
};

} // namespace vorlo
