#pragma once

#include <cstddef>
#include <cstdint>

// One message through the layer: what goes in, hex, and each datagram that
// must come out, hex (for an initiation to the network: the message first, then
// the signature and junk packets that go before it on the wire).
struct GoldenStep {
    enum Direction { toNetwork, toEngine };
    Direction direction;
    const char *what;
    const char *given;
    const char *const *expected;
    size_t expectedCount;
};
