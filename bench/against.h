#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

// Times `work` and its baseline `least` in turns, one call of each per
// iteration, so that load and caches favour neither. The benchmark's time is
// the work's alone (register it with ->UseManualTime()); the counters give the
// baseline's time per call and how many times longer the work took.
inline void measureAgainst(
    benchmark::State &state, const std::function<void()> &work, const std::function<void()> &least)
{
    using Clock = std::chrono::steady_clock;
    double worked = 0, baseline = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        work();
        const auto between = Clock::now();
        least();
        const auto ended = Clock::now();
        const double seconds = std::chrono::duration<double>(between - started).count();
        worked += seconds;
        baseline += std::chrono::duration<double>(ended - between).count();
        state.SetIterationTime(seconds);
    }
    const double calls = double(state.iterations());
    state.counters["baseline_us"] = benchmark::Counter(baseline / calls * 1e6);
    state.counters["vs_baseline"] = benchmark::Counter(worked / baseline);
}
