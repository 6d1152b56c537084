#pragma once
// AchievementsScreen: every achievement of the signed-in user in a grid of three columns
// (locked ones grey), following the game state; a tap opens the details sheet (badge, title,
// description, the unlock date when known, "ok_cool"). Titles and descriptions come from the
// string table ("ach_<id>_title" / "_desc") and fall back to the record's own texts.

#include "app/data/models/achievement.h"
#include "platform/kit/navigator.h"
#include "platform/kit/screen.h"

class QGridLayout;
class QLabel;

namespace vorlo {

class PageBar;

class AchievementsScreen : public platform::Screen {
    Q_OBJECT
public:
    explicit AchievementsScreen(platform::ProviderContainer &container, QWidget *parent = nullptr);

    static QFuture<std::any> open(platform::Navigator *nav, platform::ProviderContainer &container);

    // "2025年1月5日" for "zh", "Jan 5, 2025" otherwise.
    static QString formatDate(const QDateTime &at, const QString &languageCode);
    static QString achievementTitle(const Achievement &a, const QString &languageCode);
    static QString achievementDescription(const Achievement &a, const QString &languageCode);

    // Opens the details sheet of one achievement.
    QFuture<std::any> showAchievementDetails(const Achievement &achievement);
    QList<QWidget *> cells() const { return cells_; }

protected:
    void refresh() override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCells();
    PageBar *bar_;
    QWidget *grid_;
    QList<QWidget *> cells_;
    QList<Achievement> shown_;
    QString shownLanguage_;
};

// The details sheet.
class AchievementDetailsSheet : public platform::Screen {
    Q_OBJECT
public:
    AchievementDetailsSheet(platform::ProviderContainer &container, Achievement achievement, QWidget *parent = nullptr);
    const Achievement &achievement() const { return achievement_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *descriptionLabel() const { return description_; }
    // The unlock row, or null when it is not shown.
    QLabel *dateLabel() const { return date_; }

private:
    Achievement achievement_;
    QLabel *title_;
    QLabel *description_;
    QLabel *date_ = nullptr;
};

} // namespace vorlo
