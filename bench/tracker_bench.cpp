/*
 * Times patch_bank::calc_peaks on a random 400 x 400 picture with n landmarks near a ring, at
 * three search sizes. peak_scene builds the bank, the points and the picture once, outside the
 * timed loop, and items processed count landmarks per iteration.
 */
#include "patch_model.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A bank of n landmarks on a ring, 11 x 11 templates, 100 reference units
// wide, used on a 400 x 400 picture where the ring is 200 pixels wide.
struct peak_scene {
    tavro::patch_bank bank;
    std::vector<cv::Point2f> points;
    cv::Mat picture;

    explicit peak_scene(int n)
    {
        // A fixed seed gives every run the same picture and templates.
        cv::RNG rng(7);
        picture = cv::Mat(400, 400, CV_8U);
        rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
        bank.reference = cv::Mat(2 * n, 1, CV_32F);
        for (int i = 0; i < n; i++) {
            // The angle of landmark i around a full turn: n = 68, i = 17 gives a quarter turn.
            const float t = 6.2831853f * i / n;
            bank.reference.at<float>(2 * i) = 50.f * std::cos(t);
            bank.reference.at<float>(2 * i + 1) = 50.f * std::sin(t);
            // Each point lies at radius 100 about the picture centre, turned 0.1 radian from its
            // reference angle.
            points.emplace_back(200.f + 100.f * std::cos(t + 0.1f), 200.f + 100.f * std::sin(t + 0.1f));
            cv::Mat P(11, 11, CV_32F);
            rng.fill(P, cv::RNG::UNIFORM, 0.f, 1.f);
            bank.patches.push_back(tavro::patch_model{P});
        }
    }
};

void BM_calc_peaks(benchmark::State& state)
{
    const peak_scene scene(static_cast<int>(state.range(0)));
    const cv::Size ssize(static_cast<int>(state.range(1)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.bank.calc_peaks(scene.picture, scene.points, ssize));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 68 landmarks with square search sides of 21, 11 and 5.
BENCHMARK(BM_calc_peaks)->Args({68, 21})->Args({68, 11})->Args({68, 5})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
