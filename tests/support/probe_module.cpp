// The suites' probe module: built as libvorlo_probe.so, never linked into a suite.
#include "probe_module.h"
#include "platform/kit/lazy_module.h"

namespace {

class Probe final : public vorlo::testing::ProbeModule {
public:
    int answer() const override { return 42; }
    QString greeting(const QString &name) const override { return QStringLiteral("hello, ") + name; }
};

} // namespace

VORLO_MODULE_ENTRY(probe, Probe, vorlo::testing::kProbeModuleAbi)
