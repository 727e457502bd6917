#include "fuzz_text.h"
#include "tunnel/cidr.h"
#include "tunnel/routes.h"

// Split-tunnel entries and own-DNS settings as users type or paste them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);

    if (const auto network = CIDR::parse(text)) {
        FUZZ_REQUIRE((network->base & CIDR::mask(network->prefix)) == network->base);
        FUZZ_REQUIRE(CIDR::parse(network->description()) == network);
    }
    if (const auto domain = Tuning::domainName(text)) {
        FUZZ_REQUIRE(domain->size() <= 253 && !CIDR::parse(*domain));
        FUZZ_REQUIRE(Tuning::domainName(*domain) == domain);
    }
    // What the list editor stores comes back unchanged when entered again.
    if (const auto entry = Tuning::normalizedRoute(text))
        FUZZ_REQUIRE(Tuning::normalizedRoute(*entry) == entry);
    if (const auto servers = Tuning::dnsServers(text)) {
        FUZZ_REQUIRE(!servers->isEmpty());
        FUZZ_REQUIRE(Tuning::dnsServers(servers->join(QLatin1StringView(", "))) == servers);
    }
    return 0;
}
