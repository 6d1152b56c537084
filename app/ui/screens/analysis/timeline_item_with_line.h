#pragma once
// TimelineItemWithLine: one record of the day timeline: a dot on a rail (colour and glyph by
// kind), the time, a kind chip or the planned and actual minutes with the deviation, and the
// title. A tap (with a selection click that the vibration setting does not silence) unfolds
// the journal: the place, the note, a player for a recorded voice and a thumbnail of the photo
// or video that opens the full-screen viewer. A venting record saved in the last 15 seconds
// starts unfolded.
//
// The entry is a checkable button for assistive technology: checked = unfolded.

#include "app/data/models/task.h"
#include "platform/kit/provider.h"

#include <QAbstractButton>

#include <functional>

class QLabel;

namespace vorlo {

class InlineAudioPlayer;
class InsightPill;
class JournalMediaBox;

class TimelineItemWithLine : public QAbstractButton {
    Q_OBJECT
public:
    TimelineItemWithLine(platform::ProviderContainer &container, Task task, bool isDark, bool isLast,
                         std::function<void()> onLongPress = {}, QWidget *parent = nullptr);

    const Task &task() const { return task_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool isLast() const { return last_; }
    bool hasLongPress() const { return static_cast<bool>(onLongPress_); }
    QColor dotColor() const;

    // What the first line shows after the time: a chip ("Focus"), or "25m→32m" and a deviation.
    QString chipText() const;
    QString minutesText() const;
    InsightPill *deviationPill() const { return deviation_; } // null when no deviation
    QLabel *timeLabel() const { return time_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *noteLabel() const { return note_; }         // null while folded or without note
    QLabel *locationLabel() const { return location_; } // null while folded or without place
    InlineAudioPlayer *audioPlayer() const { return audio_; }
    JournalMediaBox *thumbnail() const { return thumbnail_; }

    // Opens the video player, else the photo viewer, for the record; nothing without media.
    static void showMediaViewer(platform::ProviderContainer &container, QWidget *from, const Task &task);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildJournal();
    void clearJournal();

    platform::ProviderContainer &container_;
    Task task_;
    bool dark_;
    bool last_;
    bool expanded_ = false;
    std::function<void()> onLongPress_;
    QWidget *content_;
    QLabel *time_;
    QLabel *title_;
    InsightPill *chip_ = nullptr;
    QLabel *minutes_ = nullptr;
    InsightPill *deviation_ = nullptr;
    QWidget *journal_ = nullptr;
    QLabel *location_ = nullptr;
    QLabel *note_ = nullptr;
    InlineAudioPlayer *audio_ = nullptr;
    JournalMediaBox *thumbnail_ = nullptr;
};

} // namespace vorlo
