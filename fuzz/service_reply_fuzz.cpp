#include "service/service_reply.h"

#include <cstdlib>

// Any reply body: reading never crashes, and what passes keeps its promises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    ServiceReply::verdict(401, body);
    ServiceReply::verdict(403, body);
    if (const auto reply = ServiceReply::connection(body)) {
        if (reply->wait < 0 || reply->wait > ServiceReply::maxWait) std::abort();
    }
    if (const auto profile = ServiceReply::profile(body)) {
        if (profile->servers.size() > ServiceReply::maxServers) std::abort();
    }
    return 0;
}
