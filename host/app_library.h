#pragma once
// Loads libvorlo_app and finds its entry function. The library stays loaded for the whole
// run: App's widgets and code live in it.

#include "platform/base/host_context.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace vorlo::host {

class AppLibrary {
public:
    enum class Status { NotLoaded, Loaded, LibraryMissing, SymbolMissing };

    // VORLO_APP_LIBRARY when set, else libvorlo_app.so beside the executable.
    static QString defaultPath();

    bool load(const QString &path);
    Status status() const { return status_; }
    VorloAppMainFn entry() const { return entry_; }
    QString path() const { return path_; }
    // A sentence for the user when load() failed.
    QString errorString() const { return error_; }

private:
    std::unique_ptr<QLibrary> library_;
    Status status_ = Status::NotLoaded;
    VorloAppMainFn entry_ = nullptr;
    QString path_;
    QString error_;
};

} // namespace vorlo::host
