#pragma once
// LazyModule: a part of the app that brings heavy libraries with it (the media stack, location,
// sensors, the keyring, the voice link), built as its own shared library beside libvorlo_app
// and loaded the first time something needs it, so that the first screen pays nothing for it.
//
// A module "media" is the file libvorlo_media.so in moduleDirectory(); its one exported symbol
// is `void *vorlo_media_module(int abi)` (VORLO_MODULE_ENTRY below), which answers with the
// module's object (an interface of header-only pure virtual functions that the app and the
// module share) or nullptr when the module was built for another interface revision.
//
// Module code may use Qt, the libraries it names and libvorlo_platform; nothing of libvorlo_app,
// whose symbols are hidden.

#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vorlo::platform {

class LazyModule {
public:
    LazyModule(std::string name, int abi);
    ~LazyModule();
    LazyModule(const LazyModule &) = delete;
    LazyModule &operator=(const LazyModule &) = delete;

    // The module's object, loaded on the first call (from any thread; a call while a load is
    // under way waits for it); nullptr when it cannot be loaded, error() says why. The module
    // stays loaded for the rest of the run.
    void *entry();
    template <class Api>
    Api *api()
    {
        return static_cast<Api *>(entry());
    }

    // Starts the load on a thread of its own, for a module that will be wanted soon (after the
    // first frame, say) but not now.
    void preload();

    bool isLoaded() const { return state_.load() == State::Loaded; }
    // Empty until a load failed.
    QString error() const;
    QString fileName() const;
    const std::string &name() const { return name_; }

private:
    enum class State { NotLoaded, Loaded, Failed };
    void load();

    const std::string name_;
    const int abi_;
    std::once_flag once_;
    std::atomic<State> state_{State::NotLoaded};
    void *handle_ = nullptr;
    void *object_ = nullptr;
    QString error_;
    std::thread preloader_;
    mutable std::mutex preloadMutex_;
};

// VORLO_MODULE_DIR when set, else the folder of the binary that holds this code (libvorlo_app.so
// in the host, the executable in the suites and benchmarks): the modules are built beside it.
QString moduleDirectory();

} // namespace vorlo::platform

// In the module: the entry that hands out its object. Object is a class implementing the
// module's interface; kAbi the interface revision the module was built with. It defines a
// function, which no parentheses could hold.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VORLO_MODULE_ENTRY(NAME, Object, kAbi)                                                                         \
    extern "C" __attribute__((visibility("default"))) void *vorlo_##NAME##_module(int abi)                             \
    {                                                                                                                  \
        static Object object;                                                                                          \
        return abi == (kAbi) ? static_cast<void *>(&object) : nullptr;                                                 \
    }
// NOLINTEND(bugprone-macro-parentheses)
