#pragma once
// Method channels: named channels carrying method calls with ordered_json payloads between
// App and its host, on a messenger the host hands to App. Payloads travel encoded (MessagePack,
// which keeps 64-bit integers apart from doubles) so that neither side shares the other's
// objects. Answers arrive asynchronously on the event loop: a value, an error, or "not
// implemented" (also for a channel without a handler), which the caller sees as MethodError.

#include "platform/base/platform_export.h"
#include <QFuture>
#include <QObject>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlo::platform {

using Json = nlohmann::ordered_json;

struct VORLO_PLATFORM_EXPORT MethodCall {
    std::string method;
    Json arguments; // null when none
};

class VORLO_PLATFORM_EXPORT MethodError : public std::runtime_error {
public:
    MethodError(std::string code, std::string message, Json details = nullptr)
        : std::runtime_error(code + ": " + message), code(std::move(code)), message(std::move(message)),
          details(std::move(details))
    {}
    std::string code;
    std::string message;
    Json details;
    static constexpr const char *kNotImplemented = "not_implemented";
};

// The answer to one call; exactly one of its operations takes effect.
class VORLO_PLATFORM_EXPORT MethodResult {
public:
    struct State;
    explicit MethodResult(std::shared_ptr<State> s) : s_(std::move(s)) {}
    void success(const Json &value = nullptr) const;
    void error(const std::string &code, const std::string &message, const Json &details = nullptr) const;
    void notImplemented() const;

private:
    std::shared_ptr<State> s_;
};

class VORLO_PLATFORM_EXPORT BinaryMessenger : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const MethodCall &, MethodResult)>;
    explicit BinaryMessenger(QObject *parent = nullptr) : QObject(parent) {}

    void setMethodHandler(const std::string &channel, Handler handler);
    bool hasHandler(const std::string &channel) const { return handlers_.count(channel) > 0; }
    // Encodes the call, runs the handler at the next turn of the event loop, decodes the answer.
    QFuture<Json> send(const std::string &channel, const MethodCall &call);

private:
    std::map<std::string, Handler> handlers_;
};

// The channel codec. encode refuses (codec error) a value nested past the outside-JSON depth
// limit or larger than a channel payload may be; decode refuses such bytes and malformed ones
// before the library's (recursive) reader sees them.
namespace channelcodec {
VORLO_PLATFORM_EXPORT std::vector<std::uint8_t> encode(const Json &value); // throws MethodError "codec"
VORLO_PLATFORM_EXPORT Json decode(const std::vector<std::uint8_t> &bytes); // throws MethodError "codec"
} // namespace channelcodec

class VORLO_PLATFORM_EXPORT MethodChannel {
public:
    MethodChannel(BinaryMessenger *messenger, std::string name) : messenger_(messenger), name_(std::move(name)) {}
    QFuture<Json> invokeMethod(const std::string &method, const Json &arguments = nullptr) const;
    void setMethodCallHandler(BinaryMessenger::Handler handler) const;
    const std::string &name() const { return name_; }

private:
    BinaryMessenger *messenger_;
    std::string name_;
};

} // namespace vorlo::platform
