// Parse time of the committed tracker data file in the bundle: every face
// model reads it, once per face and once more per conversion.

#include "face_tracker.h"
#include "resource_paths.h"
#include "tracker_data.h"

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
        tavro::face_tracker tracker = tavro::load_tracker(path.c_str());
        benchmark::DoNotOptimize(tracker.pmodel.patches.data());
    }
}
BENCHMARK(BM_LoadTracker)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
