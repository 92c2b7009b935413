// The photo picker's thumbnails for a library of camera-sized JPEGs or PNGs:
// the time from the start of loading to the last thumbnail, and the peak
// memory it takes, with the reduced decode the picker uses against full
// decodes one at a time (the picker's former way for JPEGs) or as many at
// once (its former way for PNGs). Each measurement runs in a child process of its
// own: one small thumbnail first pages in the code, then the high-water mark
// is reset, so that
//   peak = VmHWM at the last thumbnail - VmRSS before loading starts.
// The thumbnails come from the picker's own loader, at the grid's size
// (157 pixels: a quarter of the 320-point width less the gaps, at scale 2).
//
// Usage: thumbnail_bench [--photos N] [--size WxH] [--ways WAY,...] [--runs R]
//                        [--format jpeg|png] [--content camera|flat] [--dir DIR]
// The ways:
//   reduced    the picker's: reduced decodes, as many at once as the
//              loader allows (UIPhotoThumbnailLoader::maxDecodesInFlight);
//   reduced-1  reduced decodes one at a time (the decode's own share);
//   full       the former way: full decodes one at a time;
//   full-N     full decodes, as many at once as the reduced ones.
// The content: camera (shapes and gradients under sensor-like noise) or flat
// (one colour a photo: a 100-megapixel PNG of it is a file of some 300 KB).
// Defaults: 200 JPEG photos of camera content, 4032 x 3024 (12 megapixels),
// the ways reduced, reduced-1 and full, 3 runs in turns, the photos written
// to a temporary folder and removed at the end (with --dir they are written
// there, or reused when already there).
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "child_process_memory.h"
#include "UIKit/UIPhotoThumbnails.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kThumbnailSide = 157;
constexpr double kThumbnailScale = 2;

struct Settings {
    int photos = 200;
    int width = 4032;
    int height = 3024;
    std::vector<std::string> ways{"reduced", "reduced-1", "full"};
    int runs = 3;
    ImageIO::ImageFormat format = ImageIO::ImageFormat::JPEG;
    bool flat = false;
    std::string dir;
};

const char* extension(ImageIO::ImageFormat format)
{
    return format == ImageIO::ImageFormat::PNG ? "png" : "jpg";
}

cv::Mat flatColour(int width, int height, int seed)
{
    return cv::Mat(height, width, CV_8UC3,
                   cv::Scalar((seed * 53 + 120) % 256, 90 + seed * 20, 200 - seed * 30));
}

// A camera-like picture: smooth shapes and gradients under sensor-like
// noise, so that the file's size (about 3 MB at 12 megapixels) and the
// decoder's work are a camera photo's, not a flat picture's.
cv::Mat cameraLike(int width, int height, int seed)
{
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(uint8_t(40 + 160 * x / width), uint8_t(60 + 140 * y / height),
                               uint8_t((seed * 53 + 120) % 256));
    }
    cv::RNG rng(uint64_t(seed) + 1);
    for (int i = 0; i < 12; ++i)
        cv::circle(picture, cv::Point(rng.uniform(0, width), rng.uniform(0, height)),
                   rng.uniform(height / 20, height / 3),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), cv::FILLED,
                   cv::LINE_AA);
    cv::Mat noise(picture.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat noisy;
    cv::add(picture, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

// The library: a few distinct pictures, each written once and copied, so
// that making 200 photos takes seconds rather than minutes.
std::vector<std::string> makeLibrary(const Settings& settings, const fs::path& dir)
{
    constexpr int kDistinct = 4;
    std::vector<std::string> paths;
    for (int i = 0; i < settings.photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.%s", i, extension(settings.format));
        paths.push_back((dir / name).string());
    }
    const auto sized = [&](const std::string& path) {
        const UIImagePtr image = fs::exists(path) ? ImageIO::readImage(path) : nullptr;
        return image && int(image->size().width) == settings.width
            && int(image->size().height) == settings.height;
    };
    if (std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return fs::exists(p); })
        && inChild([&] { return sized(paths.front()) ? 0 : 1; }) == 0)
        return paths;
    std::fprintf(stderr, "writing %d photos of %d x %d into %s\n", settings.photos, settings.width,
                 settings.height, dir.c_str());
    const auto picture = settings.flat ? flatColour : cameraLike;
    for (int i = 0; i < std::min(kDistinct, settings.photos); ++i)
        inChild([&] {
            ImageIO::writeImage(picture(settings.width, settings.height, i), paths[std::size_t(i)],
                                settings.format);
            return 0;
        });
    for (int i = kDistinct; i < settings.photos; ++i)
        fs::copy_file(paths[std::size_t(i % kDistinct)], paths[std::size_t(i)],
                      fs::copy_options::overwrite_existing);
    return paths;
}

