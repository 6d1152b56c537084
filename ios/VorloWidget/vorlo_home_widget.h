#pragma once
// The home-screen widget: today's open tasks and the next one, from the keys App leaves in
// the app group suite. One entry per timeline; the widget asks to be fetched again 15 minutes
// after each fetch, and App asks for a reload of its kind after every change.

#include "platform/base/widget_kit.h"

#include <QDateTime>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace vorlo::widget {

struct VorloHomeEntry {
    QDateTime date;
    qint64 pendingCount = 0;
    QString nextTaskTitle = QStringLiteral("No Tasks");
    QString nextTaskTime;
    QString labelPending = QStringLiteral("Pending");
    QString labelTasks = QStringLiteral("Tasks");
    QString labelUpNext = QStringLiteral("UP NEXT");

    // The sample entry of the placeholder and the snapshot.
    static VorloHomeEntry sample(const QDateTime &date);
    bool operator==(const VorloHomeEntry &) const = default;
};

class VorloHomeProvider : public vorlo::platform::TimelineProvider<VorloHomeEntry> {
public:
    QString appGroupId = QStringLiteral("group.com.vorlo.app");

    VorloHomeEntry placeholder() const override;
    void getSnapshot(std::function<void(VorloHomeEntry)> completion) const override;
    void getTimeline(std::function<void(vorlo::platform::Timeline<VorloHomeEntry>)> completion) const override;
    // The entry built from the suite as it is now (defaults for what cannot be read).
    VorloHomeEntry readEntry() const;
    static constexpr qint64 kRefreshSecs = qint64(15) * 60;
};

struct VorloHomeWidget {
    static QString kind() { return QStringLiteral("VorloHomeWidget"); }
    static QString displayName() { return QStringLiteral("Today's Tasks"); }
    static QString description() { return QStringLiteral("See your pending tasks and what's up next."); }
    static std::vector<vorlo::platform::WidgetFamily> supportedFamilies()
    {
        return {vorlo::platform::WidgetFamily::SystemSmall, vorlo::platform::WidgetFamily::SystemMedium};
    }
    static QSizeF size(vorlo::platform::WidgetFamily family);
};

class SmallView {
public:
    explicit SmallView(VorloHomeEntry entry) : entry_(std::move(entry)) {}
    static QString productWord() { return QStringLiteral("VORLO"); }
    // Grey at 0 or less, the primary colour otherwise.
    bool countIsGrey() const { return entry_.pendingCount <= 0; }
    void paint(QPainter &p, const QRectF &rect, bool dark) const;

private:
    VorloHomeEntry entry_;
};

class MediumView {
public:
    explicit MediumView(VorloHomeEntry entry) : entry_(std::move(entry)) {}
    bool showsTimeRow() const { return !entry_.nextTaskTime.isEmpty(); }
    // The date as the device's language writes it, without time.
    QString dateText() const;
    // The date as drawn in a column of the given width: a date with spaces between its words
    // wraps between them (English); one written as a single word (Chinese) is scaled down to
    // stay on its line rather than broken inside a number or before its last character.
    struct DateLayout {
        QFont font;
        QStringList lines;
    };
    DateLayout dateLayout(double width) const;
    // The next task's title as drawn: at most two lines in the given width.
    QStringList titleLines(double width) const;
    void paint(QPainter &p, const QRectF &rect, bool dark) const;
    static constexpr double kLeftColumnWidth = 80;

private:
    VorloHomeEntry entry_;
};

// Small shows SmallView; every other family shows MediumView.
class VorloHomeWidgetEntryView {
public:
    VorloHomeWidgetEntryView(VorloHomeEntry entry, vorlo::platform::WidgetFamily family)
        : entry_(std::move(entry)), family_(family)
    {}
    bool showsSmall() const { return family_ == vorlo::platform::WidgetFamily::SystemSmall; }
    void paint(QPainter &p, const QRectF &rect, bool dark) const;

private:
    VorloHomeEntry entry_;
    vorlo::platform::WidgetFamily family_;
};

} // namespace vorlo::widget
