#include "records/saved.h"

#include <cstdlib>

// Any bytes: decoding never crashes, and whatever decodes survives a round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto decoded = Saved::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded) return 0;
    const auto again = Saved::decode(decoded->encoded());
    if (!again || !(*again == *decoded)) std::abort();
    return 0;
}
