#include "awg/blake2s.h"
#include "codec_fixture.h"

#include <gtest/gtest.h>
#include <vector>

// BLAKE2s against RFC 7693's own vectors: Appendix B's "abc" and Appendix E's
// self-test, which hashes the plain and keyed results of every output size
// WireGuard could ask for over inputs around the block size.
namespace {

std::vector<uint8_t> hashOf(std::span<const uint8_t> data, size_t size, std::span<const uint8_t> key = {})
{
    std::vector<uint8_t> out(size);
    Blake2s hash(size, key);
    hash.update(data);
    hash.final(out.data());
    return out;
}

// RFC 7693, Appendix E: selftest_seq.
std::vector<uint8_t> sequence(size_t length, uint32_t seed)
{
    std::vector<uint8_t> out(length);
    uint32_t a = 0xDEAD4BAD * seed, b = 1;
    for (auto &byte : out) {
        const uint32_t t = a + b;
        a = b;
        b = t;
        byte = uint8_t(t >> 24);
    }
    return out;
}

} // namespace

TEST(Blake2s, AbcGivesTheDigestOfRfc7693AppendixB)
{
    const uint8_t abc[] = { 'a', 'b', 'c' };
    EXPECT_EQ(toHex(hashOf(abc, 32)), "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
}

TEST(Blake2s, TheSelfTestOfRfc7693AppendixEGivesItsGrandHash)
{
    Blake2s grand(32);
    for (const size_t outLength : { 16, 20, 28, 32 })
        for (const size_t inLength : { 0, 3, 64, 65, 255, 1024 }) {
            const auto input = sequence(inLength, uint32_t(inLength));
            grand.update(hashOf(input, outLength));
            const auto key = sequence(outLength, uint32_t(outLength));
            grand.update(hashOf(input, outLength, key));
        }
    std::vector<uint8_t> result(32);
    grand.final(result.data());
    EXPECT_EQ(toHex(result), "6a411f08ce25adcdfb02aba641451cec53c598b24f4fc787fbdc88797f4c1dfe");
}

TEST(Blake2s, InputInPiecesHashesAsInOne)
{
    // Pieces that end on, just before and just after a block boundary.
    const auto input = sequence(200, 7);
    const auto key = sequence(32, 3);
    for (const size_t first : { 0, 1, 63, 64, 65, 128, 199 }) {
        Blake2s split(16, key);
        split.update(std::span(input).first(first));
        split.update(std::span(input).subspan(first));
        std::vector<uint8_t> out(16);
        split.final(out.data());
        EXPECT_EQ(toHex(out), toHex(hashOf(input, 16, key))) << first;
    }
}
