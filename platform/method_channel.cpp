/*
 * Carries named method calls to handlers and brings each answer back as a future. The channel
 * passes a call to its messenger, which encodes it, returns the future at once and runs the
 * handler on a later turn of the event loop. The handler answers through a MethodResult that
 * shares one State with the pending call. The first answer counts and later ones are ignored.
 */
#include "platform/method_channel.h"

#include <QPromise>
#include <QTimer>

namespace vorlo::platform {

struct MethodResult::State {
    QPromise<Json> promise;
    bool done = false;
    // A handler that drops its result without answering must not leave the caller waiting.
    ~State()
    {
        if (!done) {
            promise.setException(std::make_exception_ptr(MethodError("no_answer", "the handler gave no answer")));
            promise.finish();
        }
    }
};

void MethodResult::success(const Json &value) const
{
    if (s_->done)
        return;
    s_->done = true;
    // Through the codec, like every payload.
    const auto bytes = Json::to_msgpack(Json::array({value}));
    s_->promise.addResult(Json::from_msgpack(bytes).at(0));
    s_->promise.finish();
}

void MethodResult::error(const std::string &code, const std::string &message, const Json &details) const
{
    if (s_->done)
        return;
    s_->done = true;
    s_->promise.setException(std::make_exception_ptr(MethodError(code, message, details)));
    s_->promise.finish();
}

void MethodResult::notImplemented() const { error(MethodError::kNotImplemented, "method not implemented"); }

void BinaryMessenger::setMethodHandler(const std::string &channel, Handler handler)
{
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

QFuture<Json> BinaryMessenger::send(const std::string &channel, const MethodCall &call)
{
    // Shared by the queued callback and the result given to the handler. When the last holder lets
    // go unanswered, the destructor fails the future.
    auto state = std::make_shared<MethodResult::State>();
    state->promise.start();
    QFuture<Json> future = state->promise.future();
    const auto encoded = Json::to_msgpack(Json::array({call.method, call.arguments}));
    // The zero delay keeps the handler from running inside send, so the caller holds the future
    // before an answer can arrive. With this as context, the callback is not run once the
    // messenger is destroyed.
    QTimer::singleShot(0, this, [this, channel, encoded, state] {
        MethodResult result(state);
        auto it = handlers_.find(channel);
        if (it == handlers_.end()) {
            result.notImplemented();
            return;
        }
        MethodCall decoded;
        try {
            const Json j = Json::from_msgpack(encoded);
            decoded.method = j.at(0).get<std::string>();
            decoded.arguments = j.at(1);
        } catch (const std::exception &e) {
            result.error("codec", e.what());
            return;
        }
        const Handler handler = it->second; // a handler may replace itself while it runs
        try {
            handler(decoded, result);
        } catch (const std::exception &e) {
            // Has no effect if the handler answered before it threw.
            result.error("handler", e.what());
        }
    });
    return future;
}

QFuture<Json> MethodChannel::invokeMethod(const std::string &method, const Json &arguments) const
{
    // Fails with the code used for a channel without a handler, so callers can treat both alike.
    if (!messenger_) {
        QPromise<Json> p;
        p.start();
        p.setException(std::make_exception_ptr(MethodError(MethodError::kNotImplemented, "no messenger")));
        p.finish();
        return p.future();
    }
    return messenger_->send(name_, MethodCall{method, arguments});
}

void MethodChannel::setMethodCallHandler(BinaryMessenger::Handler handler) const
{
    if (messenger_)
        messenger_->setMethodHandler(name_, std::move(handler));
}

} // namespace vorlo::platform
