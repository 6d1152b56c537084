#pragma once
// While it lives, the media module cannot be loaded (VORLO_MODULE_DIR is an empty folder), as on
// a machine where the file is missing; afterwards the module loads as before.

#include "platform/kit/media_module.h"

#include <QFile>
#include <QTemporaryDir>

namespace vorlo::testing {

class NoMediaModule {
public:
    NoMediaModule() : previous_(qgetenv("VORLO_MODULE_DIR"))
    {
        qputenv("VORLO_MODULE_DIR", QFile::encodeName(empty_.path()));
        platform::reloadMediaModuleForTesting();
    }
    ~NoMediaModule()
    {
        if (previous_.isEmpty())
            qunsetenv("VORLO_MODULE_DIR");
        else
            qputenv("VORLO_MODULE_DIR", previous_);
        platform::reloadMediaModuleForTesting();
    }
    NoMediaModule(const NoMediaModule &) = delete;
    NoMediaModule &operator=(const NoMediaModule &) = delete;

private:
    QByteArray previous_;
    QTemporaryDir empty_;
};

} // namespace vorlo::testing
