#include "core/failure_texts.h"
#include "formats/config_check.h"
#include "formats/config_lines.h"
#include "formats/config_text.h"
#include "fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const auto direct = ConfigText::validated(QStringLiteral("fuzz"), text);
    if (!direct) {
        FUZZ_REQUIRE(!profileFailureText(direct.error(), QStringLiteral("ru")).isEmpty());
        FUZZ_REQUIRE(!profileFailureText(direct.error(), QStringLiteral("en")).isEmpty());
        return 0;
    }
    FUZZ_REQUIRE(direct->config == text && !direct->id.isNull());
    FUZZ_REQUIRE(ConfigCheck::check(text, false));
    // The general field table agrees on the fields that were checked.
    const auto table = ConfigLines::fieldTable(text);
    for (const char *key : { "[interface]privatekey", "[peer]publickey", "[interface]address",
             "[peer]endpoint", "[peer]allowedips" })
        FUZZ_REQUIRE(!table.value(QLatin1StringView(key)).isEmpty());
    return 0;
}
