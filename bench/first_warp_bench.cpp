// The first warp of a process against cv::remap, each measured in a fresh
// process of its own, as a one-photo run of tavro_convert pays it: no
// displacement matrices or output pages left by an earlier warp. The two
// run in turns, at OpenCV's default thread count and on one thread, on a
// picture of the working size (1264 x 948, three channels, grid 10, 100
// control points shaped like the face edit).
//
//   first_warp_bench [--runs N]     (default 15 pairs per thread setting)
//
// Prints the median [min-max] of each and of the ratio warp / remap taken
// pair by pair. The remap uses a precomputed fixed-point map and writes a
// new output, so it pays for its output's pages as the warp does.
#include "ImgWarp_MLS.h"
#include "warp_workload.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Milliseconds of one warp (or one remap) in this fresh process.
double run_once(bool remap, bool one_thread)
{
    if (one_thread)
        cv::setNumThreads(1);
    const cv::Mat source = warpPicture();
    const FaceEdit edit = faceEdit();
    cv::Mat map1, map2;
    if (remap) {
        cv::Mat map(kHeight, kWidth, CV_32FC2);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                map.at<cv::Vec2f>(y, x) = cv::Vec2f(x + 2.5f * std::sin(y / 40.f),
                                                    y + 2.5f * std::cos(x / 40.f));
        cv::convertMaps(map, cv::Mat(), map1, map2, CV_16SC2);
    }
    // The thread pool is started before the clock, as a conversion has it.
    cv::parallel_for_(cv::Range(0, 64), [](const cv::Range&) {});
    const auto start = std::chrono::steady_clock::now();
    cv::Mat out;
    if (remap) {
        cv::remap(source, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    } else {
        ImgWarp_MLS_Similarity warper;
        warper.gridSpacing = 10;
        out = warper.warpImage(source, edit.from, edit.to, kWidth, kHeight, 1.0);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out.empty() ? -1 : ms;
}

// Runs this program again with --once and reads the milliseconds it prints.
double in_fresh_process(const char* self, bool remap, bool one_thread)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[1], 1);
        ::close(pipe_ends[0]);
        ::execl(self, self, "--once", remap ? "remap" : "warp", one_thread ? "1" : "0",
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipe_ends[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipe_ends[0], text, sizeof text - 1);
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "first_warp_bench: a measuring process failed\n");
        std::exit(1);
    }
    return std::atof(text);
}

struct Spread {
    double median, min, max;
};

Spread spread_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        const double ms = run_once(std::strcmp(argv[2], "remap") == 0, std::strcmp(argv[3], "1") == 0);
        std::printf("%.4f\n", ms);
        return ms < 0 ? 1 : 0;
    }
    int runs = 15;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::atoi(argv[2]);
    if ((argc != 1 && argc != 3) || runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
        return 2;
    }
    std::printf("first warp of a process / cv::remap (1264 x 948, 3 channels), %d fresh processes each, "
                "in turns; median [min-max] ms\n\n",
                runs);
    std::printf("| threads | first warp | remap | ratio | target |\n|---|---|---|---|---|\n");
    for (const bool one_thread : {false, true}) {
        std::vector<double> warp, remap, ratio;
        for (int i = 0; i < runs; ++i) {
            const bool warp_first = i % 2 == 0;
            const double a = warp_first ? in_fresh_process(argv[0], false, one_thread) : 0;
            const double b = in_fresh_process(argv[0], true, one_thread);
            const double w = warp_first ? a : in_fresh_process(argv[0], false, one_thread);
            warp.push_back(w);
            remap.push_back(b);
            ratio.push_back(w / b);
        }
        const Spread w = spread_of(warp), r = spread_of(remap), q = spread_of(ratio);
        std::printf("| %s | %.2f [%.2f-%.2f] | %.2f [%.2f-%.2f] | %.2fx [%.2f-%.2f] | 2x |\n",
                    one_thread ? "one" : "default", w.median, w.min, w.max, r.median, r.min, r.max, q.median,
                    q.min, q.max);
        std::fflush(stdout);
    }
    return 0;
}
