#pragma once

#include "records/saved.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <expected>
#include <optional>
#include <variant>

// How the client reads what the subscription service answers.
struct ServiceReply {
    // The reply is not a valid profile.
    struct Malformed {
        bool operator==(const Malformed &) const = default;
    };
    // The connection reply did not decode.
    struct Undecodable {
        bool operator==(const Undecodable &) const = default;
    };

    // The connection reply: a configuration without its private key, and how
    // long to wait before bringing the tunnel up.
    struct Reply {
        QString config;
        qint64 wait = 0; // seconds, 0 to maxWait
        bool operator==(const Reply &) const = default;
    };

    // The device was unbound from the subscription.
    struct Revoked {
        bool operator==(const Revoked &) const = default;
    };
    // The subscription is refused for a reason stored as its lapse code.
    struct Lapse {
        QString code;
        bool operator==(const Lapse &) const = default;
    };
    using Verdict = std::variant<std::monostate, Revoked, Lapse>;

    static constexpr qint64 maxBody = 1024 * 1024;
    static constexpr qint64 maxWait = 15;
    static constexpr qsizetype maxServers = 2000;

    // The body as a JSON object whose members are all strings.
    static std::optional<QHash<QString, QString>> strings(const QByteArray &body);
    static std::optional<QString> errorCode(const QByteArray &body);
    static Verdict verdict(qint64 status, const QByteArray &body);
    // The checked profile of a profile reply.
    static std::expected<RemoteProfile, Malformed> profile(const QByteArray &body);
    static std::expected<Reply, Undecodable> connection(const QByteArray &body);
    // What the user reads for an error code and status.
    static QString message(const std::optional<QString> &code, qint64 status);
};
