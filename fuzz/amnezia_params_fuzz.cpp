#include "formats/amnezia_params.h"
#include "fuzz_text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Bytes one signature packet sends; the reader keeps it to one UDP payload.
uint64_t packetSize(const AmneziaParams::Signature &signature)
{
    uint64_t size = 0;
    for (const auto &tag : signature) {
        using K = AmneziaParams::Tag::Kind;
        if (tag.kind == K::bytes) {
            FUZZ_REQUIRE(!tag.bytes.empty());
            size += tag.bytes.size();
        } else if (tag.kind == K::counter || tag.kind == K::timestamp) {
            size += 4;
        } else {
            FUZZ_REQUIRE(tag.length > 0);
            size += tag.length;
        }
    }
    return size;
}

} // namespace

// The input is both one signature's tag text and "key=value" lines of
// parameters; whatever the reader accepts must keep every rule it checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (const auto signature = AmneziaParams::parseSignature(text))
        FUZZ_REQUIRE(packetSize(*signature) <= 65507);

    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos)
            pairs.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    const auto read = AmneziaParams::read(pairs);
    if (!read) {
        FUZZ_REQUIRE(!AmneziaParams::name(read.error().parameter).empty());
        return 0;
    }
    const AmneziaParams &p = *read;
    FUZZ_REQUIRE(p.jc <= 128 && p.jmin <= p.jmax && p.jmax <= 1280);
    FUZZ_REQUIRE(p.s1 <= 1132 && p.s2 <= 1188 && p.s3 <= 1216 && p.s4 <= 1248);
    FUZZ_REQUIRE(148 + p.s1 != 92 + p.s2);
    if (p.version == AmneziaParams::Version::v2_0) {
        const uint32_t sizes[] = { 148 + p.s1, 92 + p.s2, 64 + p.s3, 32 + p.s4 };
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                FUZZ_REQUIRE(sizes[i] != sizes[j]);
    }
    for (int i = 0; i < 4; ++i) {
        FUZZ_REQUIRE(p.h[i].low <= p.h[i].high);
        if (p.version != AmneziaParams::Version::v2_0) FUZZ_REQUIRE(p.h[i].low == p.h[i].high);
        for (uint32_t type = 1; type <= 4; ++type)
            if (type != uint32_t(i + 1)) FUZZ_REQUIRE(!p.h[i].contains(type));
        for (int j = i + 1; j < 4; ++j)
            FUZZ_REQUIRE(p.h[i].high < p.h[j].low || p.h[j].high < p.h[i].low);
    }
    for (const auto &signature : p.i)
        FUZZ_REQUIRE(packetSize(signature) <= 65507);
    return 0;
}
