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
std::string model_text(int n, int K)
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
    return fs.releaseAndGetString();
}

std::string write_text(const std::string& text)
{
    const std::string path = (std::filesystem::temp_directory_path() / "tavro-bench.tracker").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string write_model(int n, int K) { return write_text(model_text(n, K)); }

// A patch map as the storage writer writes one, its template rows x cols
// of ones.
std::string patch_map(int index, int rows, int cols)
{
    std::string text = "      patch " + std::to_string(index) + ":\n         P: !!opencv-matrix\n"
        + "            rows: " + std::to_string(rows) + "\n            cols: " + std::to_string(cols)
        + "\n            dt: f\n            data: [";
    const long long count = static_cast<long long>(rows) * cols;
    for (long long i = 0; i < count; ++i)
        text += i == 0 ? " 1." : i % 16 == 0 ? ",\n               1." : ", 1.";
    return text + " ]\n";
}

// The model of 68 landmarks with `maps` patch maps and "n_patches" as
// many, those past the 68th holding a rows x cols template.
std::string hostile_model(int maps, int rows, int cols)
{
    std::string text = model_text(68, 24);
    const std::string count = "n_patches: 68";
    text.replace(text.find(count), count.size(), "n_patches: " + std::to_string(maps));
    for (int i = 68; i < maps; ++i)
        text += patch_map(i, rows, cols);
    return text;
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

// Files beyond the bounds every trained model fits, refused by the check
// of the form where the size is read, before the parse: 80,080 patch maps
// of 1 x 1 templates (10 MB; 68 s to parse before the bounds) and a
// template of 1 x 1,000,000 (4 MB).
void BM_refuse_tracker(benchmark::State& state)
{
    const std::string path = state.range(0) == 0 ? write_text(hostile_model(80080, 1, 1))
                                                 : write_text(hostile_model(69, 1, 1000000));
    for (auto _ : state) {
        const tavro::checked_tracker t = tavro::read_checked_tracker(path);
        if (t.problem.empty()) {
            state.SkipWithError("the model was not refused");
            break;
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
    std::remove(path.c_str());
}
BENCHMARK(BM_refuse_tracker)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
