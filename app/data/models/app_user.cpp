/*
 * Builds the account value from its options and renders it as one line of text. The short
 * constructor delegates to the long one, so the defaults stay in Options alone.
 */
#include "app/data/models/app_user.h"

namespace vorlo {

namespace {
// An account whose text is literally "null" reads the same as one without it.
QString orNull(const std::optional<QString> &s) { return s ? *s : QStringLiteral("null"); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

AppUser::AppUser(QString uid, Options o)
    : uid_(std::move(uid)), email_(std::move(o.email)), displayName_(std::move(o.displayName)),
      avatar_(std::move(o.avatar)), emailVerified_(o.emailVerified), isAnonymous_(o.isAnonymous), xp_(o.xp),
      level_(o.level), achievements_(std::move(o.achievements))
{}

AppUser::AppUser(QString uid) : AppUser(std::move(uid), Options{}) {}

QString AppUser::toString() const
{
    // The display name and the achievements are left out, so two unequal users can give the same
    // line.
    return QStringLiteral("AppUser(uid: ") + uid_ + QStringLiteral(", email: ") + orNull(email_)
        + QStringLiteral(", avatar: ") + orNull(avatar_) + QStringLiteral(", verified: ") + boolText(emailVerified_)
        + QStringLiteral(", anonymous: ") + boolText(isAnonymous_) + QStringLiteral(", xp: ") + QString::number(xp_)
        + QStringLiteral(", level: ") + QString::number(level_) + QStringLiteral(")");
}

} // namespace vorlo
