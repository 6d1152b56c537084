#pragma once
// One event filter of a kind for the whole application, put on the application object the first
// time it is asked for once there is one; later calls do nothing. A filter made with the
// application goes with it, so a new application gets one of its own.
//
//   platform::installAppEventFilter<MyFilter>(); // MyFilter(QObject *parent)

#include <QCoreApplication>
#include <QPointer>

namespace vorlo::platform {

template <class Filter>
void installAppEventFilter()
{
    static QPointer<QObject> filter;
    auto *app = QCoreApplication::instance();
    if (filter || !app)
        return;
    filter = new Filter(app);
    app->installEventFilter(filter);
}

} // namespace vorlo::platform
