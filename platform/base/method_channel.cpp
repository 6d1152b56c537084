/*
 * Carries method calls as MessagePack bytes to a registered handler and brings the answer back
 * through a QFuture. MethodChannel passes a call to BinaryMessenger::send, which encodes it at
 * once and, on a later turn of the event loop, decodes it and runs the handler with a
 * MethodResult. The sender and the result share one State, whose done flag lets only the first
 * answer through. Codec failures reach the caller as a MethodError held by the future.
 */
#include "platform/base/method_channel.h"

#include "platform/base/outside_json.h"

#include <QPromise>
#include <QTimer>

namespace vorlo::platform {

namespace channelcodec {

namespace {

[[noreturn]] void refuse(const std::string &why) { throw MethodError("codec", why); }

// Walks the MessagePack structure without recursion: every container's nesting and every
// length against the bytes that are there.
void checkStructure(const std::vector<std::uint8_t> &b)
{
    // For the bytes 92 a1 61 c0, the array header pushes 0 and makes 2 items due, the string and
    // the nil bring that to 0, the pop finds nothing more due, and the walk ends at byte 4 of 4.
    std::vector<std::uint64_t> open; // items still due in each enclosing container
    std::size_t i = 0;
    std::uint64_t due = 1; // items due at the top level
    const auto need = [&](std::uint64_t n) {
        // i never passes the end, so this subtraction cannot wrap, whereas i + n could for a huge
        // n.
        if (n > b.size() - i)
            refuse("truncated payload");
    };
    // Reads a big-endian number and moves past it: the bytes 01 00 give 256.
    const auto be = [&](int bytes) {
        need(std::uint64_t(bytes));
        std::uint64_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v = (v << 8) | b[i++];
        return v;
    };
    while (true) {
        // A loop, because one item may complete several enclosing containers at once.
        while (due == 0) {
            if (open.empty()) {
                if (i != b.size())
                    refuse("trailing bytes after the payload");
                return;
            }
            due = open.back();
            open.pop_back();
        }
        --due;
        need(1);
        const std::uint8_t t = b[i++];
        std::uint64_t items = 0;
        bool container = false;
        // Integers from -32 to 127, nil, false and true are whole in their type byte, so there is
        // nothing to skip.
        if (t <= 0x7f || t >= 0xe0 || t == 0xc0 || t == 0xc2 || t == 0xc3) {
        } else if (t >= 0x80 && t <= 0x8f) {
            // A map counts pairs, and the key and value of each are separate items: 0x82 makes 4
            // due.
            container = true, items = std::uint64_t(t & 0x0f) * 2;
        } else if (t >= 0x90 && t <= 0x9f) {
            container = true, items = t & 0x0f;
        } else if (t >= 0xa0 && t <= 0xbf) {
            need(t & 0x1f), i += t & 0x1f;
        } else {
            switch (t) {
            case 0xcc:
            case 0xd0:
                need(1), i += 1;
                break;
            case 0xcd:
            case 0xd1:
                need(2), i += 2;
                break;
            case 0xce:
            case 0xd2:
            case 0xca:
                need(4), i += 4;
                break;
            case 0xcf:
            case 0xd3:
            case 0xcb:
                need(8), i += 8;
                break;
            case 0xd9:
            case 0xc4: {
                const auto n = be(1);
                need(n), i += n;
                break;
            }
            case 0xda:
            case 0xc5: {
                const auto n = be(2);
                need(n), i += n;
                break;
            }
            case 0xdb:
            case 0xc6: {
                const auto n = be(4);
                need(n), i += n;
                break;
            }
            // The fixed extensions hold 1, 2, 4, 8 or 16 data bytes after a type byte of their
            // own, hence 2, 3, 5, 9 and 17.
            case 0xd4:
                need(2), i += 2;
                break;
            case 0xd5:
                need(3), i += 3;
                break;
            case 0xd6:
                need(5), i += 5;
                break;
            case 0xd7:
                need(9), i += 9;
                break;
            case 0xd8:
                need(17), i += 17;
                break;
            // The stored length of an extension leaves out its type byte, hence n + 1 here and in
            // the two cases below.
            case 0xc7: {
                const auto n = be(1);
                need(n + 1), i += n + 1;
                break;
            }
            case 0xc8: {
                const auto n = be(2);
                need(n + 1), i += n + 1;
                break;
            }
            case 0xc9: {
                const auto n = be(4);
                need(n + 1), i += n + 1;
                break;
            }
            case 0xdc:
                container = true, items = be(2);
                break;
            case 0xdd:
                container = true, items = be(4);
                break;
            case 0xde:
                container = true, items = be(2) * 2;
                break;
            case 0xdf:
                container = true, items = be(4) * 2;
                break;
            default:
                refuse("invalid type byte in payload");
            }
        }
        if (!container)
            continue;
        // open has one entry for each enclosing container, so the outermost one is level 1, as
        // jsonDepthWithin counts; an empty container takes a level too.
        if (open.size() + 1 > std::size_t(kMaxJsonDepth))
            refuse("payload nested too deep");
        // The bytes dd ff ff ff ff claim 4294967295 items with 0 bytes left, and are refused here
        // before the library sees that count.
        if (items > b.size() - i)
            refuse("truncated payload"); // every item takes at least one byte
        open.push_back(due);
        due = items;
    }
}

} // namespace

std::vector<std::uint8_t> encode(const Json &value)
{
    // Checked first because the library's writer recurses into nested values; the size is known
    // only once the bytes exist.
    if (!jsonDepthWithin(value, kMaxJsonDepth))
        refuse("payload nested too deep");
    std::vector<std::uint8_t> bytes = Json::to_msgpack(value);
    if (qsizetype(bytes.size()) > JsonSource::channelPayload.maxBytes)
        refuse("payload too large");
    return bytes;
}

Json decode(const std::vector<std::uint8_t> &bytes)
{
    if (qsizetype(bytes.size()) > JsonSource::channelPayload.maxBytes)
        refuse("payload too large");
    checkStructure(bytes);
    try {
        return Json::from_msgpack(bytes);
    } catch (const Json::exception &) {
        // checkStructure does not look at what kind of item a map key is; the library accepts only
        // strings there, and its exception becomes a codec error.
        refuse("malformed payload");
    }
}

} // namespace channelcodec

// Lives as long as any copy of the MethodResult, so a handler may keep its copy and answer later.
// The destructor answers for it once the last copy is gone.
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
    // Set before encoding, so a value the codec refuses still uses up the one answer: the caller
    // gets the codec error and a later error() is ignored.
    s_->done = true;
    // Through the codec, like every payload.
    try {
        // The array wrapped around the value below takes one level itself, so the value may use
        // one fewer.
        if (!jsonDepthWithin(value, kMaxJsonDepth - 1))
            throw MethodError("codec", "payload nested too deep");
        const Json decoded = channelcodec::decode(channelcodec::encode(Json::array({value})));
        s_->promise.addResult(decoded.at(0));
    } catch (const MethodError &e) {
        s_->promise.setException(std::make_exception_ptr(e));
    }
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
    // An empty handler removes the entry, so that hasHandler() turns false and calls are answered
    // as not implemented.
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

QFuture<Json> BinaryMessenger::send(const std::string &channel, const MethodCall &call)
{
    auto state = std::make_shared<MethodResult::State>();
    state->promise.start();
    QFuture<Json> future = state->promise.future();
    std::vector<std::uint8_t> encoded;
    try {
        if (!jsonDepthWithin(call.arguments, kMaxJsonDepth - 1))
            throw MethodError("codec", "payload nested too deep");
        encoded = channelcodec::encode(Json::array({call.method, call.arguments}));
    } catch (const MethodError &e) {
        // Marks the call as answered, or the destructor of State would try to finish the promise a
        // second time.
        state->done = true;
        state->promise.setException(std::make_exception_ptr(e));
        state->promise.finish();
        return future;
    }
    // With this as the context, a messenger destroyed first drops the call, and State then reports
    // that no answer came. The handler is looked up on delivery, so one set after send() returns
    // can still take the call.
    QTimer::singleShot(0, this, [this, channel, encoded, state] {
        MethodResult result(state);
        auto it = handlers_.find(channel);
        if (it == handlers_.end()) {
            result.notImplemented();
            return;
        }
        MethodCall decoded;
        try {
            const Json j = channelcodec::decode(encoded);
            decoded.method = j.at(0).get<std::string>();
            decoded.arguments = j.at(1);
        } catch (const MethodError &e) {
            result.error(e.code, e.message);
            return;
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
    // Gives a future that has already failed with the code used for a channel without a handler,
    // so callers need only one check for both.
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
