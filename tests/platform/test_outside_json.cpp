// Reading outside JSON: depth and size limits, malformed texts, and the log excerpt.

#include "platform/base/outside_json.h"

#include <QtTest>

using namespace vorlo::platform;

namespace {

QByteArray nested(int depth, char open, char close, const QByteArray &inner = "1")
{
    QByteArray head;
    QByteArray tail;
    for (int i = 0; i < depth; ++i) {
        head += open == '{' ? QByteArray("{\"k\":") : QByteArray(1, open);
        tail += close;
    }
    return head + inner + tail;
}

Json deepArray(int depth)
{
    Json deep = Json::array();
    for (int i = 1; i < depth; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    return deep;
}

} // namespace

class OutsideJsonTest : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void sizeLimitIsPerSource();
    void textOverloadRefusesHugeText();
    void depthOfBuiltValues();
    void urlForLog_data();
    void urlForLog();
    void excerpt_data();
    void excerpt();
    void excerptOfJson();
};

void OutsideJsonTest::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("object") << QByteArray(R"({"a":[1,2.5,"x"]})") << true << QString();
    QTest::newRow("top-level number") << QByteArray("30") << true << QString();
    QTest::newRow("arrays at the limit") << nested(kMaxJsonDepth, '[', ']') << true << QString();
    QTest::newRow("objects at the limit") << nested(kMaxJsonDepth, '{', '}') << true << QString();
    QTest::newRow("arrays one past") << nested(kMaxJsonDepth + 1, '[', ']') << false << QStringLiteral("deeper");
    QTest::newRow("objects one past") << nested(kMaxJsonDepth + 1, '{', '}') << false << QStringLiteral("deeper");
    QTest::newRow("100k arrays") << nested(100000, '[', ']') << false << QStringLiteral("deeper");
    QTest::newRow("100k objects") << nested(100000, '{', '}') << false << QStringLiteral("deeper");
    QTest::newRow("100k unclosed") << QByteArray(100000, '[') << false << QStringLiteral("deeper");
    QTest::newRow("deep inside a member")
        << QByteArray(R"({"tasks":)") + nested(5000, '[', ']') + "}" << false << QStringLiteral("deeper");
    QTest::newRow("truncated") << QByteArray(R"({"a":)") << false << QStringLiteral("not well-formed");
    QTest::newRow("empty") << QByteArray() << false << QStringLiteral("not well-formed");
    QTest::newRow("trailing text") << QByteArray("[1] x") << false << QStringLiteral("not well-formed");
    QTest::newRow("invalid UTF-8") << QByteArray("[\"\xff\xfe\"]") << false << QStringLiteral("not well-formed");
    QTest::newRow("NUL inside") << QByteArray("[1]\0[2]", 7) << false << QStringLiteral("not well-formed");
}

void OutsideJsonTest::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, errorPart);
    const JsonRead read = readOutsideJson(text, JsonSource::storedValue);
    QCOMPARE(read.ok(), ok);
    QCOMPARE(bool(read), ok);
    if (ok) {
        QVERIFY(read.error.isEmpty());
        QVERIFY(!read.value.is_null());
        return;
    }
    QVERIFY(read.value.is_null());
    QVERIFY2(read.error.contains(errorPart), qPrintable(read.error));
    QVERIFY(read.error.contains(QLatin1String(JsonSource::storedValue.name)));
    // The library's own message quotes the input; ours never does.
    QVERIFY(!read.error.contains(QStringLiteral("last read")));
}

void OutsideJsonTest::sizeLimitIsPerSource()
{
    const QByteArray line = "[\"" + QByteArray(JsonSource::socketMessage.maxBytes, 'a') + "\"]";
    const JsonRead socket = readOutsideJson(line, JsonSource::socketMessage);
    QVERIFY(!socket);
    QVERIFY(socket.error.contains(QStringLiteral("too large")));
    QVERIFY(readOutsideJson(line, JsonSource::chatReply));

    const QByteArray exact = QByteArray("\"") + QByteArray(JsonSource::socketMessage.maxBytes - 2, 'a') + "\"";
    QVERIFY(readOutsideJson(exact, JsonSource::socketMessage));
}

