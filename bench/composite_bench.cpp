// The result screen's synchronous main-thread work: drawing the
// before/after composite and writing a picture into the photo album.
#include "Foundation/NSUserDirectory.h"
#include "Photos/PhotoAlbum.h"
#include "ShareImageGenerator.h"
#include "UIKit/UIImageNamed.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <unistd.h>

namespace {
// A noisy picture, so that PNG compression works as hard as on a photo.
UIImagePtr noisyPicture(size_t width, size_t height)
{
    std::vector<uint8_t> bytes(width * height * 4);
    std::mt19937 random(7);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random() & 0xFF);
    return UIImageWithRGBA(std::move(bytes), width, height, kCGImageAlphaLast, 1);
}

// Sizes of converted pictures at the 1.2-megapixel working limit.
void BM_Composite(benchmark::State& state)
{
    const auto width = static_cast<size_t>(state.range(0));
    const auto height = static_cast<size_t>(state.range(1));
    const auto original = noisyPicture(width, height);
    const auto executed = noisyPicture(width, height);
    for (auto _ : state) {
        auto generator = ShareImageGenerator::initWithOrigin(original, executed);
        benchmark::DoNotOptimize(generator->generate());
    }
}
BENCHMARK(BM_Composite)->Args({1264, 948})->Args({948, 1264})->Unit(benchmark::kMillisecond);

void BM_AlbumSave(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path album = fs::temp_directory_path() / ("tavro-album-bench-" + std::to_string(::getpid()));
    // A per-user folder of its own, without settings: the album is then
    // "Tavro" in $XDG_PICTURES_DIR.
    NSSetUserDirectory((album / "home").string());
    ::setenv("XDG_PICTURES_DIR", album.string().c_str(), 1);
    const auto picture = noisyPicture(static_cast<size_t>(state.range(0)),
                                      static_cast<size_t>(state.range(1)));
    for (auto _ : state)
        UIImageWriteToSavedPhotosAlbum(picture, PhotoAlbumCompletion(), nullptr);
    std::error_code ignored;
    fs::remove_all(album, ignored);
}
BENCHMARK(BM_AlbumSave)->Args({948, 1264})->Args({1896, 1335})->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
