// Usage: face_count PHOTO...
// For every photo (JPEG or PNG), prints the faces that the system detector
// strategy and the cascade strategy find, each as x,y,w,h in pixels, and the
// time each took; then the totals.
#include "DetectHelper.h"

#include "UIKit/UIDevice.h"

#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

cv::Mat load_rgbx(const std::string& path)
{
    dlib::array2d<dlib::rgb_pixel> loaded;
    dlib::load_image(loaded, path);
    const cv::Mat rgb(static_cast<int>(loaded.nr()), static_cast<int>(loaded.nc()), CV_8UC3,
                      dlib::image_data(loaded), static_cast<size_t>(dlib::width_step(loaded)));
    cv::Mat rgbx;
    cv::cvtColor(rgb, rgbx, cv::COLOR_RGB2RGBA);
    return rgbx;
}

std::vector<cv::Rect> detect(const cv::Mat& picture, const char* version, double& millis)
{
    UIDevice::currentDevice().setSystemVersion(version);
    std::vector<cv::Rect> rects;
    const auto start = std::chrono::steady_clock::now();
    DetectHelper::createDetector()->faceDetectWithFace(&picture, &rects);
    millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return rects;
}

void print_faces(const char* label, const std::vector<cv::Rect>& rects, double millis)
{
    std::printf("  %s: %zu face(s) in %.0f ms", label, rects.size(), millis);
    for (const cv::Rect& r : rects)
        std::printf("  [%d,%d,%d,%d]", r.x, r.y, r.width, r.height);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: face_count PHOTO...\n");
        return 2;
    }
    size_t photos = 0, system_found = 0, cascade_found = 0, system_hits = 0, cascade_hits = 0;
    for (int i = 1; i < argc; ++i) {
        cv::Mat picture;
        try {
            picture = load_rgbx(argv[i]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot read (%s)\n", argv[i], e.what());
            continue;
        }
        ++photos;
        std::printf("%s (%dx%d)\n", argv[i], picture.cols, picture.rows);
        double ms = 0;
        const auto system = detect(picture, "7.1.2", ms);
        print_faces("system ", system, ms);
        const auto cascade = detect(picture, "7.0.6", ms);
        print_faces("cascade", cascade, ms);
        system_found += system.size();
        cascade_found += cascade.size();
        system_hits += system.empty() ? 0 : 1;
        cascade_hits += cascade.empty() ? 0 : 1;
    }
    std::printf("photos %zu; system: %zu faces, %zu photos with a face; cascade: %zu faces, %zu photos "
                "with a face\n",
                photos, system_found, system_hits, cascade_found, cascade_hits);
    return 0;
}
