#include "awg/random_source.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>

uint32_t RandomSource::uniform(uint32_t low, uint32_t high)
{
    if (low >= high) return low;
    std::array<uint8_t, 8> bytes {};
    fill(bytes);
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    const uint64_t width = uint64_t(high) - low + 1;
    return uint32_t(low + value % width);
}

SystemRandom::SystemRandom()
{
    randombytes_buf(key_.data(), key_.size());
    used_ = pool_.size();
}

SystemRandom::~SystemRandom()
{
    sodium_memzero(key_.data(), key_.size());
    sodium_memzero(pool_.data(), pool_.size());
}

void SystemRandom::refill()
{
    static const std::array<uint8_t, crypto_stream_chacha20_ietf_NONCEBYTES> nonce {};
    crypto_stream_chacha20_ietf(pool_.data(), pool_.size(), nonce.data(), key_.data());
    std::memcpy(key_.data(), pool_.data(), key_.size());
    used_ = key_.size();
}

void SystemRandom::fill(std::span<uint8_t> out)
{
    while (!out.empty()) {
        if (used_ == pool_.size()) refill();
        const size_t take = std::min(out.size(), pool_.size() - used_);
        std::memcpy(out.data(), pool_.data() + used_, take);
        used_ += take;
        out = out.subspan(take);
    }
}
