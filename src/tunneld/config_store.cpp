#include "tunneld/config_store.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

namespace {
const QString identifierKey = QStringLiteral("identifier");
}

ConfigStore::ConfigStore(QString stateDir, StoreLimits storeLimits)
    : folder(std::move(stateDir))
    , limits(storeLimits)
{
}

QString ConfigStore::path(uid_t uid) const
{
    return folder + QStringLiteral("/user-%1.json").arg(uid);
}

ConfigStore::UserState &ConfigStore::state(uid_t uid)
{
    if (const auto found = users.find(uid); found != users.end()) return found->second;
    UserState loaded;
    QFile file(path(uid));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        loaded.configurations = root.value(QStringLiteral("configurations")).toArray();
        if (const QJsonValue profile = root.value(QStringLiteral("profile")); profile.isString())
            loaded.profile = profile.toString();
    }
    return users.emplace(uid, std::move(loaded)).first->second;
}

bool ConfigStore::write(uid_t uid)
{
    const UserState &user = state(uid);
    QJsonObject root { { QStringLiteral("configurations"), user.configurations } };
    if (user.profile) root.insert(QStringLiteral("profile"), *user.profile);
    QSaveFile file(path(uid));
    // The profile holds the tunnel's private key: readable by root only.
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.commit();
}

QJsonArray ConfigStore::list(uid_t uid)
{
    return state(uid).configurations;
}

std::optional<QJsonObject> ConfigStore::find(uid_t uid, const QString &identifier)
{
    for (const QJsonValue &value : state(uid).configurations)
        if (value.toObject().value(identifierKey).toString() == identifier) return value.toObject();
    return std::nullopt;
}

std::expected<QJsonObject, ConfigStore::Failure> ConfigStore::save(uid_t uid, QJsonObject configuration)
{
    UserState &user = state(uid);
    QString identifier = configuration.value(identifierKey).toString();
    if (identifier.isEmpty()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        configuration.insert(identifierKey, identifier);
    }
    const QJsonArray before = user.configurations;
    qsizetype index = 0;
    for (; index < user.configurations.size(); ++index)
        if (user.configurations[index].toObject().value(identifierKey).toString() == identifier) break;
    if (index < user.configurations.size())
        user.configurations[index] = configuration;
    else
        user.configurations.append(configuration);
    if (user.configurations.size() > limits.configurations || bytesOf(user) > limits.bytes) {
        user.configurations = before;
        return std::unexpected(Failure::full);
    }
    if (!write(uid)) {
        user.configurations = before;
        return std::unexpected(Failure::notWritten);
    }
    return configuration;
}

bool ConfigStore::remove(uid_t uid, const QString &identifier)
{
    UserState &user = state(uid);
    for (qsizetype index = 0; index < user.configurations.size(); ++index) {
        if (user.configurations[index].toObject().value(identifierKey).toString() != identifier) continue;
        user.configurations.removeAt(index);
        return write(uid);
    }
    return false;
}

std::optional<QString> ConfigStore::storedProfile(uid_t uid)
{
    return state(uid).profile;
}

qsizetype ConfigStore::bytesOf(const UserState &user)
{
    const qsizetype profile = user.profile ? user.profile->toUtf8().size() : 0;
    return QJsonDocument(user.configurations).toJson(QJsonDocument::Compact).size() + profile;
}

std::expected<void, ConfigStore::Failure> ConfigStore::setStoredProfile(
    uid_t uid, std::optional<QString> secret)
{
    UserState &user = state(uid);
    std::optional<QString> before = std::move(user.profile);
    user.profile = std::move(secret);
    if (user.profile && bytesOf(user) > limits.bytes) {
        user.profile = std::move(before);
        return std::unexpected(Failure::full);
    }
    if (!write(uid)) return std::unexpected(Failure::notWritten);
    return {};
}
