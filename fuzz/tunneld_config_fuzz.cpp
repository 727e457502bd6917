// The tunnel service reads configuration text from any local user as root.
#include "tunneld/wg_config.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto config = readWgConfig(text);
    if (!config) return 0;
    // What the service relies on once a configuration is accepted.
    if (config->privateKey.size() != 32 || config->addresses.isEmpty() || config->peers.isEmpty())
        std::abort();
    for (const WgPeer &peer : config->peers) {
        if (peer.publicKey.size() != 32) std::abort();
        if (!peer.presharedKey.isEmpty() && peer.presharedKey.size() != 32) std::abort();
        if (!peer.endpointHost.isEmpty() && peer.endpointPort == 0) std::abort();
        for (const WgNetwork &network : peer.allowedIPs)
            if (!WgNetwork::parse(network.text())) std::abort();
    }
    for (const auto &[key, value] : config->amnezia)
        if (value.contains(u'\n') || value.contains(u'\r')) std::abort(); // would inject UAPI lines
    return 0;
}
