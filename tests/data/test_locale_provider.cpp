// The language holder: where its first language comes from (stored choice over system
// language), how it treats a broken stored value, and that a change shows at once and lasts.

#include "app/data/providers/locale_provider.h"
#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/preferences_store.h"
#include "platform/kit/provider.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vorlo;
using platform::PreferencesStore;
using platform::ProviderContainer;

namespace {

// A preferences file in a temporary folder and a StorageService over it.
struct StoreFixture {
    // Removed with everything in it when the fixture is destroyed. Each test declares its fixture
    // first, so services and containers, declared later, are destroyed while the folder still
    // exists.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("preferences.sqlite")); }

    // Opens the same path on every call, so a second call on one fixture plays the part of the
    // next program start. The wait runs the event loop until init() has finished. On a time-out it
    // aborts through qFatal, because QVERIFY can only return from a function without a value.
    std::shared_ptr<StorageService> openService()
    {
        auto service = std::make_shared<StorageService>(
            std::shared_ptr<PreferencesStore>(PreferencesStore::open(path())));
        QFuture<void> ready = service->init();
        if (!QTest::qWaitFor([&] { return ready.isFinished(); }))
            qFatal("StorageService::init did not finish");
        return service;
    }
};

// Replaces both inputs of the start-up choice, the storage and the system language, so the outcome
// depends on the arguments alone and not on the machine's own language.
ProviderContainer containerWith(const std::shared_ptr<StorageService> &service, const QString &systemLocale)
{
    return ProviderContainer({storageServiceProvider.overrideWithValue(service),
                              systemLocaleProvider.overrideWithValue(QLocale(systemLocale))});
}

} // namespace

