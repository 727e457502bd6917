#pragma once

#include <chrono>

// The schedule of the tries to bring a wanted tunnel back.
namespace Upkeep {

// The pause before the next try, after `failed` tries that failed since the
// tunnel was lost, its start failed or the network changed: none before the
// first, then 1 s doubling up to 30 s.
std::chrono::milliseconds reconnectPause(int failed);

} // namespace Upkeep
