#pragma once
// A signed-in profile for the settings and achievements screens: a user, a stored game state
// (level, experience, the first few achievements unlocked) and the badge pictures put into the
// image cache as if fetched, so views need no network.

#include "app/data/models/app_user.h"
#include "app/data/models/gamification_state.h"
#include "app/data/services/gamification_service.h"
#include "app/data/services/storage_service.h"
#include "app/ui/kit/network_image.h"
#include "support/standin_images.h"

#include <QUrl>

namespace vorlo::testing {

inline AppUser profileUser(const QString &name = QStringLiteral("Ada"), std::optional<QString> avatar = std::nullopt)
{
    AppUser::Options o;
    o.email = QStringLiteral("ada@vorlo.test");
    o.displayName = name;
    o.avatar = std::move(avatar);
    o.emailVerified = true;
    return AppUser(QStringLiteral("uid-ada"), o);
}

// The catalogue with its first `unlocked` entries unlocked on 5 January 2025.
inline QList<Achievement> profileAchievements(int unlocked)
{
    QList<Achievement> out;
    for (const Achievement &a : GamificationService::defaultAchievements()) {
        if (out.size() < unlocked) {
            Achievement::Changes c;
            c.isUnlocked = true;
            c.unlockedAt = QDateTime(QDate(2025, 1, 5), QTime(9, 0));
            c.currentValue = a.targetValue();
            out.append(a.copyWith(c));
        } else {
            out.append(a);
        }
    }
    return out;
}

// Stores the game state for the storage's user; the holder reads it when it is (re)built.
inline void storeGameState(StorageService &storage, const GamificationState &state)
{
    storage.saveGamificationState(state.toJson()).waitForFinished();
}

inline void seedBadgePictures()
{
    for (const Achievement &a : GamificationService::defaultAchievements())
        NetworkImageCache::instance().insert(a.icon(), ImagesStandIn::badgePicture(QUrl(a.icon()).path()));
}

} // namespace vorlo::testing
