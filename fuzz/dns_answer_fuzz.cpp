#include "tunnel/resolution.h"

#include <QJsonDocument>

// Bodies of DNS-over-HTTPS answers, whatever a service or a middlebox sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto records = Tuning::addressRecords(body);
    if (records && !records->isEmpty()) {
        if (!QJsonDocument::fromJson(body).isObject()) __builtin_trap();
    }
    return 0;
}
