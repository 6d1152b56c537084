/*
 * Turns finished tasks into XP, levels and unlocked achievements, and keeps the result on the
 * device and the signed-in account. Construction chooses the starting state, account before device
 * before a blank catalogue, and saved progress is laid over the catalogue by id. A completion adds
 * its XP first and advances the achievements second; each step replaces the state and then saves
 * it. Saving writes locally, and the mirror to the account runs in a callback after that write,
 * guarded by a weak flag because the holder may be gone by then. CompletionAward wraps one
 * completion so that it counts once.
 */
#include "app/data/services/gamification_service.h"

#include "app/data/services/auth_service.h"
#include "app/data/services/storage_service.h"
#include "platform/base/clock.h"
#include "platform/base/debug_log.h"
#include "platform/kit/build_config.h"
#include "platform/kit/future_watch.h"

#include <QCoreApplication>
#include <QHash>

#include <chrono>

namespace vorlo {

using platform::debugLog;
using platform::errorText;

namespace {

// Leaving level n costs n * 1000 XP: 1000 from level 1 to 2, then 2000 more from 2 to 3.
constexpr int kXpPerLevel = 1000;
// Added whatever the length, so a task shorter than a minute still earns 10 XP.
constexpr int kBonusXp = 10;

// The id is the key that ties saved progress to an entry. Changing one makes users lose their
// progress on it, because the merge drops ids it does not find here.
struct CatalogueEntry {
    const char *id;
    AchievementType type;
    // The unit follows the type: tasks for TotalTasksCompleted, minutes for TotalFocusMinutes
    // (6000 is 100 hours), and 1 for entries a single completion can earn.
    int target;
    const char *title;
    const char *description;
    const char *iconPath;
};

using T = AchievementType;

// Texts, types, targets and badge paths of the built-in achievements, in their fixed order.
const CatalogueEntry kCatalogue[] = {
    {"first_step", T::FirstStep, 1, "初出茅庐 (Start)", "千里之行，始于足下。\n完成你的第一个任务。",
     "/item/694a803eba772b0367e308ca.png"},
    {"task_doer_1", T::TotalTasksCompleted, 5, "行动派 I (Doer I)", "累计完成 5 个任务。\n养成执行力的小目标。",
     "/item/694a7f23b65a54c49ff206f8.png"},
    {"task_doer_2", T::TotalTasksCompleted, 25, "行动派 II (Doer II)", "累计完成 25 个任务。\n你已经渐渐进入状态了！",
     "/item/694a7f23b65a54c49ff206f6.png"},
    {"task_doer_3", T::TotalTasksCompleted, 50, "行动派 III (Doer III)", "累计完成 50 个任务。\n高效已成为你的习惯。",
     "/item/694a7f23b65a54c49ff206f7.png"},
    {"task_century", T::TotalTasksCompleted, 100, "百年俱乐部 (Century)", "累计完成 100 个任务。\n见证坚持的力量！",
     "/item/694a7f25b65a54c49ff206f9.png"},
    {"task_machine", T::TotalTasksCompleted, 500, "任务机器 (Machine)", "累计完成 500 个任务。\n你的执行力令人惊叹！",
     "/item/694a8044ba772b0367e308dc.png"},
    {"task_legend", T::TotalTasksCompleted, 1000, "传说 (Legend)", "累计完成 1000 个任务。\n你就是 Vorlo 的传说！",
     "/item/694a8044ba772b0367e308dd.png"},
    {"focus_spark", T::TotalFocusMinutes, 30, "专注火花 (Spark)", "累计专注 30 分钟。\n感受心流的微光。",
     "/item/694a8038ba772b0367e308b6.png"},
    {"focus_flow_1", T::TotalFocusMinutes, 120, "心流探索者 (Flow)", "累计专注 2 小时。\n沉浸其中，效率倍增。",
     "/item/694a7fe7b65a54c49ff20723.png"},
    {"focus_deep", T::TotalFocusMinutes, 600, "深度工作者 (Deep)", "累计专注 10 小时。\n专注已是你的利剑。",
     "/item/694a7f29b65a54c49ff206fa.png"},
    {"focus_day", T::TotalFocusMinutes, 1440, "一日之功 (Day)", "累计专注 24 小时。\n你度过了充实的一整天！",
     "/item/694a8038ba772b0367e308b7.png"},
    {"focus_dedicated", T::TotalFocusMinutes, 3000, "持之以恒 (Dedication)", "累计专注 50 小时。\n时间是你最好的朋友。",
     "/item/694a7fe7b65a54c49ff20721.png"},
    {"focus_master", T::TotalFocusMinutes, 6000, "时间大师 (Master)", "累计专注 100 小时。\n只需如此，无问西东。",
     "/item/694a7fe7b65a54c49ff20722.png"},
    {"focus_grandmaster", T::TotalFocusMinutes, 30000, "宗师 (Grandmaster)",
     "累计专注 500 小时。\n登峰造极，独孤求败。", "/item/694a7fe7b65a54c49ff20720.png"},
    {"early_bird", T::EarlyBird, 1, "晨星 (Morning Star)", "一日之计在于晨。\n在早上 8 点前完成一个任务。",
     "/item/694a7f29b65a54c49ff206fb.png"},
    {"lunch_break", T::LunchTime, 1, "午间充能 (Recharge)", "利用午休时间完成任务。\n(11:00 - 14:00)",
     "/item/694a8038ba772b0367e308b8.png"},
    {"night_owl", T::NightOwl, 1, "守夜人 (Night Watch)", "深夜的灵感与坚持。\n在晚上 10 点后完成一个任务。",
     "/item/694a7feeb65a54c49ff20724.png"},
    {"weekend_warrior", T::WeekendWarrior, 1, "周末战士 (Warrior)", "周末也不放松。\n在周六或周日完成一个任务。",
     "/item/694a7feeb65a54c49ff20725.png"},
};

// The level starts at 1 because addXp multiplies by it; at level 0 the threshold would be 0 and
// the level would rise with no XP earned.
GamificationState freshState(QList<Achievement> achievements)
{
    return GamificationState(0, 1, 0, std::move(achievements));
}

} // namespace

const QList<Achievement> &GamificationService::defaultAchievements()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; the badge host is joined into the icon addresses only that once.
    static const QList<Achievement> list = [] {
        const QString host = VORLO_SETTING(BADGE_HOST);
        QList<Achievement> out;
        for (const CatalogueEntry &e : kCatalogue)
            out.append(Achievement(QString::fromUtf8(e.id), QString::fromUtf8(e.title),
                                   QString::fromUtf8(e.description), host + QString::fromUtf8(e.iconPath), e.type,
                                   e.target));
        return out;
    }();
    return list;
}

