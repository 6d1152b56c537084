#pragma once
// AppUser: the signed-in account as the screens see it. Built by the account adapter from the
// account client's user record (which supplies the defaults); it has no JSON form.

#include "app/data/models/record_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlo {

class AppUser {
public:
    struct Options {
        std::optional<QString> email;
        std::optional<QString> displayName;
        std::optional<QString> avatar; // image address
        bool emailVerified = false;
        bool isAnonymous = false;
        int xp = 0;
        int level = 1;
        QList<Json> achievements; // entries as the account server sends them
    };

    explicit AppUser(QString uid);
    AppUser(QString uid, Options options);

    const QString &uid() const { return uid_; }
    const std::optional<QString> &email() const { return email_; }
    const std::optional<QString> &displayName() const { return displayName_; }
    const std::optional<QString> &avatar() const { return avatar_; }
    bool emailVerified() const { return emailVerified_; }
    bool isAnonymous() const { return isAnonymous_; }
    int xp() const { return xp_; }
    int level() const { return level_; }
    const QList<Json> &achievements() const { return achievements_; }

    // For debug lines only: "AppUser(uid: …, email: …, avatar: …, verified: …, anonymous: …,
    // xp: …, level: …)"; an absent value reads "null".
    QString toString() const;

    bool operator==(const AppUser &) const = default;

private:
    QString uid_;
    std::optional<QString> email_;
    std::optional<QString> displayName_;
    std::optional<QString> avatar_;
    bool emailVerified_;
    bool isAnonymous_;
    int xp_;
    int level_;
    QList<Json> achievements_;
};

} // namespace vorlo
