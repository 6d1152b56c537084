/*
 * Keeps a stored list of media files that may be left without a record, and deletes from disk what
 * stays on it. Paths go on the list before a file is copied or deleted and come off afterwards, so
 * an interruption in between leaves an entry that sweep() can act on. A second set, in memory
 * only, marks the copies of the current run, which sweep() must leave alone.
 */
#include "app/data/services/media_ledger.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/kit/fault_point.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace vorlo {

namespace {

// The copies the finishes of this run have listed and not yet settled: not the sweep's.
QSet<QString> &inFlight()
{
    // One set for all MediaLedger objects of the process. It starts empty in each run, so entries
    // left by an earlier run are open to sweep().
    static QSet<QString> paths;
    return paths;
}

QFuture<void> ready() { return platform::readyVoid(); }

} // namespace

MediaLedger::MediaLedger(std::shared_ptr<StorageService> storage, QString documentsFolder)
    : storage_(std::move(storage)), documents_(std::move(documentsFolder))
{}

QStringList MediaLedger::filesOf(const Task &task)
{
    QStringList out;
    for (const auto &path : {task.journalImagePath(), task.journalVideoPath(), task.journalAudioPath()})
        if (path && !path->isEmpty())
            out.append(*path);
    return out;
}

// If the removed records name a and b and a kept one names b, only a is returned. Without this a
// file shared by two records would be lost with the first.
QStringList MediaLedger::onlyNamedBy(const QList<Task> &removed, const QList<Task> &kept)
{
    QSet<QString> candidates;
    for (const Task &t : removed)
        for (const QString &p : filesOf(t))
            candidates.insert(p);
    if (candidates.isEmpty())
        return {};
    for (const Task &t : kept)
        for (const QString &p : filesOf(t))
            candidates.remove(p);
    QStringList out(candidates.begin(), candidates.end());
    // The order of a QSet is unspecified; sorting makes the result repeatable.
    out.sort();
    return out;
}

bool MediaLedger::isInside(const QString &path, const QString &folder)
{
    // canonicalFilePath() is empty for a path that does not exist, so a missing file is never
    // inside.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps "/docs2/a.jpg" from passing as a file in "/docs".
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

QFuture<void> MediaLedger::expect(const QStringList &paths)
{
    for (const QString &p : paths)
        inFlight().insert(p);
    if (!storage_ || !storage_->isInitialized())
        return ready();
    QStringList listed = storage_->loadMediaLedger();
    for (const QString &p : paths)
        if (!listed.contains(p))
            listed.append(p);
    return storage_->saveMediaLedger(listed);
}

void MediaLedger::settle(const QStringList &paths)
{
    for (const QString &p : paths)
        inFlight().remove(p);
    if (!storage_ || !storage_->isInitialized())
        return;
    QStringList listed = storage_->loadMediaLedger();
    const qsizetype before = listed.size();
    for (const QString &p : paths)
        listed.removeAll(p);
    // Saves only when an entry really went, so settling unlisted paths costs no write.
    if (listed.size() != before)
        storage_->saveMediaLedger(listed);
}

void MediaLedger::removeOnceWritten(const QStringList &paths, const QFuture<void> &written)
{
    if (paths.isEmpty() || !storage_ || !storage_->isInitialized())
        return;
    QStringList listed = storage_->loadMediaLedger();
    for (const QString &p : paths)
        if (!listed.contains(p))
            listed.append(p);
    // Listed before the wait begins: if the run ends before the files are deleted, their names are
    // still on the list.
    storage_->saveMediaLedger(listed);
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda holds its own copies of the storage pointer, folder and paths, so this
    // MediaLedger may be gone by the time the write ends.
    platform::whenFinished(written, app, [storage = storage_, documents = documents_, paths](const QFuture<void> &f) {
        // The records still name them on disk when their write failed: the files stay listed
        // and go at the next start, once the next write of the list has dropped them.
        if (!platform::exceptionText(f).isEmpty())
            return;
        platform::faultPoint("removal: list written");
        const QFuture<void> removed = QtConcurrent::run([documents, paths] {
            for (const QString &p : paths)
                if (isInside(p, documents))
                    QFile::remove(p);
        });
        platform::whenFinished(removed, QCoreApplication::instance(),
                               [storage, documents, paths](const QFuture<void> &) {
                                   platform::faultPoint("removal: files removed");
                                   // Comes after the deletion. A run that ends between the two
                                   // leaves entries for missing files, which sweep() simply drops.
                                   MediaLedger(storage, documents).settle(paths);
                               });
    });
}

// Goes by the list alone and does not look at the records, so a path still listed once its record
// is stored would have its file deleted here.
void MediaLedger::sweep()
{
    if (!storage_ || !storage_->isInitialized())
        return;
    QStringList listed = storage_->loadMediaLedger();
    QStringList gone;
    for (const QString &p : listed) {
        if (inFlight().contains(p))
            continue;
        if (isInside(p, documents_) && QFile::remove(p))
            platform::debugLog(QStringLiteral("Removed a journal file no record names: ") + QFileInfo(p).fileName());
        // Entries whose file is missing or lies outside the folder leave the list too, though
        // nothing is deleted for them.
        gone.append(p);
    }
    if (!gone.isEmpty())
        settle(gone);
}

} // namespace vorlo
