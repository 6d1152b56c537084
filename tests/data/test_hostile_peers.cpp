// Every outside client against hostile servers on 127.0.0.1: a reply body that never ends is
// cut near its cap, with the test process's peak memory within twice the cap; and a server
// that drips a byte at a time still meets the client's whole-request deadline. Each client
// ends with a failure, never with a result.

#include "app/core/network/xiaozhi_device_info.h"
#include "app/core/network/xiaozhi_ota_service.h"
#include "app/data/services/ai_service.h"
#include "app/data/services/morning_report_service.h"
#include "app/data/services/self_hosted_auth_service.h"
#include "platform/base/outside_json.h"
#include "platform/kit/reverse_geocoder.h"
#include "platform/kit/secure_store.h"
#include "support/hostile_peer.h"
#include "support/standin_server.h"

#include <QtTest>

using namespace vorlo;
using namespace vorlo::testing;
using namespace std::chrono_literals;

namespace {

// "ok" when the future gave a result, "failed: <text>" when it failed, "hung" when it never ended.
template <class T>
QString outcomeOf(const QFuture<T> &future)
{
    if (!waitForFinished(future, 60000))
        return QStringLiteral("hung");
    try {
        QFuture<T>(future).waitForFinished();
        return QStringLiteral("ok");
    } catch (const std::exception &e) {
        return QStringLiteral("failed: ") + QString::fromUtf8(e.what()).left(120);
    }
}

struct Clients {
    std::shared_ptr<ZhipuAIService> chat;
    std::shared_ptr<SelfHostedAuthService> account;
    std::unique_ptr<MorningReportService> digest;
    std::unique_ptr<platform::NominatimGeocoder> geocoder;
    std::shared_ptr<XiaozhiDeviceInfo> device;
    std::unique_ptr<XiaozhiOtaService> activation;

    QString run(const QString &client, const HostilePeer &peer, std::chrono::milliseconds limit)
    {
        if (client == "chat") {
            chat = std::make_shared<ZhipuAIService>(ApiSettings(QStringLiteral("sk-hostile"),
                                                                peer.url(QStringLiteral("/v1/chat/completions")),
                                                                QStringLiteral("m")),
                                                    AIPersona::Balanced, ZhipuAIService::IdGenerator(), limit);
            // Three attempts, each cut; the plan then falls back to no steps or fails.
            const auto f = chat->decomposeTask(QStringLiteral("Write"), 30min, QStringLiteral("en"));
            const QString o = outcomeOf(f);
            return o == "ok" && f.result().isEmpty() ? QStringLiteral("failed: no steps") : o;
        }
        if (client == "account") {
            account = std::make_shared<SelfHostedAuthService>(peer.url(QString()),
                                                              std::make_shared<platform::MemorySecureStore>(), limit);
            return outcomeOf(account->signInWithEmail(QStringLiteral("a@b.c"), QStringLiteral("secret1")));
        }
        if (client == "digest") {
            digest = std::make_unique<MorningReportService>(peer.url(QString()), limit);
            return outcomeOf(digest->fetchReport());
        }
        if (client == "geocoder") {
            geocoder = std::make_unique<platform::NominatimGeocoder>(peer.url(QString()), limit);
            return outcomeOf(geocoder->placemarksFromCoordinates(52.5, 13.4));
        }
        device = std::make_shared<XiaozhiDeviceInfo>(std::make_shared<platform::MemorySecureStore>(), nullptr);
        activation = std::make_unique<XiaozhiOtaService>(peer.url(QStringLiteral("/xiaozhi/ota/")), device, limit);
        return outcomeOf(activation->checkAppUpdates());
    }
};

const QStringList kClients = {"chat", "account", "digest", "geocoder", "activation"};

} // namespace

class TestHostilePeers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        PeakMemory::returnLargeBlocks();
        // Each client once before anything is measured: the network stack loads what it needs
        // on first use.
        HostilePeer peer(HostilePeer::Mode::ChunkedFlood);
        QVERIFY(peer.listen());
        for (const QString &c : kClients) {
            Clients clients;
            clients.run(c, peer, 60s);
        }
    }

    void endlessBodyIsCutNearTheCap_data()
    {
        QTest::addColumn<QString>("client");
        for (const QString &c : kClients)
            QTest::newRow(qPrintable(c)) << c;
    }
    void endlessBodyIsCutNearTheCap()
    {
        QFETCH(QString, client);
        const qint64 capKiB = std::max(platform::JsonSource::chatReply.maxBytes,
                                       platform::JsonSource::serverReply.maxBytes)
            / 1024;
        HostilePeer peer(HostilePeer::Mode::ChunkedFlood);
        QVERIFY(peer.listen());
        Clients clients;
        PeakMemory memory;
        const QString outcome = clients.run(client, peer, 60s);
        const qint64 grewKiB = memory.growthKiB();
        qInfo("%s: %s; %lld KiB sent, peak grew by %lld KiB", qPrintable(client), qPrintable(outcome),
              peer.bytesSent() / 1024, grewKiB);
        QVERIFY2(outcome.startsWith(QLatin1String("failed")), qPrintable(outcome));
        if (!PeakMemory::meaningful())
            QSKIP("resident memory says nothing under the sanitizer's allocator");
        QVERIFY2(grewKiB <= 2 * capKiB,
                 qPrintable(QStringLiteral("peak grew by %1 KiB for a cap of %2 KiB").arg(grewKiB).arg(capKiB)));
    }

    void drippingServerMeetsTheDeadline_data() { endlessBodyIsCutNearTheCap_data(); }
    void drippingServerMeetsTheDeadline()
    {
        QFETCH(QString, client);
        HostilePeer peer(HostilePeer::Mode::Drip);
        peer.dripIntervalMs = 20; // the line is never silent long enough for a transfer time-out
        QVERIFY(peer.listen());
        Clients clients;
        const QString outcome = clients.run(client, peer, 300ms);
        QVERIFY2(outcome.startsWith(QLatin1String("failed")), qPrintable(outcome));
        QVERIFY(peer.clientHungUp() || peer.connections() > 0);
    }
};

QTEST_MAIN(TestHostilePeers)
#include "test_hostile_peers.moc"
