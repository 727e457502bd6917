#pragma once

// BLAKE2s as RFC 7693 defines it: the hash WireGuard's handshake uses for
// HASH (32 bytes out) and MAC (keyed, 16 bytes out). Written here so that the
// layer carries no general crypto library for one small function.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class Blake2s {
public:
    static constexpr size_t maxOutput = 32;
    static constexpr size_t maxKey = 32;

    // `outputSize` 1-32 bytes, `key` 0-32 bytes (none: the plain hash).
    explicit Blake2s(size_t outputSize, std::span<const uint8_t> key = {});
    void update(std::span<const uint8_t> data);
    // Writes outputSize bytes; the object is spent afterwards.
    void final(uint8_t *out);

private:
    void compress(bool last);

    std::array<uint32_t, 8> h_ {};
    std::array<uint8_t, 64> block_ {};
    uint64_t counter_ = 0;
    size_t filled_ = 0;
    size_t outputSize_;
};
