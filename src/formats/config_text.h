#pragma once

#include "formats/amnezia_params.h"
#include "formats/config_check.h"
#include "records/saved.h"

#include <QJsonParseError>
#include <QString>
#include <expected>
#include <optional>

// Why an offered text makes no profile: what is wrong and the part at fault,
// never a value the text holds. The interface words it.
struct ProfileFailure {
    enum class Kind {
        tooLarge, // over AmneziaKey::maxSize bytes of UTF-8
        malformedKey, // a vpn:// key that is not base64
        unknownKeyFormat, // a compressed key declaring no length or too large a one
        damagedKey, // a compressed key that does not inflate to its declared length
        notJSON, // the key's JSON, or a record's "last_config", does not parse: `json`
        notClientKey, // JSON that is no client key
        subscriptionKey, // an Amnezia Premium/Free subscription key
        fullAccessKey, // a server's full-access key: no client configuration in it
        noTunnelProfile, // no AmneziaWG or WireGuard container
        keys, // PrivateKey or PublicKey missing or unusable
        missingField, // `field` missing or empty
        screening, // `screening`: commands or a control character
        amneziaParameter, // `parameter`
    };
    Kind kind;
    QString field {}; // the qualified key ("[peer]endpoint") of missingField
    QJsonParseError::ParseError json = QJsonParseError::NoError;
    ConfigCheck::Failure screening = ConfigCheck::Failure::commands;
    AmneziaParams::Failure parameter {};
    bool operator==(const ProfileFailure &) const = default;
};

// What the server list says about a configuration.
struct ConfigText {
    // An own profile with a fresh id, when the configuration text is usable as it stands.
    static std::expected<Direct, ProfileFailure> validated(const QString &name, const QString &config);

    // "WireGuard", "AmneziaWG 1.0", "AmneziaWG 1.5", "AmneziaWG 2.0" or
    // "AmneziaWG 3+", from the AmneziaWG parameters the text sets. A server
    // whose configuration has not been fetched yet shows "AmneziaWG".
    static QString protocolLabel(const std::optional<QString> &config);
};
