// The committed tracker data file in the bundle: read, checked and parsed
// (read_checked_tracker, what a conversion costs when the file has
// changed), and read and compared with the kept bytes (load_tracker_once,
// what every other conversion costs).

#include "face_tracker.h"
#include "resource_paths.h"
#include "tracker_cache.h"

#include <benchmark/benchmark.h>

#include <string>

static void BM_LoadTracker(benchmark::State& state)
{
    const std::string path = tavro::tracker_file_path();
    if (path.empty()) {
        state.SkipWithError("the bundle holds no tracker data file");
        return;
    }
    for (auto _ : state) {
        tavro::checked_tracker read = tavro::read_checked_tracker(path);
        benchmark::DoNotOptimize(read.tracker.pmodel.patches.data());
    }
}
BENCHMARK(BM_LoadTracker)->Unit(benchmark::kMillisecond);

static void BM_LoadKeptTracker(benchmark::State& state)
{
    const std::string path = tavro::tracker_file_path();
    if (path.empty() || !tavro::load_tracker_once(path).problem.empty()) {
        state.SkipWithError("the bundle holds no usable tracker data file");
        return;
    }
    for (auto _ : state) {
        tavro::checked_tracker read = tavro::load_tracker_once(path);
        benchmark::DoNotOptimize(read.tracker.pmodel.patches.data());
    }
}
BENCHMARK(BM_LoadKeptTracker)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
