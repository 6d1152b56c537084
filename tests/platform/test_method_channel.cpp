// Method channels: values through the codec both ways (30 stays apart from 30.0), errors,
// "not implemented", late answers and null arguments.

#include "platform/base/method_channel.h"
#include "platform/base/outside_json.h"

#include <QtTest>

#include <optional>

using namespace vorlo::platform;

namespace {

// Waits on the event loop (answers always arrive there) until the call has ended.
bool settle(const QFuture<Json> &f)
{
    // qWaitFor() gives up after five seconds by default and then returns false, so an unanswered
    // call fails the test instead of hanging it.
    return QTest::qWaitFor([&] { return f.isFinished(); });
}

// Turns the outcome into a value: result() rethrows the MethodError stored in the future, and an
// empty optional means the call succeeded. Settle the future first, because result() blocks until
// there is one, and this thread also runs the loop that delivers it.
std::optional<MethodError> errorOf(const QFuture<Json> &f)
{
    try {
        f.result();
    } catch (const MethodError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// The tests share no state. Each makes its own messenger and channels, so a handler set in one
// cannot answer in another.
class MethodChannelTest : public QObject {
    Q_OBJECT

private slots:
    void valuesTravelBothWays_data();
    void valuesTravelBothWays();
    void answerIsAsynchronous();
    void errorReachesCaller();
    void notImplemented_data();
    void notImplemented();
    void handlerAnswersLater();
    void nullArgument();
    void channelsAreSeparate();
    void droppedAnswerIsAnError();
    void codecRefusesHostileBytes_data();
    void codecRefusesHostileBytes();
    void deepValuesAreRefusedBothWays();
};

void MethodChannelTest::valuesTravelBothWays_data()
{
    QTest::addColumn<QString>("json"); // parsed with ordered_json, so key order is part of the value
    QTest::newRow("int") << "30";
    QTest::newRow("integral double") << "30.0";
    QTest::newRow("fraction") << "0.25";
    QTest::newRow("negative int") << "-7";
    // This is 2 to the power of 40, which a codec that narrows integers to 32 bits would lose.
    QTest::newRow("int beyond 32 bits") << "1099511627776";
    QTest::newRow("seconds since 1970 as double") << "1718000000.5";
    QTest::newRow("text") << R"("任务 ✅")";
    QTest::newRow("bool") << "false";
    QTest::newRow("null") << "null";
    QTest::newRow("list of mixed") << R"([1, 1.0, "a", null, true])";
    QTest::newRow("map keeps key order")
        << R"({"title": "t", "totalDuration": 30, "steps": [{"duration": 60.0}], "a": 1})";
}

void MethodChannelTest::valuesTravelBothWays()
{
    QFETCH(QString, json);
    // Parsing fixes the number type from the text: "30" becomes an integer and "30.0" a float, and
    // the two must stay apart on the way.
    const Json value = Json::parse(json.toStdString());
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/echo");
    Json received;
    // Keeping what arrived lets the way in and the way back be checked separately. From the final
    // answer alone, two errors that cancel out would go unseen.
    channel.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        received = call.arguments;
        result.success(call.arguments);
    });
    QFuture<Json> f = channel.invokeMethod("echo", value);
    QVERIFY(settle(f));
    // dump() tells 30 from 30.0 and shows key order.
    QCOMPARE(QString::fromStdString(received.dump()), QString::fromStdString(value.dump()));
    QCOMPARE(QString::fromStdString(f.result().dump()), QString::fromStdString(value.dump()));
    QCOMPARE(f.result().is_number_float(), value.is_number_float());
    QCOMPARE(f.result().is_number_integer(), value.is_number_integer());
}

void MethodChannelTest::answerIsAsynchronous()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/async");
    int calls = 0;
    channel.setMethodCallHandler([&](const MethodCall &, MethodResult result) {
        ++calls;
        result.success(1);
    });
    QFuture<Json> f = channel.invokeMethod("m");
    // invokeMethod() only queues the call, so the handler has not run when it returns. A caller
    // can attach its continuations first.
    QCOMPARE(calls, 0);
    QVERIFY(!f.isFinished());
    QVERIFY(settle(f));
    QCOMPARE(calls, 1);
}

