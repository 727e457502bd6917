#include "core/failure_texts.h"
#include "formats/amnezia_key.h"
#include "fuzz_text.h"

#include <QByteArray>

// Inputs starting with "k" are taken as the base64url payload of a key, so the
// fuzzer reaches the inflation and the JSON reading without finding Base64 first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text;
    if (size > 0 && data[0] == 'k') {
        const QByteArray payload(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
        text
            = QStringLiteral("vpn://") + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding));
    } else {
        text = fuzzText(data, size);
    }
    const auto profiles = AmneziaKey::profiles(text, QStringLiteral("fuzz"));
    if (!profiles) {
        FUZZ_REQUIRE(!profileFailureText(profiles.error(), QStringLiteral("ru")).isEmpty());
        FUZZ_REQUIRE(!profileFailureText(profiles.error(), QStringLiteral("en")).isEmpty());
        return 0;
    }
    FUZZ_REQUIRE(!profiles->isEmpty());
    for (const Direct &profile : *profiles)
        FUZZ_REQUIRE(ConfigText::validated(profile.name, profile.config).has_value());
    return 0;
}
