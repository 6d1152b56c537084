#pragma once
// GamificationService: the holder of the user's experience points, level and achievements.
//
// It loads once, when it is made: from the signed-in account when the account carries
// progress (XP above 0 or a level above 1), and then overwrites the device copy with it;
// otherwise from the per-user key "gamification". Either way the achievements are merged with
// the built-in catalogue, so the list is always the catalogue's 18 entries in catalogue order,
// with the user's progress and unlock state. Every change is stored on the device and, while
// an account is signed in, mirrored to it; a failed mirror only writes a diagnostic line. A
// holder never sends the state it has just sent again (a completion saves its XP and then its
// unlocks, and both writes end before the first mirror goes), unless the account refused it.
//
// The account client announces the account again after each successful mirror, and the
// provider makes a new holder on every announcement, which then loads from the account.

#include "app/data/models/gamification_state.h"
#include "app/data/models/task.h"
#include "platform/kit/provider.h"

#include <QFuture>
#include <QList>

#include <memory>
#include <string>

namespace vorlo {

class AuthService;
class StorageService;

class GamificationService : public platform::StateNotifier<GamificationState> {
public:
    // Loads at once. A storage service that cannot be read gives the fresh state.
    GamificationService(std::shared_ptr<StorageService> storage, std::shared_ptr<AuthService> auth);
    ~GamificationService() override;

    // Adds the task's minutes (its measured length when it has one, else its budget, whole
    // minutes) plus 10 as XP and advances the achievements; returns those this completion
    // unlocked, in catalogue order.
    QList<Achievement> onTaskCompleted(const Task &task);
    // Adds XP, raising as many levels as it fills; true when the level rose.
    bool addXp(int amount);

    // The 18 built-in achievements, made once.
    static const QList<Achievement> &defaultAchievements();

private:
    // Stores the state and, when asked and an account is signed in, mirrors the state as it
    // is once the write is done. The future ends when the write has ended.
    QFuture<void> save(bool syncToCloud = true);
    // Sends the state as it is now to the account, unless this holder sent that very state
    // already and it was not refused.
    void mirror(const std::weak_ptr<bool> &alive);
    void load();
    std::optional<GamificationState> loadFromAccount() const;
    std::optional<GamificationState> loadFromDevice() const;
    // The catalogue's entries in catalogue order, with progress and unlock state of the saved
    // entry of the same id; saved entries of other ids are dropped.
    static QList<Achievement> mergeAchievements(const QList<Achievement> &saved);

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<AuthService> auth_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // pending writes skip a gone holder
    std::string mirrored_; // the state last sent to the account, while not refused
};

// Rebuilt on every account announcement and on a new storage service.
extern const platform::StateNotifierProvider<GamificationService> gamificationServiceProvider;

// The points one completed record earns, given once: as the record is written (give() from
// the completion sheet's write) or, where a closed sheet still counts, afterwards. Shared by
// that write and the screen that shows what they unlocked; the holder is looked up when the
// points are given, since an account announcement replaces it.
class CompletionAward {
public:
    CompletionAward(platform::ProviderContainer &container, Task record);

    // Gives the points unless given already; the achievements they unlocked.
    const QList<Achievement> &give();
    bool given() const { return given_; }
    // Empty until given.
    const QList<Achievement> &unlocked() const { return unlocked_; }

private:
    platform::ProviderContainer &container_;
    Task record_;
    bool given_ = false;
    QList<Achievement> unlocked_;
};

} // namespace vorlo
