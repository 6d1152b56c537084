#pragma once
// The interface of the suites' probe module (libvorlo_probe.so), which the loader's suite loads.

#include <QString>

namespace vorlo::testing {

inline constexpr int kProbeModuleAbi = 3;

class ProbeModule {
public:
    virtual ~ProbeModule() = default;
    virtual int answer() const = 0;
    // Made in the module, given to the app: a Qt type across the boundary.
    virtual QString greeting(const QString &name) const = 0;
};

} // namespace vorlo::testing