// The empty list only gives the base class a state to hold; load() replaces it in the body, when
// storage_ and auth_ are set.
GamificationService::GamificationService(std::shared_ptr<StorageService> storage, std::shared_ptr<AuthService> auth)
    : StateNotifier(freshState({})), storage_(std::move(storage)), auth_(std::move(auth))
{
    load();
}

// Destroying alive_ releases its only strong reference, which is how callbacks still pending learn
// that the holder is gone.
GamificationService::~GamificationService() = default;

// A 25-minute task earns 35 XP and adds 25, without the bonus, to the focus entries: one at 10 of
// 30 minutes reaches 35 and unlocks.
QList<Achievement> GamificationService::onTaskCompleted(const Task &task)
{
    using std::chrono::duration_cast;
    const Duration measured = task.actualDuration().value_or(task.totalDuration());
    // The cast cuts off towards zero: 25 minutes 50 seconds count as 25.
    const int minutes = int(duration_cast<std::chrono::minutes>(measured).count());
    addXp(minutes + kBonusXp);

    // Read once, so that hour, weekday and unlock time agree even around midnight. The moment of
    // this call decides the time-based entries, not a time taken from the task.
    const QDateTime now = platform::Clock::now();
    const int hour = now.time().hour();
    const int weekday = now.date().dayOfWeek(); // 1 = Monday
    QList<Achievement> unlocked;
    // Each path through the loop must append exactly one entry here, since this list replaces the
    // whole one in the state.
    QList<Achievement> mapped;
    mapped.reserve(state().achievements().size());
    for (const Achievement &a : state().achievements()) {
        // An unlocked entry is frozen: its count stops at the value that unlocked it, and it is
        // not reported again.
        if (a.isUnlocked()) {
            mapped.append(a);
            continue;
        }
        // Stays empty when this completion does not concern the entry, which is then carried over
        // unchanged.
        std::optional<int> value;
        switch (a.type()) {
        case AchievementType::TotalFocusMinutes:
            value = a.currentValue() + minutes;
            break;
        case AchievementType::TotalTasksCompleted:
            value = a.currentValue() + 1;
            break;
        case AchievementType::EarlyBird:
            // Hours 0 to 7, so a task finished at 00:30 counts here and not for NightOwl, which
            // covers 22:00 to 23:59.
            if (hour < 8)
                value = 1;
            break;
        case AchievementType::NightOwl:
            if (hour >= 22)
                value = 1;
            break;
        case AchievementType::FirstStep:
            value = 1;
            break;
        case AchievementType::WeekendWarrior:
            if (weekday == 6 || weekday == 7)
                value = 1;
            break;
        case AchievementType::LunchTime:
            // The end is exclusive: 13:59 counts, 14:00 does not.
            if (hour >= 11 && hour < 14)
                value = 1;
            break;
        case AchievementType::StreakDays: // no rule counts days in a row; left as it is
            break;
        }
        if (!value) {
            mapped.append(a);
            continue;
        }
        // Minutes can jump past the target, so equality would not do: 20 + 25 = 45 against 30
        // unlocks and is stored as 45.
        if (*value >= a.targetValue()) {
            const Achievement done = a.copyWith({.currentValue = *value, .isUnlocked = true, .unlockedAt = now});
            mapped.append(done);
            unlocked.append(done);
        } else {
            mapped.append(a.copyWith({.currentValue = *value}));
        }
    }
    setState(state().copyWith({.achievements = mapped}));
    // Stored whether or not anything unlocked, so progress survives a failed mirror and a quit.
    save(!unlocked.isEmpty());
    return unlocked;
}

