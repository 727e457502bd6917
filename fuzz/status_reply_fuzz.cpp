#include "vpn/connection_rule.h"

#include <cstdint>

// Replies of the tunnel: reading never crashes, and only missing or invalid
// text counts as silence.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto text
        = ConnectionRule::replyText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto reading = ConnectionRule::parse(text);
    if (std::holds_alternative<ConnectionRule::Silent>(reading) != !text) __builtin_trap();
    return 0;
}
