#include "ImgWarp_MLS.h"
#include "displacement_cache.h"
#include "opencv_thread_scope.h"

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

constexpr int kWidth = 1264;
constexpr int kHeight = 948;

struct FaceEdit {
    std::vector<cv::Point> from, to;
};

void addPoint(FaceEdit& e, cv::Point2d p, cv::Point2d q)
{
    e.from.emplace_back(cvRound(p.x), cvRound(p.y));
    e.to.emplace_back(cvRound(q.x), cvRound(q.y));
}

// Points on an ellipse arc scaled about the arc's centre.
void addArc(FaceEdit& e, cv::Point2d centre, cv::Point2d radii, double from, double to, int count, double sx,
            double sy)
{
    for (int k = 0; k < count; ++k) {
        const double a = from + (to - from) * k / (count - 1);
        const cv::Point2d off(radii.x * std::cos(a), radii.y * std::sin(a));
        addPoint(e, centre + off, centre + cv::Point2d(off.x * sx, off.y * sy));
    }
}

// About a hundred control points shaped like the face edit: a jaw chain of
// 19 points densified to 37 and enlarged, two 8-point eye rings shrunk,
// every other landmark held in place.
FaceEdit faceEdit()
{
    const double pi = 3.14159265358979;
    FaceEdit e;
    const cv::Point2d face(632, 500);
    addArc(e, face, {260, 330}, 0.05 * pi, 0.95 * pi, 37, 1.1, 1.05);
    addArc(e, {530, 420}, {45, 20}, 0, 2 * pi * 7 / 8, 8, 0.85, 0.6);
    addArc(e, {734, 420}, {45, 20}, 0, 2 * pi * 7 / 8, 8, 0.85, 0.6);
    addArc(e, {530, 370}, {70, 25}, pi, 2 * pi, 10, 1, 1); // brows
    addArc(e, {734, 370}, {70, 25}, pi, 2 * pi, 10, 1, 1);
    addArc(e, {632, 480}, {10, 90}, -0.5 * pi, 0.5 * pi, 9, 1, 1);  // nose
    addArc(e, {632, 640}, {80, 30}, 0, 2 * pi * 17 / 18, 18, 1, 1); // mouth
    return e;
}

cv::Mat picture()
{
    cv::Mat img(kHeight, kWidth, CV_8UC3);
    cv::RNG rng(1);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 3);
    return img;
}

void BM_WarpImage(benchmark::State& state)
{
    const OpenCvThreadScope threads(state.range(0) == 1);
    const cv::Mat src = picture();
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
    const cv::Mat src = picture();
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
    const cv::Mat src = picture();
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
    const cv::Mat src = picture();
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
    const cv::Mat src = picture();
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
