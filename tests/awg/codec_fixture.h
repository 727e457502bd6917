#pragma once

#include "awg/awg_codec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tests' random source: byte k of its stream is (37 k + 11) mod 256, the
// stream tests/awg/golden.py assumes.
class ScriptedRandom final : public RandomSource {
public:
    void fill(std::span<uint8_t> out) override
    {
        for (auto &byte : out)
            byte = uint8_t((drawn_++ * 37 + 11) & 0xff);
    }

private:
    uint64_t drawn_ = 0;
};

std::vector<uint8_t> fromHex(std::string_view hex);
std::string toHex(std::span<const uint8_t> bytes);

enum class GoldenVersion { v1_0, v1_5, v2_0 };
// The parameters golden.py uses for each version.
AmneziaParams goldenParams(GoldenVersion version);

// A codec between the golden keys, fed by the scripted stream.
struct CodecFixture {
    explicit CodecFixture(const AmneziaParams &params, std::unique_ptr<RandomSource> source = nullptr);
    std::unique_ptr<RandomSource> random;
    AwgCodec codec;

    std::expected<std::vector<uint8_t>, AwgDrop> toNetwork(const std::vector<uint8_t> &message);
    std::expected<std::vector<uint8_t>, AwgDrop> toEngine(std::vector<uint8_t> datagram);
    std::vector<std::vector<uint8_t>> preamble(uint32_t now);
};
