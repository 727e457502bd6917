#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <map>
#include <optional>
#include <sys/types.h>

// The VPN configurations of each uid and the profile its last start handed
// over, kept in the root-only state folder (one file per uid, mode 0600).
class ConfigStore {
public:
    explicit ConfigStore(QString stateDir);

    QJsonArray list(uid_t uid);
    std::optional<QJsonObject> find(uid_t uid, const QString &identifier);
    // Gives a configuration without an "identifier" a new one; replaces the one
    // with the same identifier otherwise. Returns the stored form.
    std::optional<QJsonObject> save(uid_t uid, QJsonObject configuration);
    bool remove(uid_t uid, const QString &identifier);

    std::optional<QString> storedProfile(uid_t uid);
    bool setStoredProfile(uid_t uid, std::optional<QString> secret);

private:
    struct UserState {
        QJsonArray configurations;
        std::optional<QString> profile;
    };
    UserState &state(uid_t uid);
    bool write(uid_t uid);
    QString path(uid_t uid) const;

    QString folder;
    std::map<uid_t, UserState> users;
};