void MethodChannelTest::errorReachesCaller()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/errors");
    channel.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        if (call.method == "refuse") {
            result.error("ACTIVITY_ERROR", "could not start", Json{{"reason", "disabled"}});
            result.success(1); // the first answer counts
        } else {
            // Reached by a method name other than "refuse". The exception must end up in the
            // caller's future and not escape into the event loop.
            throw std::runtime_error("handler broke");
        }
    });
    QFuture<Json> refused = channel.invokeMethod("refuse");
    QVERIFY(settle(refused));
    auto e = errorOf(refused);
    QVERIFY(e);
    QCOMPARE(e->code, std::string("ACTIVITY_ERROR"));
    QCOMPARE(e->message, std::string("could not start"));
    QCOMPARE(e->details.at("reason"), Json("disabled"));

    // A handler that throws answers with an error instead of taking the caller down.
    QFuture<Json> broke = channel.invokeMethod("other");
    QVERIFY(settle(broke));
    e = errorOf(broke);
    QVERIFY(e);
    // The code "handler" marks a thrown exception, as opposed to a code the handler chose itself;
    // the exception's text is kept in the message.
    QCOMPARE(e->code, std::string("handler"));
    QVERIFY(QString::fromStdString(e->message).contains("handler broke"));

    // The continuation style of the app's callers sees the same error.
    QObject context;
    std::string seen;
    // An error skips the first step, onFailed() turns it into its code, and the last step stores
    // that. Had the call succeeded, "value" would be stored and the comparison would fail.
    channel.invokeMethod("refuse")
        .then(&context, [](const Json &) { return std::string("value"); })
        .onFailed(&context, [](const MethodError &err) { return err.code; })
        .then(&context, [&](const std::string &s) { seen = s; });
    QTRY_COMPARE(seen, std::string("ACTIVITY_ERROR"));
}

void MethodChannelTest::codecRefusesHostileBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");

    // Builds nested input by repeating one byte depth times and closing with a single value, so
    // deep(100000) is 100001 bytes long.
    const auto deep = [](int depth) { return QByteArray(depth, char(0x91)) + QByteArray(1, char(0x01)); };
    QTest::newRow("plain call") << QByteArray::fromHex("92a3 6e6f77 c0") << true;
    // The limit itself is still allowed; one level more is refused.
    QTest::newRow("nested at the limit") << deep(kMaxJsonDepth) << true;
    QTest::newRow("nested past the limit") << deep(kMaxJsonDepth + 1) << false;
    // Has to be refused at the limit, as following such input all the way down by recursion could
    // exhaust the stack.
    QTest::newRow("100k arrays") << deep(100000) << false;
    QTest::newRow("100k maps") << QByteArray(100000, char(0x81)) << false;
    // Here and in the next row the announced length is far beyond the bytes that follow. Decoding
    // has to end in an error, whatever the length claims.
    QTest::newRow("array claims 4 billion items") << QByteArray::fromHex("dd ffffffff 01") << false;
    QTest::newRow("string longer than the bytes") << QByteArray::fromHex("db 7fffffff 41") << false;
    QTest::newRow("truncated double") << QByteArray::fromHex("cb 0000") << false;
    QTest::newRow("invalid type byte") << QByteArray::fromHex("c1") << false;
    // A complete value with bytes left over is an error too, so input is either used up entirely
    // or refused.
    QTest::newRow("trailing bytes") << QByteArray::fromHex("01 02") << false;
    // No bytes at all is an error and does not stand for null.
    QTest::newRow("empty") << QByteArray() << false;
}

void MethodChannelTest::codecRefusesHostileBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    // Both ways out are checked: returning normally is right only for the good rows, and throwing
    // only for the bad ones. An exception of another type is not caught here and fails the test.
    try {
        channelcodec::decode(v);
        QVERIFY(ok);
    } catch (const MethodError &e) {
        QVERIFY2(!ok, e.what());
        QCOMPARE(e.code, std::string("codec"));
    }
}

void MethodChannelTest::deepValuesAreRefusedBothWays()
{
    // Deeper than the limit, though not so deep that copying it in memory is the danger.
    Json deep = 1;
    // Wraps the number 1 in ten more arrays than the limit allows. Moving the inner value avoids
    // copying the whole nest in each round.
    for (int i = 0; i < kMaxJsonDepth + 10; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/deep");
    channel.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        if (call.method == "answerDeep")
            result.success(deep);
        else
            result.success(true);
    });
    // The handler would answer this call with true, so the error can only come from carrying the
    // argument.
    QFuture<Json> sent = channel.invokeMethod("echo", deep);
    QVERIFY(settle(sent));
    auto e = errorOf(sent);
    QVERIFY(e);
    QCOMPARE(e->code, std::string("codec"));
    // Now the argument is harmless and the answer too deep. The error still reaches the caller,
    // who would otherwise wait for an answer that cannot be delivered.
    QFuture<Json> answered = channel.invokeMethod("answerDeep");
    QVERIFY(settle(answered));
    e = errorOf(answered);
    QVERIFY(e);
    QCOMPARE(e->code, std::string("codec"));
}

