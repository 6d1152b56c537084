/*
 * Keeps the daily summaries in a map by date key, with one JSON string per day in the preferences
 * store. loadAll() scans the store's keys for this user's prefix and replaces the map;
 * addSummary() updates the map first and then writes that one day. Both work synchronously, so the
 * future loadAll() returns is already finished.
 */
#include "app/data/providers/daily_summary_provider.h"

#include "app/data/services/storage_service.h"
#include "platform/base/debug_log.h"
#include "platform/base/outside_json.h"
#include "platform/kit/future_watch.h"

namespace vorlo {

using platform::debugLog;

// The prefix is fixed here, so later loads and saves keep to the user of that moment.
DailySummaryNotifier::DailySummaryNotifier(std::shared_ptr<StorageService> storage)
    : StateNotifier(DailySummaryMap{}), storage_(std::move(storage)),
      keyPrefix_(storage_ ? storage_->userKey(QStringLiteral("summary_")) : QStringLiteral("anonymous_summary_"))
{}

QFuture<void> DailySummaryNotifier::loadAll()
{
    const auto store = storage_ ? storage_->store() : nullptr;
    if (!store) {
        debugLog(QStringLiteral("DailySummaryNotifier: store not open, no summaries loaded"));
        return platform::readyVoid();
    }
    DailySummaryMap loaded;
    // For the id "bob" the prefix is "bob_summary_"; a key "bob_summary_summary_<date>" of the
    // user "bob_summary" leaves "summary_<date>", whose "_" rules it out.
    for (const QString &key : store->keys()) {
        // A date key has no "_": this skips the keys of a user whose id starts with ours + "_summary".
        if (!key.startsWith(keyPrefix_) || key.mid(keyPrefix_.size()).contains(u'_'))
            continue;
        // Inside the loop, so one unreadable record is skipped and the rest still load.
        try {
            if (store->typeOf(key) != platform::PreferencesStore::Type::String)
                continue;
            const platform::JsonRead read = platform::readOutsideJson(*store->getString(key),
                                                                      platform::JsonSource::storedValue);
            if (!read)
                throw RecordFormatError(read.error.toStdString());
            const DailySummary summary = DailySummary::fromJson(read.value);
            // Filed under the date inside the record, not the one in its key; if two records share
            // a date, the one read later wins.
            loaded.insert_or_assign(DailySummary::dateKey(summary.date()), summary);
        } catch (const std::exception &e) {
            debugLog(
                QStringLiteral("DailySummaryNotifier: skipped unreadable %1: %2").arg(key, platform::errorText(e)));
        }
    }
    setState(std::move(loaded));
    return platform::readyVoid();
}

void DailySummaryNotifier::addSummary(const DailySummary &summary)
{
    const QString key = DailySummary::dateKey(summary.date());
    // Changes a copy and hands it over whole; a summary for a date already present replaces the
    // old one.
    DailySummaryMap next = state();
    next.insert_or_assign(key, summary);
    setState(std::move(next));
    const auto store = storage_ ? storage_->store() : nullptr;
    if (!store) {
        debugLog(QStringLiteral("DailySummaryNotifier: store not open, summary kept in memory only"));
        return;
    }
    store->setString(keyPrefix_ + key, QString::fromStdString(summary.toJson().dump()));
}

const platform::StateNotifierProvider<DailySummaryNotifier>
    dailySummaryProvider("dailySummaryProvider", [](platform::Ref &ref) {
        return std::make_shared<DailySummaryNotifier>(ref.read(storageServiceProvider));
    });

} // namespace vorlo