// With 900 XP at level 1, adding 2200 gives 3100: 1000 pays for level 2, 2000 for level 3, and 100
// remain, below the 3000 now needed. The total earned grows by the full 2200.
bool GamificationService::addXp(int amount)
{
    // 64 bits: level * 1000 must not wrap for a large stored level.
    qint64 xp = qint64(state().currentXp()) + amount;
    qint64 level = state().level();
    const qint64 startLevel = level;
    while (xp >= level * kXpPerLevel) {
        xp -= level * kXpPerLevel;
        ++level;
    }
    setState(state().copyWith(
        {.currentXp = int(xp), .level = int(level), .totalXpEarned = state().totalXpEarned() + amount}));
    save(true);
    return level > startLevel;
}

QFuture<void> GamificationService::save(bool syncToCloud)
{
    // Starts out as a finished future, so that without storage, or when the write call throws, the
    // callback below still runs and the account is still mirrored.
    QFuture<void> written = platform::readyVoid();
    try {
        if (storage_)
            written = storage_->saveGamificationState(state().toJson());
    } catch (...) {
        // not reported, as a failed write is not
    }
    // Bound to the application, not to this holder: a sync's account announcement replaces
    // (and destroys) the holder while the callback still runs, so nothing of it is touched
    // after the sync call, and a holder gone by then only skips its mirror.
    return platform::whenFinished(written, QCoreApplication::instance(),
                                  [this, alive = std::weak_ptr<bool>(alive_), syncToCloud](const QFuture<void> &) {
                                      // A failed local write is not reported; the state in memory stays and is still
                                      // mirrored.
                                      if (alive.expired() || !syncToCloud || !auth_ || !auth_->isSignedIn())
                                          return;
                                      mirror(alive);
                                  });
}

void GamificationService::mirror(const std::weak_ptr<bool> &alive)
{
    // Copies, because the holder may be destroyed during the sync call: the service must outlive
    // that call, and the values sent must not lie in the holder.
    const std::shared_ptr<AuthService> auth = auth_;
    const GamificationState now = state();
    QList<Json> achievements;
    achievements.reserve(now.achievements().size());
    for (const Achievement &a : now.achievements())
        achievements.append(a.toJson());
    // A completion saves twice (its XP, then its unlocks) and both writes end before either
    // mirror is sent: the second would carry the same state again.
    const std::string sent =
        Json{{"xp", now.currentXp()}, {"level", now.level()}, {"achievements", achievements}}.dump();
    if (sent == mirrored_)
        return;
    // Marked before the request goes out, so a second mirror arriving while this one is pending is
    // recognised as a repeat.
    mirrored_ = sent;
    QFuture<void> request;
    try {
        request = auth->syncGamification(achievements, now.level(), now.currentXp());
    } catch (const std::exception &e) {
        mirrored_.clear();
        debugLog(QStringLiteral("Gamification Sync Failed: ") + errorText(e));
        return;
    }
    // A failure clears the mark only if it still holds this request's state; a late failure of an
    // older state must not erase the mark of a newer one.
    platform::whenFinished(request, QCoreApplication::instance(), [this, alive, sent](QFuture<void> f) {
        try {
            // Rethrows a failure stored in the future; on success the mark stays and nothing else
            // is touched.
            f.waitForFinished();
            return;
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Gamification Sync Failed: ") + errorText(e));
        } catch (...) {
            debugLog(QStringLiteral("Gamification Sync Failed: unknown error"));
        }
        // Not on the account: the same state may be sent again.
        if (!alive.expired() && mirrored_ == sent)
            mirrored_.clear();
    });
}

