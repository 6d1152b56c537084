#include "platform/base/change_marker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace vorlo::platform {

bool ChangeMarker::signal(const QString &note) const
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString text = token + (note.isEmpty() ? QString() : QStringLiteral(" ") + note);
    // Replaced whole (written beside it under a name of its own, then renamed over it), but not
    // synced to disk: that would hold up the caller's thread on every change for a signal whose
    // loss in a crash costs only a later refresh.
    const QString part = path_ + QStringLiteral(".") + token;
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    const bool written = f.write(bytes) == bytes.size();
    f.close();
    if (!written || f.error() != QFileDevice::NoError
        || std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path_).constData()) != 0) {
        QFile::remove(part);
        return false;
    }
    return true;
}

QString ChangeMarker::read() const
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

ChangeWatcher::ChangeWatcher(QString path, QObject *parent) : QObject(parent), path_(std::move(path))
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    seen_ = ChangeMarker(path_).read();
    // The folder reports the rename that replaces the marker; the file itself reports writes in place.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { poll(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { poll(); });
    rearm();
}

void ChangeWatcher::rearm()
{
    const QString dir = QFileInfo(path_).absolutePath();
    if (!watcher_.directories().contains(dir))
        watcher_.addPath(dir);
    if (QFileInfo::exists(path_) && !watcher_.files().contains(path_))
        watcher_.addPath(path_);
}

bool ChangeWatcher::poll()
{
    rearm(); // a replaced file drops its watch
    const QString now = ChangeMarker(path_).read();
    if (now.isEmpty() || now == seen_)
        return false;
    seen_ = now;
    emit changed();
    return true;
}

} // namespace vorlo::platform
