#pragma once

// Where the layer's random bytes come from: the packets' paddings, junk,
// signature tags, header values and cookie nonces. Tests put a scripted
// source in its place to know every byte of what the layer sends.

#include <array>
#include <cstdint>
#include <span>

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void fill(std::span<uint8_t> out) = 0;

    // A value in [low, high]: the same value without drawing anything when the
    // range holds one value, else 8 bytes (little-endian) modulo the width.
    uint32_t uniform(uint32_t low, uint32_t high);
};

// A ChaCha20 stream keyed from the system's generator, drawn a block at a time
// so a transport message costs no system call. Each refill takes the next key
// from the stream itself, so a key found later does not give the bytes before
// it. (What it hands out goes on the wire in the clear: paddings, junk, header
// values and nonces, never a secret.)
class SystemRandom final : public RandomSource {
public:
    SystemRandom();
    ~SystemRandom() override;
    void fill(std::span<uint8_t> out) override;

private:
    void refill();

    std::array<uint8_t, 32> key_ {};
    std::array<uint8_t, 4096> pool_ {};
    size_t used_ = 0;
};
