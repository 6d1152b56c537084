/*
 * Turns a file path into a callable entry pointer in three steps: a file check, the load, then the
 * symbol lookup. The first step that fails sets the status and a sentence for the user and ends
 * the attempt. The entry is non-null only after all three succeed.
 */
#include "host/app_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vorlo::host {

QString AppLibrary::defaultPath()
{
    QString env = qEnvironmentVariable("VORLO_APP_LIBRARY");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libvorlo_app.so"));
}

bool AppLibrary::load(const QString &path)
{
    path_ = path;
    entry_ = nullptr;
    if (!QFileInfo(path).isFile()) {
        status_ = Status::LibraryMissing;
        error_ = QStringLiteral("The app library %1 does not exist.").arg(path);
        return false;
    }
    library_ = std::make_unique<QLibrary>(path);
    // Unresolved symbols show up now, not in the middle of the run.
    library_->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!library_->load()) {
        // A file that exists but fails to load, say over an unresolved symbol, shares this status
        // with an absent one; only the error text differs.
        status_ = Status::LibraryMissing;
        error_ = QStringLiteral("The app library %1 could not be loaded: %2").arg(path, library_->errorString());
        return false;
    }
    entry_ = reinterpret_cast<VorloAppMainFn>(library_->resolve(VORLO_APP_MAIN_SYMBOL));
    if (!entry_) {
        status_ = Status::SymbolMissing;
        error_ = QStringLiteral("The app library %1 has no entry function %2.")
                     .arg(path, QStringLiteral(VORLO_APP_MAIN_SYMBOL));
        return false;
    }
    status_ = Status::Loaded;
    error_.clear();
    return true;
}

} // namespace vorlo::host
