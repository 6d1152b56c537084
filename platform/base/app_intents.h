#pragma once
// Our App Intents: live-activity intents with a title, run inside the widget program (by a
// Live Activity button in its window, or by `VorloWidget intent <name>`). perform() runs the
// action and completes with an empty result; intents never fail.

#include "platform/base/platform_export.h"
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace vorlo::platform {

struct IntentResult {};

class VORLO_PLATFORM_EXPORT LiveActivityIntent {
public:
    virtual ~LiveActivityIntent() = default;
    virtual QString title() const = 0;
    virtual QFuture<IntentResult> perform() = 0;
};

// The intents a program declares, by the name a button or the command line uses.
class VORLO_PLATFORM_EXPORT IntentRegistry {
public:
    using Factory = std::function<std::unique_ptr<LiveActivityIntent>()>;
    void declare(const QString &name, Factory f) { factories_[name] = std::move(f); }
    std::unique_ptr<LiveActivityIntent> make(const QString &name) const
    {
        auto it = factories_.find(name);
        return it == factories_.end() ? nullptr : it->second();
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto &[n, f] : factories_)
            out << n;
        return out;
    }

private:
    std::map<QString, Factory> factories_;
};

} // namespace vorlo::platform
