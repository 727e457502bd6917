#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the tunnel needs to come up: the chosen server row, its shaped
// configuration (with the device's private key) and the networks kept outside.
// It travels only inside the start option; never log or store it.
struct TunnelSecret {
    QString profileID;
    QString config;
    std::optional<qint64> expires; // the subscription's expiry; absent for own servers
    std::optional<QStringList> exclude; // networks kept out of the tunnel
    bool operator==(const TunnelSecret &) const = default;

    // Compact JSON: "profileID", "config", "expires" and "exclude", the last two
    // left out when absent.
    QByteArray encoded() const;
    // The JSON as text; absent when the bytes are not valid UTF-8.
    std::optional<QString> jsonText() const;
    static std::optional<TunnelSecret> decode(const QByteArray &json);
};
