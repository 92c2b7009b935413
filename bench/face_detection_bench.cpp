// Speed of the two face-detection strategies on a picture of the working
// size (about 1.2 megapixels, the size limit of a conversion).
#include "DetectHelper.h"
#include "TavroIO.h"

#include "UIKit/UIDevice.h"

#include <benchmark/benchmark.h>
#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The shared photos: TAVRO_SHARED_DATA, or ../shared/data beside the source
// tree (executables run from build/bin).
std::filesystem::path shared_data()
{
    if (const char* dir = std::getenv("TAVRO_SHARED_DATA"); dir && *dir)
        return dir;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path() / "../../../shared/data";
}

// A 1265 x 949 RGBX picture: the photo enlarged, or a grey ramp when the
// shared photos are absent.
cv::Mat working_picture()
{
    const cv::Size size(1265, 949);
    const std::filesystem::path photo = shared_data() / "fgnet/images/004A19.JPG";
    if (!std::filesystem::exists(photo)) {
        cv::Mat ramp(size, CV_8UC4);
        for (int y = 0; y < ramp.rows; ++y)
            ramp.row(y).setTo(cv::Scalar::all(y % 256));
        return ramp;
    }
    dlib::array2d<dlib::rgb_pixel> loaded;
    dlib::load_image(loaded, photo.string());
    cv::Mat rgb(static_cast<int>(loaded.nr()), static_cast<int>(loaded.nc()), CV_8UC3,
                dlib::image_data(loaded), static_cast<size_t>(dlib::width_step(loaded)));
    cv::Mat rgbx, resized;
    cv::cvtColor(rgb, rgbx, cv::COLOR_RGB2RGBA);
    cv::resize(rgbx, resized, size, 0, 0, cv::INTER_LINEAR);
    return resized;
}

void detect_with(benchmark::State& state, const char* version)
{
    UIDevice::currentDevice().setSystemVersion(version);
    const cv::Mat picture = working_picture();
    size_t faces = 0;
    for (auto _ : state) {
        std::vector<cv::Rect> rects;
        DetectHelper::createDetector()->faceDetectWithFace(&picture, &rects);
        faces = rects.size();
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["faces"] = static_cast<double>(faces);
}

void BM_SystemDetector1200k(benchmark::State& state) { detect_with(state, "7.1.2"); }
void BM_CascadeDetector1200k(benchmark::State& state) { detect_with(state, "7.0.6"); }

void BM_BridgeRoundTrip1200k(benchmark::State& state)
{
    const cv::Mat picture = working_picture();
    for (auto _ : state) {
        const UIImagePtr image = TavroIO::UIImageFromCVMat(picture);
        cv::Mat back = TavroIO::cvMatFromUIImage(image);
        benchmark::DoNotOptimize(back.data);
    }
}

} // namespace

BENCHMARK(BM_SystemDetector1200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CascadeDetector1200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeRoundTrip1200k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
