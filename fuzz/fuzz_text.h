#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Fuzz input as text: UTF-8 as users paste it, or (after a leading 0xFF)
// raw UTF-16 so that lone surrogates and odd code units are reached too.
inline QString fuzzText(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == 0xFF) {
        return QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

#define FUZZ_REQUIRE(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) __builtin_trap();                                                                  \
    } while (0)
