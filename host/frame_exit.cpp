/*
 * Watches the whole application's events for a window's first matching paint, then runs a callback
 * from a posted event once that paint has returned. Saving a picture and quitting is a separate
 * step that such a callback can take.
 */
#include "host/frame_exit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWidget>

namespace vorlo::host {

void saveFrameAndQuit(QWidget *window, const QString &shot)
{
    if (!shot.isEmpty()) {
        QFile mark(shot);
        if (mark.open(QIODevice::WriteOnly))
            mark.close();
        // The picture is built under a side name, so a reader of shot never finds it half written.
        const QString part = shot + QStringLiteral(".part");
        if (window && window->grab().save(part, "PNG")) {
            // QFile::rename does not overwrite, so the empty mark must go first.
            QFile::remove(shot);
            QFile::rename(part, shot);
        }
    }
    QCoreApplication::quit();
}

namespace {

const auto kFrameDrawn = QEvent::Type(QEvent::registerEventType());

class FirstFrameOf : public QObject {
public:
    FirstFrameOf(QWidget *window, QString name, std::function<void()> fn)
        : QObject(window), window_(window), name_(std::move(name)), fn_(std::move(fn))
    {
        // Filtering on the application also catches widgets created after this call.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FirstFrameOf() override
    {
        // The window may outlive the application object.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || seen_ || (!name_.isEmpty() && watched->objectName() != name_))
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || w->window() != window_)
            return false;
        // Set before posting, so further paints cannot queue a second call.
        seen_ = true;
        // Ahead of whatever else is queued: work that waits for the first frame (the tabs not
        // shown) is posted during this same paint, and the frame is on screen once it ends.
        QCoreApplication::postEvent(this, new QEvent(kFrameDrawn), Qt::HighEventPriority);
        // The paint itself must still reach the widget.
        return false;
    }
    bool event(QEvent *event) override
    {
        if (event->type() != kFrameDrawn)
            return QObject::event(event);
        fn_();
        return true;
    }

private:
    QPointer<QWidget> window_;
    QString name_;
    std::function<void()> fn_;
    bool seen_ = false;
};

} // namespace

void onFirstFrameOf(QWidget *window, const QString &objectName, std::function<void()> fn)
{
    new FirstFrameOf(window, objectName, std::move(fn)); // owned by the window
}

} // namespace vorlo::host
