#pragma once

// WireGuard's four messages as they travel between the engine and the layer:
// sizes and field offsets, all little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace wire {

enum class Type : uint8_t { initiation = 1, response = 2, cookieReply = 3, transport = 4 };
constexpr size_t typeCount = 4;
constexpr size_t index(Type type)
{
    return size_t(type) - 1;
}

constexpr size_t initiationSize = 148;
constexpr size_t responseSize = 92;
constexpr size_t cookieReplySize = 64;
// Header, receiver, counter and the tag of an empty (keepalive) payload: also
// what a transport message adds to the tunnel packet it carries (padded to at
// most the tunnel's MTU).
constexpr size_t transportMinimum = 32;

constexpr size_t macSize = 16;
constexpr size_t keySize = 32;
constexpr size_t cookieNonceSize = 24;
constexpr size_t cookieSealedSize = 32; // the 16-byte cookie and its tag

// Where mac1 starts in the initiation and the response; mac2 follows it and
// ends the message.
constexpr size_t initiationMac1 = 116;
constexpr size_t responseMac1 = 60;
constexpr size_t senderOffset = 4; // initiation and response
constexpr size_t responseReceiver = 8;
constexpr size_t cookieReceiver = 4;
constexpr size_t cookieNonce = 8;
constexpr size_t cookieSealed = 32;
constexpr size_t transportReceiver = 4;

using Mac = std::array<uint8_t, macSize>;
using Key = std::array<uint8_t, keySize>;

inline uint32_t load32(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void store32(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// The size of a handshake message, or 0 for transport (which has a minimum only).
constexpr size_t fixedSize(Type type)
{
    switch (type) {
    case Type::initiation:
        return initiationSize;
    case Type::response:
        return responseSize;
    case Type::cookieReply:
        return cookieReplySize;
    case Type::transport:
        return 0;
    }
    return 0;
}

constexpr size_t mac1Offset(Type type)
{
    return type == Type::initiation ? initiationMac1 : responseMac1;
}

} // namespace wire
