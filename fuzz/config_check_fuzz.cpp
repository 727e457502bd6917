#include "formats/config_check.h"
#include "fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const auto own = ConfigCheck::check(text, false);
    const auto service = ConfigCheck::check(text, true);
    // The service's screening is the stricter one, and an own text can only fail
    // on commands or a control character.
    FUZZ_REQUIRE(own || own.error() == ConfigCheck::Failure::commands
        || own.error() == ConfigCheck::Failure::controlCharacter);
    FUZZ_REQUIRE(own || !service);
    FUZZ_REQUIRE(!service || own);
    return 0;
}
