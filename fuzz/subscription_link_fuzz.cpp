#include "formats/subscription_link.h"

#include <QRegularExpression>
#include <cstdlib>

// Any text: a link that passes is https with a host and a code path, and its
// origin has no path; unwrapping never crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    SubscriptionLink::unwrapDeepLink(text);
    const auto link = SubscriptionLink::parse(text);
    if (!link) return 0;
    static const QRegularExpression path(QStringLiteral("\\A/s/[A-Za-z0-9_-]{16,128}\\z"));
    if (link->url.scheme() != QLatin1String("https") || link->url.host().isEmpty()
        || !path.match(link->path).hasMatch() || !link->origin.path().isEmpty() || link->origin.hasQuery())
        std::abort();
    return 0;
}
