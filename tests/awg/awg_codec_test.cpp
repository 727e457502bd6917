#include "codec_fixture.h"
#include "golden_packets.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

// The layer's packet rules (docs/amneziawg.md) against packets worked out by
// tests/awg/golden.py from the same rules, and the drops around them.
namespace {

struct VersionCase {
    const char *what;
    GoldenVersion version;
    const GoldenStep *steps;
    size_t count;
};
const VersionCase versions[] = {
    { "1.0", GoldenVersion::v1_0, v1_0Steps, std::size(v1_0Steps) },
    { "1.5", GoldenVersion::v1_5, v1_5Steps, std::size(v1_5Steps) },
    { "2.0", GoldenVersion::v2_0, v2_0Steps, std::size(v2_0Steps) },
};

// Runs golden steps [0, until) through the fixture, checking each.
void runSteps(CodecFixture &fixture, const VersionCase &version, size_t until)
{
    for (size_t n = 0; n < until; ++n) {
        const GoldenStep &step = version.steps[n];
        SCOPED_TRACE(std::string(version.what) + " step " + std::to_string(n) + " " + step.what);
        const auto given = fromHex(step.given);
        const auto result
            = step.direction == GoldenStep::toNetwork ? fixture.toNetwork(given) : fixture.toEngine(given);
        ASSERT_TRUE(result.has_value()) << "dropped: " << int(result.error());
        EXPECT_EQ(toHex(*result), step.expected[0]);
        if (step.direction == GoldenStep::toNetwork && std::string_view(step.what) == "initiation") {
            const auto before = fixture.preamble(goldenNow);
            ASSERT_EQ(before.size() + 1, step.expectedCount);
            for (size_t k = 0; k < before.size(); ++k)
                EXPECT_EQ(toHex(before[k]), step.expected[k + 1])
                    << "packet " << k << " before the initiation";
        } else {
            EXPECT_EQ(step.expectedCount, 1u);
        }
    }
}

const VersionCase &version(GoldenVersion which)
{
    return *std::find_if(
        std::begin(versions), std::end(versions), [&](const auto &v) { return v.version == which; });
}

// The golden session's indices: the engine's second initiation and the
// server's response to it.
constexpr uint32_t engineIndex = 0x1A1B1C1D;
constexpr size_t afterResponse = 4; // steps up to and including the server's response

std::vector<uint8_t> transportDatagram(uint32_t padding, uint32_t header, uint32_t receiver, size_t payload)
{
    std::vector<uint8_t> datagram(padding + 16 + payload, 0x5a);
    wire::store32(datagram.data() + padding, header);
    wire::store32(datagram.data() + padding + 4, receiver);
    return datagram;
}

} // namespace

TEST(AwgCodec, GoldenPacketsOfEachVersionBothWays)
{
    for (const auto &v : versions) {
        CodecFixture fixture(goldenParams(v.version));
        runSteps(fixture, v, v.count);
    }
}

TEST(AwgCodec, ARangeIsAcceptedWholeAndNothingPastItsEnds)
{
    const auto &v = version(GoldenVersion::v2_0);
    CodecFixture fixture(goldenParams(v.version));
    runSteps(fixture, v, afterResponse);
    struct Case {
        uint32_t header;
        bool accepted;
    };
    const Case cases[] = { { 400000, true }, { 400500, true }, { 400999, true }, { 399999, false },
        { 401000, false }, { 4, false } };
    for (const auto &c : cases) {
        const auto result = fixture.toEngine(transportDatagram(9, c.header, engineIndex, 32));
        EXPECT_EQ(result.has_value(), c.accepted) << c.header;
        if (result)
            EXPECT_EQ(wire::load32(result->data()), 4u);
        else
            EXPECT_EQ(result.error(), AwgDrop::unknownType) << c.header;
    }
}

TEST(AwgCodec, ASenderPicksEveryHeaderFromItsRange)
{
    // With the system's generator, transport headers spread over the H4 range
    // and never leave it.
    const auto params = goldenParams(GoldenVersion::v2_0);
    CodecFixture fixture(params, std::make_unique<SystemRandom>());
    std::set<uint32_t> seen;
    for (int k = 0; k < 2000; ++k) {
        std::vector<uint8_t> message(48, 0);
        wire::store32(message.data(), 4);
        const auto datagram = fixture.toNetwork(message);
        ASSERT_TRUE(datagram.has_value());
        ASSERT_EQ(datagram->size(), 48u + params.s4);
        const uint32_t header = wire::load32(datagram->data() + params.s4);
        ASSERT_TRUE(params.h[3].contains(header)) << header;
        seen.insert(header);
    }
    EXPECT_GT(seen.size(), 800u);
}

