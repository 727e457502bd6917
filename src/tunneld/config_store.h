#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <expected>
#include <map>
#include <optional>
#include <sys/types.h>

// What one uid may keep: generous for real use, small enough that a hostile
// account cannot fill the state folder or make its writes slow.
struct StoreLimits {
    qsizetype configurations = 64;
    qsizetype bytes = 1024 * 1024; // all of one uid's configurations and its stored profile, as stored
};

// The VPN configurations of each uid and the profile its last start handed
// over, kept in the root-only state folder (one file per uid, mode 0600), so
// writing one uid's state never rewrites another's.
class ConfigStore {
public:
    enum class Failure { full, notWritten };

    ConfigStore(QString stateDir, StoreLimits limits);

    QJsonArray list(uid_t uid);
    std::optional<QJsonObject> find(uid_t uid, const QString &identifier);
    // Gives a configuration without an "identifier" a new one; replaces the one
    // with the same identifier otherwise. Returns the stored form; refuses a
    // save that would take the uid past its limits.
    std::expected<QJsonObject, Failure> save(uid_t uid, QJsonObject configuration);
    bool remove(uid_t uid, const QString &identifier);

    std::optional<QString> storedProfile(uid_t uid);
    // Refused (full) when the profile would take the uid past its bytes.
    std::expected<void, Failure> setStoredProfile(uid_t uid, std::optional<QString> secret);

private:
    struct UserState {
        QJsonArray configurations;
        std::optional<QString> profile;
    };
    UserState &state(uid_t uid);
    static qsizetype bytesOf(const UserState &user);
    bool write(uid_t uid);
    QString path(uid_t uid) const;

    QString folder;
    StoreLimits limits;
    std::map<uid_t, UserState> users;
};
