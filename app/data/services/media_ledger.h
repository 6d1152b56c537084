#pragma once
// MediaLedger: the journal media files whose record is not stored yet, or no longer, kept
// under the device key "media_ledger" (StorageService), so that no kill leaves a file in the
// documents folder that no record names.
//
// A finish lists the copies it is about to make and waits until the list is on disk (expect),
// copies the files, and takes them off the list in the same store write group as the record
// that names them (settle). A removal puts the files only the dropped records named on the
// list in the same write group as the drop, and once that is on disk removes them, on a
// worker, and takes them off (removeOnceWritten). What the list names at start, but for what a
// finish of this run is still copying, is named by no record: it is removed (sweep). Only a
// file inside the documents folder is ever removed.

#include "app/data/models/task.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorlo {

class StorageService;

class MediaLedger {
public:
    MediaLedger(std::shared_ptr<StorageService> storage, QString documentsFolder);

    QFuture<void> expect(const QStringList &paths);
    void settle(const QStringList &paths);
    void removeOnceWritten(const QStringList &paths, const QFuture<void> &written);
    void sweep();

    // The files a record names: its photo (or video still), video and recording.
    static QStringList filesOf(const Task &task);
    // The files the removed records name and the kept ones do not.
    static QStringList onlyNamedBy(const QList<Task> &removed, const QList<Task> &kept);
    // Whether path names a file inside folder once every link is followed.
    static bool isInside(const QString &path, const QString &folder);

private:
    std::shared_ptr<StorageService> storage_;
    QString documents_;
};

} // namespace vorlo
