#include "codec_fixture.h"

#include "golden_packets.h"

#include <cstdio>

std::vector<uint8_t> fromHex(std::string_view hex)
{
    std::vector<uint8_t> out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16)));
    return out;
}

std::string toHex(std::span<const uint8_t> bytes)
{
    std::string out;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

AmneziaParams goldenParams(GoldenVersion version)
{
    using Tag = AmneziaParams::Tag;
    using Kind = Tag::Kind;
    AmneziaParams params;
    params.h = { { { 1020304050, 1020304050 }, { 2000000001, 2000000001 }, { 3000000002, 3000000002 },
        { 4000000003, 4000000003 } } };
    params.s1 = 15;
    params.s2 = 20;
    switch (version) {
    case GoldenVersion::v1_0:
        params.version = AmneziaParams::Version::v1_0;
        params.jc = 3, params.jmin = 10, params.jmax = 30;
        break;
    case GoldenVersion::v1_5:
        params.version = AmneziaParams::Version::v1_5;
        params.jc = 2, params.jmin = 8, params.jmax = 8;
        params.i[0] = { Tag { Kind::bytes, { 0xc0, 0xff, 0xee } }, Tag { Kind::random, {}, 4 },
            Tag { Kind::letters, {}, 5 }, Tag { Kind::digits, {}, 3 }, Tag { Kind::counter },
            Tag { Kind::timestamp } };
        params.i[1] = { Tag { Kind::bytes, { 0x01, 0x02 } } };
        params.i[3] = { Tag { Kind::counter }, Tag { Kind::random, {}, 2 } };
        break;
    case GoldenVersion::v2_0:
        params.version = AmneziaParams::Version::v2_0;
        params.jc = 2, params.jmin = 40, params.jmax = 50;
        params.s3 = 7, params.s4 = 9;
        params.h = { { { 100000, 100999 }, { 200000, 200999 }, { 300000, 300999 }, { 400000, 400999 } } };
        params.i[0] = { Tag { Kind::bytes, { 0xaa, 0xbb } }, Tag { Kind::timestamp } };
        break;
    }
    return params;
}

namespace {

ReceiverKeys keysOf(const char *hex)
{
    wire::Key key {};
    const auto bytes = fromHex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return ReceiverKeys::of(key);
}

} // namespace

CodecFixture::CodecFixture(const AmneziaParams &params, std::unique_ptr<RandomSource> source)
    : random(source ? std::move(source) : std::make_unique<ScriptedRandom>())
    , codec(params, keysOf(goldenEngineKey), keysOf(goldenPeerKey), *random)
{
}

std::expected<std::vector<uint8_t>, AwgDrop> CodecFixture::toNetwork(const std::vector<uint8_t> &message)
{
    std::vector<uint8_t> buffer(codec.headroom() + message.size());
    std::copy(message.begin(), message.end(), buffer.begin() + long(codec.headroom()));
    const auto result = codec.toNetwork(buffer, codec.headroom(), message.size());
    if (!result) return std::unexpected(result.error());
    return std::vector<uint8_t>(result->bytes.begin(), result->bytes.end());
}

std::expected<std::vector<uint8_t>, AwgDrop> CodecFixture::toEngine(std::vector<uint8_t> datagram)
{
    const auto result = codec.toEngine(datagram);
    if (!result) return std::unexpected(result.error());
    return std::vector<uint8_t>(result->bytes.begin(), result->bytes.end());
}

std::vector<std::vector<uint8_t>> CodecFixture::preamble(uint32_t now)
{
    std::vector<uint8_t> scratch(codec.preambleBytes());
    std::vector<std::span<const uint8_t>> packets(codec.preambleCount());
    const size_t count = codec.preamble(scratch, packets, now);
    std::vector<std::vector<uint8_t>> out;
    for (size_t k = 0; k < count; ++k)
        out.emplace_back(packets[k].begin(), packets[k].end());
    return out;
}
