#include "fuzz_text.h"
#include "records/tunnel_secret.h"

// The tunnel service decodes start options from any local user: decoding never
// crashes, and whatever decodes survives a round trip as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto decoded
        = TunnelSecret::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded) return 0;
    const auto text = decoded->jsonText();
    FUZZ_REQUIRE(text);
    FUZZ_REQUIRE(TunnelSecret::decode(text->toUtf8()) == decoded);
    return 0;
}