void GamificationService::load()
{
    if (auto fromAccount = loadFromAccount()) {
        setState(*fromAccount);
        // Device only: mirroring what was just read would bring a new announcement, hence a new
        // holder that loads and mirrors again, without end.
        save(false);
        return;
    }
    // Not saved here; a blank state reaches the device with the first change.
    setState(loadFromDevice().value_or(freshState(defaultAchievements())));
}

// An empty result sends load() on to the device copy: nobody signed in, or an account still at
// level 1 with no XP.
std::optional<GamificationState> GamificationService::loadFromAccount() const
{
    const std::optional<AppUser> user = auth_ ? auth_->currentUser() : std::nullopt;
    // Level too: an account exactly at a level boundary has XP 0 and still has progress.
    if (!user || (user->xp() <= 0 && user->level() <= 1))
        return std::nullopt;
    QList<Achievement> saved;
    for (const Json &element : user->achievements()) {
        if (!element.is_object())
            continue;
        // Caught per element, so one unreadable entry costs only its own progress; the merge fills
        // its place with the blank catalogue entry.
        try {
            saved.append(Achievement::fromJson(element));
        } catch (const std::exception &e) {
            debugLog(QStringLiteral("Skipping unreadable achievement from the account: ") + errorText(e));
        }
    }
    return GamificationState(user->xp(), user->level(), user->xp(), mergeAchievements(saved));
}

// Missing storage, nothing stored and an unreadable state all end as an empty result, which load()
// turns into a fresh state.
std::optional<GamificationState> GamificationService::loadFromDevice() const
{
    if (!storage_)
        return std::nullopt;
    try {
        const std::optional<Json> stored = storage_->loadGamificationState();
        if (!stored)
            return std::nullopt;
        const GamificationState state = GamificationState::fromJson(*stored);
        return state.copyWith({.achievements = mergeAchievements(state.achievements())});
    } catch (const std::exception &e) {
        debugLog(QStringLiteral("Error loading gamification state: ") + errorText(e));
        return std::nullopt;
    }
}

QList<Achievement> GamificationService::mergeAchievements(const QList<Achievement> &saved)
{
    // Points into the saved list, which must stay unchanged while the map is in use.
    QHash<QString, const Achievement *> byId;
    for (const Achievement &a : saved)
        byId.insert(a.id(), &a); // a repeated id: the later one wins
    QList<Achievement> out;
    for (const Achievement &entry : defaultAchievements()) {
        // Null for an id that was not saved, such as an entry new to the catalogue.
        const Achievement *own = byId.value(entry.id());
        if (!own) {
            out.append(entry);
            continue;
        }
        // Texts, icon, type and target come from the catalogue, so edits there reach existing
        // users. The unlock state is copied, not worked out again: an entry unlocked at 30 stays
        // unlocked if its target becomes 50.
        out.append(Achievement(entry.id(), entry.title(), entry.description(), entry.icon(), entry.type(),
                               entry.targetValue(), own->currentValue(), own->isUnlocked(), own->unlockedAt()));
    }
    return out;
}

const platform::StateNotifierProvider<GamificationService> gamificationServiceProvider{
    "gamificationServiceProvider", [](platform::Ref &ref) {
        ref.watch(authStateProvider); // every announcement makes a new holder, which loads again
        auto storage = ref.watch(storageServiceProvider);
        // The account service is only read; the watch on the account state above already drives
        // the rebuilding.
        return std::make_shared<GamificationService>(std::move(storage), ref.read(authServiceProvider));
    }};

// The container is kept by reference and must outlive this object.
CompletionAward::CompletionAward(platform::ProviderContainer &container, Task record)
    : container_(container), record_(std::move(record))
{}

const QList<Achievement> &CompletionAward::give()
{
    if (!given_) {
        // Set before the points are given, so a call to give() from within that update cannot
        // count the task twice; it gets the still empty list.
        given_ = true;
        unlocked_ = container_.notifier(gamificationServiceProvider)->onTaskCompleted(record_);
    }
    return unlocked_;
}

} // namespace vorlo