void OutsideJsonTest::textOverloadRefusesHugeText()
{
    const QString text = QStringLiteral("\"") + QString(JsonSource::socketMessage.maxBytes, u'a')
        + QStringLiteral("\"");
    QVERIFY(!readOutsideJson(text, JsonSource::socketMessage));
    QCOMPARE(readOutsideJson(QStringLiteral("{\"t\":\"中文\"}"), JsonSource::socketMessage).value["t"], "中文");
    // Three bytes of UTF-8 a character: within the character count, past the byte limit.
    const QString wide = QStringLiteral("\"") + QString(JsonSource::socketMessage.maxBytes / 2, QChar(0x4e2d))
        + QStringLiteral("\"");
    QVERIFY(!readOutsideJson(wide, JsonSource::socketMessage));
}

void OutsideJsonTest::depthOfBuiltValues()
{
    Json shallow = Json::array({Json::object({{"a", Json::array({1})}})});
    QVERIFY(jsonDepthWithin(shallow, 3));
    QVERIFY(!jsonDepthWithin(shallow, 2));
    QVERIFY(jsonDepthWithin(Json(5), 0));
    QVERIFY(!jsonDepthWithin(deepArray(300)));
}

void OutsideJsonTest::excerpt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short stays") << QStringLiteral("Validation failed") << QStringLiteral("Validation failed");
    QTest::newRow("long run masked") << QString(100, u'a') + QStringLiteral(" b")
                                     << QStringLiteral("*** b… (102 chars)");
    QTest::newRow("words cut") << QStringLiteral("word ").repeated(30)
                               << QStringLiteral("word ").repeated(16) + QStringLiteral("… (150 chars)");
    QTest::newRow("bearer key") << QStringLiteral("Authorization: Bearer sk-9f8e7d6c5b4a")
                                << QStringLiteral("Authorization: Bearer ***");
    QTest::newRow("key in JSON") << QStringLiteral(R"({"apiKey":"a1b2c3d4e5f6.g7h8i9"})")
                                 << QStringLiteral(R"({"apiKey":"***"})");
    QTest::newRow("numbers stay") << QStringLiteral("Expected exactly 12345678901234, Got: 3")
                                  << QStringLiteral("Expected exactly 12345678901234, Got: 3");
    QTest::newRow("control characters") << QStringLiteral("a\nb\tc\x1b[31m") << QStringLiteral("a b c [31m");
    QTest::newRow("key across the cut") << QStringLiteral("x ").repeated(37) + QStringLiteral("k1k2k3k4k5k6k7k8")
                                        << QStringLiteral("x ").repeated(37) + QStringLiteral("***… (90 chars)");
}

void OutsideJsonTest::excerpt()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(logExcerpt(text), expected);
}

void OutsideJsonTest::excerptOfJson()
{
    QCOMPARE(logExcerpt(Json::array({1, "a"})), QStringLiteral(R"([1,"a"])"));
    QVERIFY(logExcerpt(deepArray(300)).contains(QStringLiteral("too deep")));
    QVERIFY(logExcerpt(Json(std::string(5000, 'z')), 20).endsWith(QStringLiteral("(5002 chars)")));
}

// Addresses in log lines: no query, fragment or user info; a token in the path is masked.
void OutsideJsonTest::urlForLog_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "wss://voice.example.com/xiaozhi/v1/"
                           << "wss://voice.example.com/xiaozhi/v1/";
    QTest::newRow("port kept") << "ws://127.0.0.1:8080/xiaozhi/v1/"
                               << "ws://127.0.0.1:8080/xiaozhi/v1/";
    QTest::newRow("query dropped") << "wss://v.example/ws?token=q7Hs9KdL2mXp4Rt8&x=1"
                                   << "wss://v.example/ws";
    QTest::newRow("user info dropped") << "https://user:pa55w0rd@h.example/p#frag"
                                       << "https://h.example/p";
    QTest::newRow("token in the path") << "wss://h.example/s/q7Hs9KdL2mXp4Rt8Vw1Z/x"
                                       << "wss://h.example/s/***/x";
    QTest::newRow("unreadable") << "http://[::1"
                                << "(an address that cannot be read)";
}

void OutsideJsonTest::urlForLog()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(logUrl(url), shown);
}

QTEST_GUILESS_MAIN(OutsideJsonTest)
#include "test_outside_json.moc"
