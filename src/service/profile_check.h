#pragma once

#include "records/saved.h"

// The checks a decoded profile must pass before it is stored.
namespace ProfileCheck {

inline constexpr qint64 lastExpiry = 253402300799; // the last second of the year 9999
inline constexpr qint64 longestUpdateInterval = 604800;
inline constexpr qsizetype longestServerId = 20;
inline constexpr qsizetype longestServerName = 512;

bool passes(const RemoteProfile &profile);

} // namespace ProfileCheck
