#include "formats/config_lines.h"
#include "fuzz_text.h"
#include "tunnel/shaping.h"

// Configuration text from the service or the user, shaped under options
// chosen by the first input byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const QString config = fuzzText(data + 1, size - 1);

    TunnelOptions options;
    options.customDNS = choice & 1;
    options.dns = (choice & 2) ? QStringLiteral("192.0.2.53; 2001:db8::53") : QStringLiteral("1.1.1.1, bad");
    options.split = static_cast<SplitMode>((choice >> 2) % 3);
    options.routes
        = { QStringLiteral("10.0.0.0/8"), QStringLiteral("example.com"), QStringLiteral("nothing.example") };
    const Tuning::ResolvedAddresses resolved { { QStringLiteral("example.com"),
        { QStringLiteral("203.0.113.7") } } };

    const auto shaped = Tuning::shape(config, options, resolved);
    if (!shaped) return 0;
    const QString plain = ConfigLines::joinLines(ConfigLines::splitLines(config));
    if (!options.customDNS && options.split != SplitMode::only) FUZZ_REQUIRE(shaped->config == plain);
    if (options.split == SplitMode::except)
        FUZZ_REQUIRE(shaped->excluded
            == QStringList({ QStringLiteral("10.0.0.0/8"), QStringLiteral("203.0.113.7/32") }));
    else
        FUZZ_REQUIRE(shaped->excluded.isEmpty());
    return 0;
}