// Each test builds its own store file, service and container, so no language carries over from one
// test or data row to the next. The usual path is to put a value in the store, read localeProvider
// through a container, change it through the notifier, then compare what the container shows with
// what the service loads back.
class TestLocaleProvider : public QObject {
    Q_OBJECT

private slots:
    void startupLanguage_data()
    {
        // stored: an invalid QVariant is nothing stored; an int is a value of the wrong type.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored en over a Chinese system") << QVariant(QStringLiteral("en")) << "zh_CN"
                                                         << "en";
        QTest::newRow("stored zh over an English system") << QVariant(QStringLiteral("zh")) << "en_US"
                                                          << "zh";
        // A stored code is not narrowed to the languages the system fallback can give: stored "fr"
        // stays "fr", while a French system with nothing stored gives "en" further down.
        QTest::newRow("stored code kept as given") << QVariant(QStringLiteral("fr")) << "zh_CN"
                                                   << "fr";
        QTest::newRow("none, zh_CN") << QVariant() << "zh_CN"
                                     << "zh";
        QTest::newRow("none, zh_TW") << QVariant() << "zh_TW"
                                     << "zh";
        QTest::newRow("none, zh_HK") << QVariant() << "zh_HK"
                                     << "zh";
        // From here the names carry a script as well. Simplified or Traditional, with or without a
        // region, Chinese comes out as plain "zh".
        QTest::newRow("none, zh-Hans") << QVariant() << "zh-Hans"
                                       << "zh";
        QTest::newRow("none, zh-Hant-TW") << QVariant() << "zh-Hant-TW"
                                          << "zh";
        QTest::newRow("none, en_US") << QVariant() << "en_US"
                                     << "en";
        QTest::newRow("none, fr_FR") << QVariant() << "fr_FR"
                                     << "en";
        QTest::newRow("none, ja_JP") << QVariant() << "ja_JP"
                                     << "en";
        // The "C" locale names no real language and takes the same fallback as any system that is
        // not Chinese.
        QTest::newRow("none, C") << QVariant() << "C"
                                 << "en";
        // A value of the wrong type counts as nothing stored, so the system language decides: 1
        // over zh_TW gives "zh", and 1 over en_GB gives "en".
        QTest::newRow("wrong type, Chinese system") << QVariant(qint64(1)) << "zh_TW"
                                                    << "zh";
        QTest::newRow("wrong type, English system") << QVariant(qint64(1)) << "en_GB"
                                                    << "en";
    }
    void startupLanguage()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, system);
        QFETCH(QString, expected);

        StoreFixture fixture;
        auto service = fixture.openService();
        // Written straight to the store under its raw key, since a wrong type has to get past the
        // service's own text interface. The qint64 rows land in the setInt branch, and the invalid
        // QVariant writes nothing, so the key stays absent.
        if (stored.typeId() == QMetaType::QString)
            service->store()->setString(QStringLiteral("locale"), stored.toString());
        else if (stored.isValid())
            service->store()->setInt(QStringLiteral("locale"), stored.toLongLong());

        // Must be in place before the container is built and read, or the message about a wrong
        // type would be missed.
        platform::DebugLogCapture log;
        ProviderContainer container = containerWith(service, system);
        QCOMPARE(container.read(localeProvider), expected);
        // Only a present value of the wrong type has to be reported. The rows with nothing stored
        // make no demand on the log.
        if (stored.isValid() && stored.typeId() != QMetaType::QString)
            QVERIFY(log.contains(QStringLiteral("LocaleNotifier")));
        // Reading the language never rewrites what is stored.
        if (stored.isValid())
            QCOMPARE(service->store()->typeOf(QStringLiteral("locale")),
                     stored.typeId() == QMetaType::QString ? PreferencesStore::Type::String
                                                           : PreferencesStore::Type::Int);
        else
            QVERIFY(!service->store()->contains(QStringLiteral("locale")));
    }

    void setLocaleShowsAtOnceAndIsStored()
    {
        StoreFixture fixture;
        {
            // The inner scope ends the first run: container and service are gone before the file
            // is opened again, so the second half can learn the language only from disk.
            auto service = fixture.openService();
            ProviderContainer container = containerWith(service, QStringLiteral("en_US"));
            QCOMPARE(container.read(localeProvider), QStringLiteral("en"));

            // The callback reads the provider again instead of just counting calls, so the list
            // records what a watcher would see at the moment it is told. A second notice would add
            // a second entry and fail the comparison below.
            QStringList seen;
            auto handle = container.listen(localeProvider, [&] { seen << container.read(localeProvider); });
            container.notifier(localeProvider)->setLocale(QStringLiteral("zh"));
            // Watchers see the new language before the write reaches the disk.
            QCOMPARE(seen, QStringList{QStringLiteral("zh")});
            QCOMPARE(container.read(localeProvider), QStringLiteral("zh"));
            // The service already returns the new value here, before waitForWrites(), so a reader
            // in the same run does not depend on the disk.
            QCOMPARE(service->loadLocale(), std::optional<QString>(QStringLiteral("zh")));
            // Without this wait the reopened store could be read before the write had reached the
            // file.
            service->store()->waitForWrites();
        }
        // Next start, on an English system: the stored choice wins.
        auto reopened = fixture.openService();
        // An English system would give "en" by itself, so "zh" can only have come from the file.
        ProviderContainer next = containerWith(reopened, QStringLiteral("en_US"));
        QCOMPARE(next.read(localeProvider), QStringLiteral("zh"));
    }

    void setLocaleReplacesABrokenStoredValue()
    {
        StoreFixture fixture;
        auto service = fixture.openService();
        // A bool is neither text nor the integer used in the table above. The Chinese system then
        // supplies "zh", and the change to "en" differs from that fallback, so reading "en" back
        // proves the broken value was overwritten.
        service->store()->setBool(QStringLiteral("locale"), true);
        ProviderContainer container = containerWith(service, QStringLiteral("zh_CN"));
        QCOMPARE(container.read(localeProvider), QStringLiteral("zh"));
        container.notifier(localeProvider)->setLocale(QStringLiteral("en"));
        QCOMPARE(container.read(localeProvider), QStringLiteral("en"));
        QCOMPARE(service->loadLocale(), std::optional<QString>(QStringLiteral("en")));
    }

    void uninitialisedStorageKeepsTheSystemLanguage()
    {
        // Storage that never opened: the holder still works in memory and says why it could not store.
        auto service = std::make_shared<StorageService>();
        // Opened before the container so that it catches both messages checked at the end, one
        // from the read and one from the change.
        platform::DebugLogCapture log;
        ProviderContainer container = containerWith(service, QStringLiteral("zh_HK"));
        QCOMPARE(container.read(localeProvider), QStringLiteral("zh"));
        container.notifier(localeProvider)->setLocale(QStringLiteral("en"));
        QCOMPARE(container.read(localeProvider), QStringLiteral("en"));
        QVERIFY(log.contains(QStringLiteral("could not load")));
        QVERIFY(log.contains(QStringLiteral("could not store")));
    }
};

QTEST_GUILESS_MAIN(TestLocaleProvider)
#include "test_locale_provider.moc"