// Four different causes give the caller the same error code, so callers need a single check for a
// feature that is absent.
void MethodChannelTest::notImplemented_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("no handler") << "none";
    QTest::newRow("handler answers not implemented") << "answer";
    QTest::newRow("handler removed") << "removed";
    QTest::newRow("no messenger") << "nomessenger";
}

void MethodChannelTest::notImplemented()
{
    QFETCH(QString, setup);
    BinaryMessenger messenger;
    MethodChannel channel(setup == "nomessenger" ? nullptr : &messenger, "test/missing");
    // The "removed" row starts with a handler as well, since it has to be there when the call is
    // made.
    if (setup == "answer" || setup == "removed")
        channel.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.notImplemented(); });
    QFuture<Json> f = channel.invokeMethod("isSupported");
    if (setup == "removed") {
        // The call is already under way and the handler still in place. Taking it away now shows
        // that it is looked up when the call is delivered, not when it is made.
        QVERIFY(messenger.hasHandler("test/missing"));
        channel.setMethodCallHandler({}); // between the call and its turn
        QVERIFY(!messenger.hasHandler("test/missing"));
    }
    QVERIFY(settle(f));
    auto e = errorOf(f);
    QVERIFY(e);
    QCOMPARE(e->code, std::string(MethodError::kNotImplemented));
}

void MethodChannelTest::handlerAnswersLater()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/later");
    std::optional<MethodResult> pending;
    // The copy outlives the handler's return and can still answer the same call.
    channel.setMethodCallHandler([&](const MethodCall &, MethodResult result) { pending = result; });
    QFuture<Json> f = channel.invokeMethod("checkPendingAction");
    QVERIFY(QTest::qWaitFor([&] { return pending.has_value(); }));
    QCoreApplication::processEvents();
    // The handler has returned without answering, but the call stays open because a MethodResult
    // for it is still held. Compare droppedAnswerIsAnError(), where none is left.
    QVERIFY(!f.isFinished());
    // The answer comes from a later turn of the event loop.
    QTimer::singleShot(0, &messenger, [&] { pending->success(Json{{"action", "complete"}, {"count", 2}}); });
    QVERIFY(settle(f));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(f.result(), (Json{{"action", "complete"}, {"count", 2}}));
    pending->error("late", "ignored"); // after the answer: no effect
    QCOMPARE(f.result().at("count"), Json(2));
}

void MethodChannelTest::droppedAnswerIsAnError()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/dropped");
    // The MethodResult is gone once the handler returns. With no one left who could answer, the
    // call ends with "no_answer" instead of waiting forever.
    channel.setMethodCallHandler([](const MethodCall &, MethodResult) {}); // never answers
    QFuture<Json> f = channel.invokeMethod("isSupported");
    QVERIFY(settle(f));
    const auto e = errorOf(f);
    QVERIFY(e);
    QCOMPARE(e->code, std::string("no_answer"));
}

void MethodChannelTest::nullArgument()
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "test/null");
    std::optional<MethodCall> seen;
    channel.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
        seen = call;
        result.success();
    });
    QFuture<Json> f = channel.invokeMethod("endActivity");
    QVERIFY(settle(f));
    QVERIFY(seen);
    QCOMPARE(seen->method, std::string("endActivity"));
    // Leaving the argument out arrives as a JSON null, and success() without a value comes back as
    // one.
    QVERIFY(seen->arguments.is_null());
    QVERIFY(f.result().is_null()); // an answer of nothing
}

void MethodChannelTest::channelsAreSeparate()
{
    BinaryMessenger messenger;
    MethodChannel one(&messenger, "test/one");
    MethodChannel two(&messenger, "test/two");
    one.setMethodCallHandler([](const MethodCall &, MethodResult r) { r.success("one"); });
    two.setMethodCallHandler([](const MethodCall &, MethodResult r) { r.success("two"); });
    // Called in the reverse of the order in which the handlers were set, so answers matched by
    // order and not by channel name would come out swapped.
    QFuture<Json> a = two.invokeMethod("m");
    QFuture<Json> b = one.invokeMethod("m");
    QVERIFY(settle(a));
    QVERIFY(settle(b));
    QCOMPARE(a.result(), Json("two"));
    QCOMPARE(b.result(), Json("one"));
}

// Needs an event loop but no widgets, so the application object without a GUI is enough and the
// test runs without a display.
QTEST_GUILESS_MAIN(MethodChannelTest)
#include "test_method_channel.moc"
