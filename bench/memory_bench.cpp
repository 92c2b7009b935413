// Peak memory of one conversion from file to file, against the size of the
// decoded photo. Each measurement runs in a child process of its own. A
// small conversion first pages in the code and builds the process-wide
// detectors; then the high-water mark is reset, so that
//   peak = VmHWM at the end - VmRSS before the photo is read
// is the memory this photo's conversion takes.
// Usage: memory_bench [PHOTO...]   (default: the sample enlarged to about
// 1.2 and 12 megapixels, saved as JPEG). Target: peak under 3 x decoded.
#include "ImageIO/ImageIO.h"
#include "child_process_memory.h"
#include "TavroIO.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

int makePhoto(const std::string& path, int side)
{
    const UIImagePtr sample = ImageIO::readImage(std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png");
    cv::Mat enlarged;
    cv::resize(ImageIO::uprightPixels(*sample), enlarged, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    ImageIO::writeImage(enlarged, path, ImageIO::ImageFormat::JPEG);
    return 0;
}

// Runs a conversion of a small photo, so that code pages and the detectors
// built once per process do not count towards the measured photo.
void warmUp(const std::string& small)
{
    std::atomic<bool> cancel{false};
    TavroIO::ExecuteTavro(ImageIO::readImage(small), &cancel);
}

int measure(const std::string& photo, const std::string& small, const std::string& out)
{
    warmUp(small);
    resetPeak();
    const double before = statusBytes("VmRSS");
    UIImagePtr picture = ImageIO::readImage(photo);
    const CGImageRef& bitmap = picture->CGImage();
    const double decoded = double(bitmap->bytesPerRow * bitmap->height);
    const size_t width = bitmap->width, height = bitmap->height;
    std::atomic<bool> cancel{false};
    UIImagePtr result = TavroIO::ExecuteTavro(picture, &cancel);
    picture.reset();
    if (result)
        ImageIO::writeImage(result, out, ImageIO::ImageFormat::JPEG);
    const double peak = statusBytes("VmHWM") - before;
    std::fprintf(stderr, "%-40s %5zu x %-5zu decoded %7.1f MB  peak %7.1f MB  ratio %5.2fx  %s%s\n",
                 fs::path(photo).filename().c_str(), width, height, decoded / 1e6, peak / 1e6, peak / decoded,
                 peak / decoded < 3.0 ? "target met" : "TARGET MISSED",
                 result ? "" : "  (no converted picture: no face tracked)");
    return result ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> inputs(argv + 1, argv + argc);
    const fs::path scratch = fs::temp_directory_path() / ("tavro-memory-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string small = (scratch / "small.jpg").string();
    inChild([&] { return makePhoto(small, 512); });
    if (inputs.empty()) {
        for (const auto& [name, side] : {std::pair<const char*, int>{"sample-1.2MP.jpg", 1095},
                                         std::pair<const char*, int>{"sample-12MP.jpg", 3464}}) {
            const std::string path = (scratch / name).string();
            inChild([&] { return makePhoto(path, side); });
            inputs.push_back(path);
        }
    }
    // The engine's progress lines would interleave with the figures.
    std::fprintf(stderr, "peak resident memory of one conversion, file to file\n");
    int worst = 0;
    for (const std::string& input : inputs)
        worst = std::max(worst, inChild([&] {
                             std::freopen("/dev/null", "w", stdout);
                             return measure(input, small, (scratch / "out.jpg").string());
                         }));
    fs::remove_all(scratch);
    return worst;
}
