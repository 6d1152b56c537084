#pragma once
// The toast that tells of a newly unlocked achievement (after a run, a quick focus or a
// decision), shown through the root message host; and the cut of a text to a few lines that
// its title uses.

#include "app/data/models/achievement.h"

#include <QFont>
#include <QString>
#include <QWidget>

namespace vorlo {

// The text cut to at most `lines` lines of `width` at `font`, the last one with an ellipsis.
QString elideToLines(const QString &text, const QFont &font, int width, int lines);

// The toast's content: a dark pill with the badge, "Achievement Unlocked!" and the title.
class AchievementToast : public QWidget {
    Q_OBJECT
public:
    AchievementToast(const Achievement &achievement, const QString &language, QWidget *parent = nullptr);
    QString title() const { return title_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
};

// The title shown for an achievement: the string table's, else its own.
QString achievementTitle(const Achievement &achievement, const QString &language);
// Shows the toast through the root message host for its default time.
void showAchievementToast(const Achievement &achievement, const QString &language);

} // namespace vorlo