TEST(AwgCodec, EachMessageIsKnownByItsPaddedSizeOnly)
{
    const auto &v = version(GoldenVersion::v1_0);
    CodecFixture fixture(goldenParams(v.version));
    runSteps(fixture, v, afterResponse);
    // The server's response, one byte short and one byte long.
    const auto response = fromHex(v.steps[3].given);
    const std::vector<uint8_t> shorter(response.begin(), response.end() - 1);
    auto longer = response;
    longer.push_back(0);
    EXPECT_EQ(fixture.toEngine(shorter).error(), AwgDrop::wrongSize);
    EXPECT_EQ(fixture.toEngine(longer).error(), AwgDrop::wrongSize);
    // The same response without its S2 padding: its header is not where S2 puts it.
    const std::vector<uint8_t> bare(response.begin() + 20, response.end());
    EXPECT_FALSE(fixture.toEngine(bare).has_value());
    // A transport message below its minimum.
    EXPECT_EQ(
        fixture.toEngine(transportDatagram(0, 4000000003, engineIndex, 15)).error(), AwgDrop::wrongSize);
    EXPECT_TRUE(fixture.toEngine(transportDatagram(0, 4000000003, engineIndex, 16)).has_value());
}

TEST(AwgCodec, PaddingThatLooksLikeAHeaderDoesNotCostATransportMessage)
{
    // A transport datagram exactly as long as a padded initiation, whose bytes
    // where an initiation's header would be fall in H1's range.
    const auto &v = version(GoldenVersion::v2_0);
    auto params = goldenParams(v.version);
    params.s4 = 3; // so that offset S1 falls in the transport counter (the golden steps used here have no S4)
    CodecFixture fixture(params);
    runSteps(fixture, v, afterResponse);
    auto datagram = transportDatagram(params.s4, 400123, engineIndex, 148 + params.s1 - params.s4 - 16);
    ASSERT_EQ(datagram.size(), 148u + params.s1);
    wire::store32(datagram.data() + params.s1, 100500);
    const auto result = fixture.toEngine(datagram);
    ASSERT_TRUE(result.has_value()) << int(result.error());
    EXPECT_EQ(result->size(), datagram.size() - params.s4);
    EXPECT_EQ(wire::load32(result->data()), 4u);
}

TEST(AwgCodec, JunkComesJcTimesWithinJminAndJmax)
{
    const auto params = goldenParams(GoldenVersion::v1_0);
    CodecFixture fixture(params, std::make_unique<SystemRandom>());
    std::set<size_t> sizes;
    std::set<std::vector<uint8_t>> contents;
    for (int k = 0; k < 1000; ++k) {
        const auto packets = fixture.preamble(goldenNow);
        ASSERT_EQ(packets.size(), params.jc);
        for (const auto &packet : packets) {
            ASSERT_GE(packet.size(), params.jmin);
            ASSERT_LE(packet.size(), params.jmax);
            sizes.insert(packet.size());
            contents.insert(packet);
        }
    }
    EXPECT_EQ(sizes.size(), size_t(params.jmax - params.jmin + 1));
    EXPECT_EQ(contents.size(), 3000u);
}

TEST(AwgCodec, WithoutI1NoSignaturePacketGoesOut)
{
    auto params = goldenParams(GoldenVersion::v1_5);
    params.i[0].clear();
    CodecFixture fixture(params);
    const auto packets = fixture.preamble(goldenNow);
    ASSERT_EQ(packets.size(), params.jc);
    for (const auto &packet : packets)
        EXPECT_EQ(packet.size(), params.jmin);
}

TEST(AwgCodec, AHandshakeMessageWithAMac1NotForTheEngineIsDropped)
{
    const auto &v = version(GoldenVersion::v1_5);
    CodecFixture fixture(goldenParams(v.version));
    runSteps(fixture, v, afterResponse);
    // The server's initiation (golden step 6) with one bit of mac1, and then of
    // what mac1 covers, changed.
    const auto initiation = fromHex(v.steps[6].given);
    for (const size_t at : { size_t(15 + 116), size_t(15 + 40), size_t(15 + 4) }) {
        auto changed = initiation;
        changed[at] ^= 0x01;
        const auto result = fixture.toEngine(changed);
        ASSERT_FALSE(result.has_value()) << at;
        EXPECT_EQ(result.error(), AwgDrop::badMac1) << at;
    }
    EXPECT_TRUE(fixture.toEngine(initiation).has_value());
}

