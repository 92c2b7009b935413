#include "ImgWarp_MLS.h"
#include "displacement_cache.h"
#include "opencv_thread_scope.h"
#include "warp_workload.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The face model's warp of a full working picture (about 1.2 million pixels,
// three channels, grid 10) next to OpenCV's bilinear remap of the same
// picture, each at OpenCV's default thread count (argument 0) and on one
// thread (argument 1).

namespace {

void BM_WarpImage(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = warpPicture();
    const FaceEdit e = faceEdit();
    for (auto _ : state) {
        ImgWarp_MLS_Similarity w;
        w.gridSpacing = 10;
        benchmark::DoNotOptimize(w.warpImage(src, e.from, e.to, kWidth, kHeight, 1.0));
    }
    state.counters["points"] = static_cast<double>(e.from.size());
}

// A new warper with no matrices left by an earlier one, as the first warp of
// a process (a one-photo command line run) has: ~19 MB of fresh displacement
// memory to fault in.
void BM_WarpImageFirstInProcess(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = warpPicture();
    const FaceEdit e = faceEdit();
    for (auto _ : state) {
        mls::displacement_cache::shared().clear();
        ImgWarp_MLS_Similarity w;
        w.gridSpacing = 10;
        benchmark::DoNotOptimize(w.warpImage(src, e.from, e.to, kWidth, kHeight, 1.0));
    }
}

// The same warp on one warper kept across calls: its displacement matrices
// keep their pages without going through the process-wide cache that a new
// warper per call (BM_WarpImage) takes them from.
void BM_WarpImageReusedWarper(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = warpPicture();
    const FaceEdit e = faceEdit();
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    for (auto _ : state)
        benchmark::DoNotOptimize(w.warpImage(src, e.from, e.to, kWidth, kHeight, 1.0));
}

void BM_ComputeDeltas(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const FaceEdit e = faceEdit();
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    w.outputWidth = kWidth;
    w.outputHeight = kHeight;
    w.setSourcePoints(e.from);
    w.setTargetPoints(e.to);
    for (auto _ : state) {
        w.computeDeltas();
        benchmark::ClobberMemory();
    }
}

void BM_RenderWarped(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = warpPicture();
    const FaceEdit e = faceEdit();
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    w.warpImage(src, e.from, e.to, kWidth, kHeight, 1.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(w.renderWarped(src, 1.0));
}

// Remap with the warp's own displacement field as its map, precomputed,
// into one reused output or, like warpImage, into a new image every time
// (fresh pages are costly on some machines).
void remapBench(benchmark::State& state, int mapType, bool newOutput)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = warpPicture();
    const FaceEdit e = faceEdit();
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    w.warpImage(src, e.from, e.to, kWidth, kHeight, 1.0);
    cv::Mat map(kHeight, kWidth, CV_32FC2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int ny = y - y % 10, nx = x - x % 10;
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(x + w.deltaX(ny, nx)),
                                                static_cast<float>(y + w.deltaY(ny, nx)));
        }
    cv::Mat map1 = map, map2;
    if (mapType == CV_16SC2)
        cv::convertMaps(map, cv::Mat(), map1, map2, CV_16SC2);
    cv::Mat out;
    for (auto _ : state) {
        if (newOutput)
            out = cv::Mat();
        cv::remap(src, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_Remap32FC2(benchmark::State& state) { remapBench(state, CV_32FC2, false); }
void BM_Remap16SC2(benchmark::State& state) { remapBench(state, CV_16SC2, false); }
void BM_Remap16SC2NewOutput(benchmark::State& state) { remapBench(state, CV_16SC2, true); }

} // namespace

BENCHMARK(BM_WarpImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpImageFirstInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarpImageReusedWarper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComputeDeltas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderWarped)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remap32FC2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remap16SC2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Remap16SC2NewOutput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
