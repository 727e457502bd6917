#include "formats/config_check.h"
#include "formats/config_lines.h"
#include "fuzz_text.h"

#include <QByteArray>

// The first 32 bytes are the key, the rest the configuration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 32) return 0;
    const QByteArray key(reinterpret_cast<const char *>(data), 32);
    const QString text = fuzzText(data + 32, size - 32);
    const auto completed = ConfigCheck::insertingKey(text, key);
    const auto screened = ConfigCheck::check(text, true);
    FUZZ_REQUIRE(completed.has_value() == screened.has_value());
    if (!completed) {
        FUZZ_REQUIRE(completed.error() == screened.error());
        return 0;
    }
    // Exactly one line more; every other line as it was.
    const auto before = ConfigLines::splitLines(text);
    const auto after = ConfigLines::splitLines(*completed);
    FUZZ_REQUIRE(after.size() == before.size() + 1);
    qsizetype inserted = -1;
    for (qsizetype i = 0, j = 0; j < after.size(); ++j) {
        if (i < before.size() && after[j] == before[i]) {
            ++i;
            continue;
        }
        FUZZ_REQUIRE(inserted < 0);
        inserted = j;
    }
    const QString keyLine = QStringLiteral("PrivateKey = ") + QString::fromLatin1(key.toBase64());
    FUZZ_REQUIRE(inserted < 0 ? after.last() == keyLine : after[inserted] == keyLine);
    // Now it carries a key, and commands are still refused.
    FUZZ_REQUIRE(ConfigCheck::check(*completed, false));
    FUZZ_REQUIRE(!ConfigCheck::check(*completed, true));
    return 0;
}
