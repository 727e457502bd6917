#pragma once

#include <QString>
#include <QUrl>
#include <expected>
#include <optional>

// A subscription link as the service hands it out: https, the service host,
// and "/s/" followed by a code. Also unwraps the application's "add" deep links.
struct SubscriptionLink {
    enum class Failure { malformed, notHTTPS, noOrigin };

    QUrl url; // the link as rebuilt from its components
    QUrl origin; // scheme, host and port with an empty path
    QString path; // percent-decoded, "/s/" and the code
    bool operator==(const SubscriptionLink &) const = default;

    // The text is expected to be trimmed already.
    static std::expected<SubscriptionLink, Failure> parse(const QString &text);
    // The subscription link an "awg://add/" or "pelno://add/" link carries.
    static std::optional<QString> unwrapDeepLink(const QString &text);
};
