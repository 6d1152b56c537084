#pragma once
// A change signal between processes without polling a store: the writer replaces a small
// marker file (write to a temporary file, then rename), and every watcher's
// QFileSystemWatcher on the marker's folder reports the rename. Each signal writes a fresh
// token, so a watcher tells a new signal from one it has already seen by reading the file.

#include "platform/base/platform_export.h"
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace vorlo::platform {

class VORLO_PLATFORM_EXPORT ChangeMarker {
public:
    explicit ChangeMarker(QString path) : path_(std::move(path)) {}
    // Writes a new token (and the optional note) to the marker; false when it cannot be written.
    bool signal(const QString &note = {}) const;
    // The marker's current text; empty when there is none.
    QString read() const;
    const QString &path() const { return path_; }

private:
    QString path_;
};

class VORLO_PLATFORM_EXPORT ChangeWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the marker at path (its folder is created when missing). The marker's text at
    // construction counts as seen.
    explicit ChangeWatcher(QString path, QObject *parent = nullptr);
    // Reads the marker now; emits changed() and returns true when it holds a token not seen yet.
    bool poll();
    const QString &path() const { return path_; }

signals:
    void changed();

private:
    void rearm();
    QString path_;
    QString seen_;
    QFileSystemWatcher watcher_;
};

} // namespace vorlo::platform
