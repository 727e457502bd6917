#include "awg/blake2s.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::array<uint32_t, 8> iv
    = { 0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19 };

constexpr uint8_t sigma[10][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
    { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
    { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
    { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
    { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
};

uint32_t load(const uint8_t *at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void mix(uint32_t *v, int a, int b, int c, int d, uint32_t x, uint32_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = std::rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 12);
    v[a] = v[a] + v[b] + y;
    v[d] = std::rotr(v[d] ^ v[a], 8);
    v[c] = v[c] + v[d];
    v[b] = std::rotr(v[b] ^ v[c], 7);
}

} // namespace

Blake2s::Blake2s(size_t outputSize, std::span<const uint8_t> key)
    : outputSize_(std::clamp<size_t>(outputSize, 1, maxOutput))
{
    const size_t keySize = std::min(key.size(), maxKey);
    h_ = iv;
    // The parameter block: digest length, key length, fan-out 1, depth 1.
    h_[0] ^= 0x01010000 ^ uint32_t(keySize) << 8 ^ uint32_t(outputSize_);
    if (keySize > 0) {
        // The key is the first block, zero-padded.
        std::memcpy(block_.data(), key.data(), keySize);
        filled_ = block_.size();
    }
}

void Blake2s::compress(bool last)
{
    uint32_t m[16];
    for (size_t k = 0; k < 16; ++k)
        m[k] = load(block_.data() + 4 * k);
    uint32_t v[16];
    std::copy(h_.begin(), h_.end(), v);
    std::copy(iv.begin(), iv.end(), v + 8);
    v[12] ^= uint32_t(counter_);
    v[13] ^= uint32_t(counter_ >> 32);
    if (last) v[14] = ~v[14];
    for (const auto &s : sigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (size_t k = 0; k < 8; ++k)
        h_[k] ^= v[k] ^ v[k + 8];
}

void Blake2s::update(std::span<const uint8_t> data)
{
    for (const uint8_t byte : data) {
        // A full block is compressed only once more input follows: the last
        // block must be compressed with the final flag.
        if (filled_ == block_.size()) {
            counter_ += block_.size();
            compress(false);
            filled_ = 0;
        }
        block_[filled_++] = byte;
    }
}

void Blake2s::final(uint8_t *out)
{
    counter_ += filled_;
    std::fill(block_.begin() + long(filled_), block_.end(), 0);
    compress(true);
    for (size_t k = 0; k < outputSize_; ++k)
        out[k] = uint8_t(h_[k / 4] >> (8 * (k % 4)));
}
