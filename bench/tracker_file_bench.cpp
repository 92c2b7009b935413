#include "face_tracker.h"
#include "tracker_file_check.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// A data file of the trained model's size: n landmarks, K shape
// parameters, 11 x 11 templates. The values are random within the ranges a
// trained model holds (an orthonormal basis, variances, a reference shape
// about 70 units wide), so that read_checked_tracker accepts it.
std::string write_model(int n, int K)
{
    cv::RNG rng(3);
    const auto random = [&rng](int rows, int cols) {
        cv::Mat m(rows, cols, CV_32F);
        rng.fill(m, cv::RNG::UNIFORM, -1.f, 1.f);
        return m;
    };
    cv::Mat C(n - 1, 2, CV_32S);
    for (int i = 0; i + 1 < n; i++) {
        C.at<int>(i, 0) = i;
        C.at<int>(i, 1) = i + 1;
    }
    cv::Mat singular_values, basis, vt;
    cv::SVD::compute(random(2 * n, K), singular_values, basis, vt);
    cv::Mat variances(K, 1, CV_32F, cv::Scalar(-1));
    rng.fill(variances.rowRange(4, K), cv::RNG::UNIFORM, 1e-4f, 1e-2f);
    const cv::Mat shape = random(2 * n, 1) * 35;
    cv::FileStorage fs(".yml",
                       cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
    fs << "ft object"
       << "{";
    fs << "detector"
       << "{"
       << "fname"
       << "bench"
       << "x offset" << 0.0 << "y offset" << 0.1 << "z offset" << 1.0 / 70 << "reference" << shape
       << "}";
    fs << "smodel"
       << "{"
       << "V" << basis << "e" << variances << "C" << C << "}";
    fs << "pmodel"
       << "{"
       << "reference" << shape << "n_patches" << n;
    for (int i = 0; i < n; i++)
        fs << "patch " + std::to_string(i) << "{"
           << "P" << random(11, 11) << "}";
    fs << "}"
       << "}";
    const std::string path = (std::filesystem::temp_directory_path() / "tavro-bench.tracker").string();
    std::ofstream(path, std::ios::binary) << fs.releaseAndGetString();
    return path;
}

void BM_load_tracker(benchmark::State& state)
{
    const std::string path = write_model(static_cast<int>(state.range(0)), 24);
    for (auto _ : state) {
        const tavro::checked_tracker t = tavro::read_checked_tracker(path);
        if (t.tracker.pmodel.n_patches() != state.range(0)) {
            state.SkipWithError(("model refused: " + t.problem).c_str());
            break;
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::remove(path.c_str());
}
BENCHMARK(BM_load_tracker)->Arg(68)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