bool knownWay(const std::string& way)
{
    return way == "reduced" || way == "reduced-1" || way == "full" || way == "full-N";
}

UIPhotoThumbnailLoader::Decode decodeFor(const std::string& way)
{
    const UIPhotoThumbnailDecode decode = way.rfind("full", 0) == 0 ? UIPhotoThumbnailDecode::Full
                                                                    : UIPhotoThumbnailDecode::Reduced;
    return [decode](const std::string& path) {
        return UIPhotoThumbnail(path, kThumbnailSide, kThumbnailScale, decode);
    };
}

int decodesAtOnceFor(const std::string& way)
{
    return way == "reduced" || way == "full-N" ? UIPhotoThumbnailLoader::maxDecodesInFlight() : 1;
}

// One run in this (child) process: every thumbnail through the loader,
// with the main run loop taking them as the picker's grid does.
int measure(const std::vector<std::string>& paths, const std::string& way, const std::string& warmUp)
{
    NSRunLoop& loop = NSRunLoop::mainRunLoop();
    loop.resetWithRealClock();
    decodeFor(way)(warmUp);
    resetPeak();
    const double before = statusBytes("VmRSS");
    std::size_t arrived = 0, missing = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        UIPhotoThumbnailLoader loader(
            paths, decodeFor(way),
            [&](std::size_t, UIImagePtr thumbnail) {
                ++arrived;
                missing += thumbnail ? 0 : 1;
            },
            decodesAtOnceFor(way));
        while (arrived < paths.size()) {
            loop.waitForPost(1.0);
            loop.runPending();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak = statusBytes("VmHWM") - before;
    std::printf(
        "%-9s %4zu photos  last thumbnail %7.2f s  (%6.1f ms a photo)  peak %7.1f MB  process peak %7.1f MB%s\n",
        way.c_str(), paths.size(), seconds, 1000 * seconds / double(paths.size()), peak / 1e6,
        statusBytes("VmHWM") / 1e6, missing ? "  SOME PHOTOS FAILED" : "");
    return missing ? 1 : 0;
}

Settings parse(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--photos")
            settings.photos = std::max(1, std::atoi(value.c_str()));
        else if (option == "--size"
                 && std::sscanf(value.c_str(), "%dx%d", &settings.width, &settings.height) == 2)
            continue;
        else if (option == "--ways") {
            settings.ways.clear();
            std::size_t from = 0;
            while (from <= value.size()) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                settings.ways.push_back(value.substr(from, comma - from));
                from = comma + 1;
            }
            if (!std::all_of(settings.ways.begin(), settings.ways.end(), knownWay)) {
                std::fprintf(stderr, "ways: reduced, reduced-1, full, full-N\n");
                std::exit(2);
            }
        } else if (option == "--runs")
            settings.runs = std::max(1, std::atoi(value.c_str()));
        else if (option == "--format" && (value == "jpeg" || value == "png"))
            settings.format = value == "png" ? ImageIO::ImageFormat::PNG : ImageIO::ImageFormat::JPEG;
        else if (option == "--content" && (value == "camera" || value == "flat"))
            settings.flat = value == "flat";
        else if (option == "--dir")
            settings.dir = value;
        else {
            std::fprintf(stderr,
                         "usage: thumbnail_bench [--photos N] [--size WxH] [--ways WAY,...] [--runs R] "
                         "[--format jpeg|png] [--content camera|flat] [--dir DIR]\n");
            std::exit(2);
        }
    }
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    const Settings settings = parse(argc, argv);
    const bool temporary = settings.dir.empty();
    const fs::path dir = temporary
        ? fs::temp_directory_path() / ("tavro-thumbnails-" + std::to_string(::getpid()))
        : fs::path(settings.dir);
    fs::create_directories(dir);
    const std::vector<std::string> paths = makeLibrary(settings, dir);
    // Of the photos' format, so that the decoder's code is paged in too.
    const std::string warmUp =
        (dir / (std::string("warm-up.") + extension(settings.format) + ".small")).string();
    inChild([&] {
        ImageIO::writeImage(cameraLike(640, 480, 9), warmUp, settings.format);
        return 0;
    });
    std::printf(
        "%zu %s photos of %d x %d (%.2f MB each on disk), thumbnails of %d pixels, up to %d decodes at once\n",
        paths.size(), extension(settings.format), settings.width, settings.height,
        double(fs::file_size(paths.front())) / 1e6, kThumbnailSide,
        UIPhotoThumbnailLoader::maxDecodesInFlight());
    int worst = 0;
    // Turns, so that the machine's changing load touches both alike.
    for (int run = 0; run < settings.runs; ++run)
        for (const std::string& way : settings.ways)
            worst = std::max(worst, inChild([&] { return measure(paths, way, warmUp); }));
    fs::remove(warmUp);
    if (temporary)
        fs::remove_all(dir);
    return worst;
}