TEST(AwgCodec, RepliesAndTransportForSessionsTheEngineNeverBeganAreDropped)
{
    const auto &v = version(GoldenVersion::v1_0);
    CodecFixture fixture(goldenParams(v.version));
    // Before the engine sent anything, the server's cookie reply, response and
    // transport have nobody to go to.
    for (const size_t step : { size_t(1), size_t(3), size_t(5) }) {
        const auto result = fixture.toEngine(fromHex(v.steps[step].given));
        ASSERT_FALSE(result.has_value()) << step;
        EXPECT_EQ(result.error(), AwgDrop::unknownIndex) << step;
    }
    runSteps(fixture, v, afterResponse);
    EXPECT_EQ(fixture.toEngine(transportDatagram(0, 4000000003, engineIndex + 1, 32)).error(),
        AwgDrop::unknownIndex);
    EXPECT_TRUE(fixture.toEngine(transportDatagram(0, 4000000003, engineIndex, 32)).has_value());
}

TEST(AwgCodec, ACookieReplyThatDoesNotOpenIsDropped)
{
    const auto &v = version(GoldenVersion::v2_0);
    CodecFixture fixture(goldenParams(v.version));
    runSteps(fixture, v, 1);
    auto cookie = fromHex(v.steps[1].given);
    cookie[7 + 40] ^= 0x80; // in the sealed cookie
    EXPECT_EQ(fixture.toEngine(cookie).error(), AwgDrop::badCookie);
}

TEST(AwgCodec, AMac2TheLayerCannotVouchForGoesOnAsNone)
{
    const auto &v = version(GoldenVersion::v1_0);
    CodecFixture fixture(goldenParams(v.version));
    runSteps(fixture, v, 2);
    // The engine's second initiation (step 2), its mac2 made with another cookie.
    auto initiation = fromHex(v.steps[2].given);
    initiation[140] ^= 0x01;
    const auto datagram = fixture.toNetwork(initiation);
    ASSERT_TRUE(datagram.has_value());
    const auto expected = fromHex(v.steps[2].expected[0]);
    // Same mac1 as the golden datagram (the header and body are the same), no mac2.
    EXPECT_EQ(toHex(std::span(*datagram).first(15 + 132)), toHex(std::span(expected).first(15 + 132)));
    EXPECT_EQ(toHex(std::span(*datagram).subspan(15 + 132)), std::string(32, '0'));
}

TEST(AwgCodec, TheServerStartsAHandshakeThroughAClientsLayer)
{
    // Golden steps 6 and on need the state before them; without the engine's
    // own handshake first, the server's initiation alone still passes.
    const auto &v = version(GoldenVersion::v2_0);
    CodecFixture fixture(goldenParams(v.version));
    const auto result = fixture.toEngine(fromHex(v.steps[6].given));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(toHex(*result), v.steps[6].expected[0]);
}

TEST(AwgCodec, NoiseIsDroppedWhateverItsLength)
{
    const auto params = goldenParams(GoldenVersion::v2_0);
    CodecFixture fixture(params);
    for (const size_t size :
        { size_t(0), size_t(3), size_t(40), size_t(163), size_t(112), size_t(71), size_t(1400) }) {
        std::vector<uint8_t> noise(size, 0xee);
        const auto result = fixture.toEngine(noise);
        ASSERT_FALSE(result.has_value()) << size;
        EXPECT_EQ(result.error(), AwgDrop::unknownType) << size;
    }
}

TEST(AwgCodec, TheEnginesOwnMessagesAreCheckedToo)
{
    CodecFixture fixture(goldenParams(GoldenVersion::v1_0));
    std::vector<uint8_t> unknown(148, 0);
    wire::store32(unknown.data(), 5);
    EXPECT_EQ(fixture.toNetwork(unknown).error(), AwgDrop::unknownType);
    std::vector<uint8_t> shortInitiation(147, 0);
    wire::store32(shortInitiation.data(), 1);
    EXPECT_EQ(fixture.toNetwork(shortInitiation).error(), AwgDrop::wrongSize);
    // A cookie reply from the engine for a handshake that never came through.
    std::vector<uint8_t> cookie(64, 0);
    wire::store32(cookie.data(), 3);
    EXPECT_EQ(fixture.toNetwork(cookie).error(), AwgDrop::unknownIndex);
}
