#include "formats/config_text.h"
#include "fuzz_text.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList labels { QStringLiteral("WireGuard"), QStringLiteral("AmneziaWG 1.0"),
        QStringLiteral("AmneziaWG 1.5"), QStringLiteral("AmneziaWG 2.0"), QStringLiteral("AmneziaWG 3+") };
    const QString label = ConfigText::protocolLabel(fuzzText(data, size));
    FUZZ_REQUIRE(labels.contains(label));
    return 0;
}
