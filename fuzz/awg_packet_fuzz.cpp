#include "awg/awg_codec.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The AmneziaWG layer's packet reader (the parameters of the 2.0 golden packets) on hostile datagrams, in
// both directions and in sequences, so that the cookie and session state it keeps between packets is reached
// too. Input: records of [direction byte][length, 2 bytes little-endian][bytes]. A reading never crashes,
// never reaches outside its buffer, and what it passes is a well-formed WireGuard (or AmneziaWG) message.
namespace {

class CountingRandom final : public RandomSource {
public:
    void fill(std::span<uint8_t> out) override
    {
        for (auto &byte : out)
            byte = uint8_t(next_++ * 131 + 7);
    }

private:
    uint32_t next_ = 0;
};

AmneziaParams fuzzParams()
{
    AmneziaParams params;
    params.version = AmneziaParams::Version::v2_0;
    params.jc = 2, params.jmin = 40, params.jmax = 50;
    params.s1 = 15, params.s2 = 20, params.s3 = 7, params.s4 = 9;
    params.h = { { { 100000, 100999 }, { 200000, 200999 }, { 300000, 300999 }, { 400000, 400999 } } };
    using Tag = AmneziaParams::Tag;
    params.i[0] = { Tag { Tag::Kind::bytes, { 0xaa, 0xbb } }, Tag { Tag::Kind::timestamp, {}, 0 } };
    return params;
}

// The keys of tests/awg/golden.py, so the seeds (its 2.0 session) pass their MACs.
ReceiverKeys keys(uint8_t first, int step)
{
    wire::Key key;
    for (size_t k = 0; k < key.size(); ++k)
        key[k] = uint8_t(first + step * int(k));
    return ReceiverKeys::of(key);
}

void check(bool holds)
{
    if (!holds) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const AmneziaParams params = fuzzParams();
    static const ReceiverKeys engine = keys(1, 3);
    static const ReceiverKeys peer = keys(0xf0, -1);
    CountingRandom random;
    AwgCodec codec(params, engine, peer, random);
    std::vector<uint8_t> buffer;

    while (size >= 3) {
        const bool outbound = data[0] & 1;
        const size_t length = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
        const uint8_t *bytes = data + 3;
        data += 3 + length;
        size -= 3 + length;

        if (outbound) {
            buffer.assign(codec.headroom() + length, 0);
            std::memcpy(buffer.data() + codec.headroom(), bytes, length);
            const auto result = codec.toNetwork(buffer, codec.headroom(), length);
            if (!result) continue;
            check(result->bytes.data() >= buffer.data());
            check(result->bytes.data() + result->bytes.size() == buffer.data() + buffer.size());
            const size_t padding = result->bytes.size() - length;
            const uint32_t header = wire::load32(result->bytes.data() + padding);
            check(params.h[wire::index(result->type)].contains(header));
            if (result->type == wire::Type::initiation) {
                std::vector<uint8_t> scratch(codec.preambleBytes());
                std::vector<std::span<const uint8_t>> packets(codec.preambleCount());
                check(codec.preamble(scratch, packets, 1766300000) == packets.size());
            }
        } else {
            buffer.assign(bytes, bytes + length);
            const auto result = codec.toEngine(buffer);
            if (!result) continue;
            check(result->bytes.data() >= buffer.data());
            check(result->bytes.data() + result->bytes.size() == buffer.data() + buffer.size());
            check(wire::load32(result->bytes.data()) == uint32_t(result->type));
            const size_t fixed = wire::fixedSize(result->type);
            check(fixed ? result->bytes.size() == fixed : result->bytes.size() >= wire::transportMinimum);
        }
    }
    return 0;
}
