#pragma once

#include "formats/amnezia_params.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

// The service's own reading of a WireGuard / AmneziaWG configuration text:
// only what it needs to bring a tunnel up, with the checks a root service must make.

struct WgNetwork {
    QHostAddress address;
    int prefix = 32;

    static std::optional<WgNetwork> parse(QStringView text);
    bool isIPv6() const { return address.protocol() == QAbstractSocket::IPv6Protocol; }
    bool isDefault() const { return prefix == 0; }
    // Network form with host bits cleared ("10.0.0.0/8").
    QString text() const;
    // Address as written with its prefix ("10.0.0.2/24"), for interface addresses.
    QString addressText() const;
    bool operator==(const WgNetwork &) const = default;
};

struct WgPeer {
    QByteArray publicKey; // 32 raw bytes
    QByteArray presharedKey; // empty or 32 raw bytes
    QString endpointHost; // empty without an endpoint
    quint16 endpointPort = 0;
    QList<WgNetwork> allowedIPs;
    int keepalive = 0;
    bool operator==(const WgPeer &) const = default;
};

struct WgConfig {
    QByteArray privateKey; // 32 raw bytes
    std::optional<int> listenPort;
    std::optional<quint32> fwmark;
    std::optional<int> mtu;
    QList<WgNetwork> addresses;
    QList<QHostAddress> dns;
    QStringList dnsSearch;
    bool routes = true; // "Table = off" leaves routing to the user
    // AmneziaWG obfuscation settings, lower-case UAPI names with their values.
    QList<QPair<QString, QString>> amnezia;
    QList<WgPeer> peers;

    bool needsAmnezia() const { return !amnezia.isEmpty(); }
    bool operator==(const WgConfig &) const = default;
};

struct WgConfigFailure {
    enum Kind {
        Hooks, // PreUp, PostUp, PreDown or PostDown present
        NoPrivateKey,
        NoAddress,
        NoPeer,
        BadLine, // line number set; the text is not repeated because it may hold a key
        ControlCharacter, // NUL or another control character on the line given
        AmneziaParameter, // an AmneziaWG parameter fails its check, as `amnezia` says
    };
    Kind kind = BadLine;
    int line = 0;
    AmneziaParams::Failure amnezia {};
    bool operator==(const WgConfigFailure &) const = default;
};

std::expected<WgConfig, WgConfigFailure> readWgConfig(const QString &text);
