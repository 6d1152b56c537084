#pragma once
// The signed-in user's daily summaries, in memory, keyed by date key. Filled only by loadAll
// (every stored summary) and addSummary; empty until then.
//
// Summaries are per user: "<user>_summary_<date key>" ("anonymous_" while no user id is known),
// so one account never reads another's reviews (they are built from notes and venting). The
// holder belongs to the account current when it was made, and keeps writing to that account's
// keys even when a late result arrives after a switch; the root shell makes a new holder for the
// next account. Summaries left under the device-wide "summary_<date key>" by older builds stay
// where they are and are not shown to anyone.

#include "app/data/models/daily_summary.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QString>

#include <map>
#include <memory>

namespace vorlo {

class StorageService;

using DailySummaryMap = std::map<QString, DailySummary>;

class DailySummaryNotifier : public platform::StateNotifier<DailySummaryMap> {
public:
    explicit DailySummaryNotifier(std::shared_ptr<StorageService> storage);

    // Replaces the map with every stored summary of the account, each under the date key of its
    // own "date" member (not the key it was stored under); unreadable ones are skipped.
    QFuture<void> loadAll();
    // Puts the summary into the map (replacing one of the same day) and stores it without waiting.
    void addSummary(const DailySummary &summary);

    // The store key prefix of this holder's summaries, e.g. "u1_summary_".
    const QString &keyPrefix() const { return keyPrefix_; }

private:
    std::shared_ptr<StorageService> storage_;
    QString keyPrefix_;
};

extern const platform::StateNotifierProvider<DailySummaryNotifier> dailySummaryProvider;

} // namespace vorlo
