#pragma once
// SearchResultCard: one search result: the record time and a status pill, the title and, when
// the note matches, its excerpt, each with the first match emphasised, and a footer with the
// minutes and the kind of record. The whole card is one button (onTap).
//
// Titles and notes are escaped before they become rich text, so a title such as "<b>" shows
// as typed.

#include "app/data/models/task.h"

#include <QAbstractButton>

#include <functional>

class QLabel;

namespace vorlo {

class InsightPill;

class SearchResultCard : public QAbstractButton {
    Q_OBJECT
public:
    SearchResultCard(Task task, bool isDark, QString query, std::function<void()> onTap, QWidget *parent = nullptr);

    const Task &task() const { return task_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *noteLabel() const { return note_; } // null when the note is not shown
    QLabel *timeLabel() const { return time_; }
    InsightPill *statusPill() const { return status_; }
    // The footer's tags in order ("25 min", "Quick Focus", "Decision"); empty: no footer.
    QStringList footer() const { return footer_; }

    // Shows the match of query in place: what a card made for query shows.
    void setQuery(const QString &query);

    // Rich text of text with its first match emphasised in the search's yellow.
    static QString buildHighlightedText(const QString &text, const QString &query, bool isDark);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The note's excerpt under the title while the note matches the query, else none.
    void placeNote();

    Task task_;
    bool dark_;
    QString query_;
    std::function<void()> onTap_;
    QLabel *time_;
    QLabel *title_;
    QLabel *note_ = nullptr;
    InsightPill *status_;
    QStringList footer_;
};

} // namespace vorlo
