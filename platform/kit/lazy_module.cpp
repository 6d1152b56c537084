/*
 * Finds a shared library by its short name, opens it once and keeps the object its entry function
 * returns. entry() loads on the caller's thread and preload() on a thread of its own; whoever
 * comes second waits in call_once. A failed load counts as done and is not tried again. The object
 * or the error text is written before state_, which error() reads first.
 */
#include "platform/kit/lazy_module.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace vorlo::platform {

QString moduleDirectory()
{
    const QByteArray configured = qgetenv("VORLO_MODULE_DIR");
    if (!configured.isEmpty())
        return QString::fromLocal8Bit(configured);
    Dl_info info{};
    // Looks up the binary this very function sits in, so modules are sought beside it.
    if (dladdr(reinterpret_cast<void *>(&moduleDirectory), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::currentPath();
}

LazyModule::LazyModule(std::string name, int abi) : name_(std::move(name)), abi_(abi) {}

LazyModule::~LazyModule()
{
    std::lock_guard lock(preloadMutex_);
    // The thread works on this object's members, so it must end before they go.
    if (preloader_.joinable())
        preloader_.join();
    // The handle stays open: objects the module made may outlive this (static) object.
}

QString LazyModule::fileName() const
{
    return QDir(moduleDirectory()).filePath(QStringLiteral("libvorlo_%1.so").arg(QString::fromStdString(name_)));
}

void *LazyModule::entry()
{
    std::call_once(once_, [this] { load(); });
    return object_;
}

void LazyModule::preload()
{
    std::lock_guard lock(preloadMutex_);
    // A finished thread stays joinable until joined, so a second call never assigns over it, which
    // would end the program.
    if (preloader_.joinable() || state_.load() != State::NotLoaded)
        return;
    preloader_ = std::thread([this] { entry(); });
}

QString LazyModule::error() const { return state_.load() == State::Failed ? error_ : QString(); }

void LazyModule::load()
{
    const QString file = fileName();
    // Local: the modules' symbols never stand in for anyone else's.
    handle_ = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error_ = QStringLiteral("cannot load %1: %2").arg(file, QString::fromLocal8Bit(dlerror()));
        state_ = State::Failed;
        return;
    }
    // The name "keyring" gives vorlo_keyring_module.
    const std::string symbol = "vorlo_" + name_ + "_module";
    auto *fn = reinterpret_cast<void *(*)(int)>(dlsym(handle_, symbol.c_str()));
    if (!fn) {
        error_ = QStringLiteral("%1 has no entry %2").arg(file, QString::fromStdString(symbol));
        state_ = State::Failed;
        return;
    }
    object_ = fn(abi_);
    if (!object_) {
        error_ =
            QStringLiteral("%1 was built for another revision of its interface (this app wants %2)").arg(file).arg(abi_);
        state_ = State::Failed;
        return;
    }
    state_ = State::Loaded;
}

} // namespace vorlo::platform
