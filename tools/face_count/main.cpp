// Usage: face_count PHOTO...
// For every photo (JPEG or PNG), prints the faces that the system detector
// strategy and the cascade strategy find, each as x,y,w,h in pixels, and the
// time each took; then the totals. See kUsage.
#include "DetectHelper.h"
#include "report_output.h"

#include "ImageIO/ImageIO.h"
#include "UIKit/UIDevice.h"
#include "memory_limits.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: face_count [--] PHOTO...\n"
    "       face_count --help\n"
    "\n"
    "For every photo (JPEG or PNG, read as the conversion reads it: upright, at\n"
    "most 100 megapixels), prints the faces that the system detector strategy\n"
    "and the cascade strategy find, each as [x,y,w,h] in pixels, and the time\n"
    "each took; then the totals. A photo that cannot be read (missing, not a\n"
    "regular file, not a JPEG or PNG, damaged, over those limits, or too large\n"
    "for the memory left: \"memory ran out\") is named on standard error and\n"
    "the others are counted. A PHOTO whose name starts with a dash follows --.\n"
    "\n"
    "Exit status:\n"
    "  0  every photo read and the report written\n"
    "  1  a photo could not be read, the detectors failed, or the report could\n"
    "     not be written to standard output\n"
    "  2  bad usage: no PHOTO, or an unknown option\n";

// The photo as the conversion sees it: upright, R, G, B and an opaque
// fourth byte. Throws ImageIOError naming the file and the reason.
cv::Mat load_rgbx(const std::string& path)
{
    // flattenAlpha is set on the decode, and the pixels are turned upright before the colour
    // conversion.
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    const cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
    cv::Mat rgbx;
    // A one-channel photo has its grey copied into R, G and B; any other photo is taken as RGB.
    // Either way the fourth byte is opaque.
    cv::cvtColor(pixels, rgbx, pixels.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA);
    return rgbx;
}

// The version string set just before createDetector picks the strategy; count labels the "7.1.2"
// call system and the "7.0.6" call cascade. millis covers both creating the detector and
// detecting.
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
    // The time is rounded to whole milliseconds.
    std::printf("  %s: %zu face(s) in %.0f ms", label, rects.size(), millis);
    for (const cv::Rect& r : rects)
        std::printf("  [%d,%d,%d,%d]", r.x, r.y, r.width, r.height);
    std::printf("\n");
}

int count(const std::vector<std::string>& paths)
{
    // The _found counters total the faces found; the _hits counters count photos with at least one
    // face.
    size_t photos = 0, unread = 0, system_found = 0, cascade_found = 0, system_hits = 0, cascade_hits = 0;
    for (const std::string& path : paths) {
        cv::Mat picture;
        try {
            // A photo that cannot be read is reported and counted, and the rest are still
            // processed.
            picture = load_rgbx(path);
        } catch (const std::exception& e) {
            // Memory running out says nothing against the photo.
            if (tavro::means_out_of_memory(e))
                std::fprintf(stderr, "face_count: %s: %s\n", path.c_str(), tavro::memory_ran_out(e).what());
            else
                std::fprintf(stderr, "face_count: %s: cannot read (%s)\n", path.c_str(), e.what());
            ++unread;
            continue;
        }
        ++photos;
        std::printf("%s (%dx%d)\n", path.c_str(), picture.cols, picture.rows);
        // ms is overwritten by each detect call and printed right after it.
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
    if (unread > 0)
        std::fprintf(stderr, "face_count: %zu of %zu photos could not be read\n", unread, paths.size());
    // Any unreadable photo makes the status 1, even though the other photos were reported.
    return unread > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    tavro::avoid_thread_pool_under_memory_limit();
    std::vector<std::string> paths;
    bool optionsEnded = false;
    // Before --, --help or -h prints the usage and any other dash argument is an unknown option. A
    // lone "-" is taken as a photo, since the test needs more than one character. After --, every
    // argument is a photo.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            // Status 0 passes through report_written, which also decides the exit status for the
            // usage text's output.
            return tavro_training::report_written("face_count", 0, std::cerr);
        }
        if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "face_count: unknown option %s\nTry 'face_count --help'.\n", arg.c_str());
            return 2;
        } else
            paths.push_back(arg);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "face_count: expected PHOTO...\nTry 'face_count --help'.\n");
        return 2;
    }
    // Both std::exception and thrown C strings end in status 1; a memory failure gets its own
    // message.
    try {
        return tavro_training::report_written("face_count", count(paths), std::cerr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "face_count: %s\n",
                     tavro::means_out_of_memory(e) ? tavro::memory_ran_out(e).what() : e.what());
    } catch (const char* what) {
        std::fprintf(stderr, "face_count: %s\n", what);
    }
    return 1;
}
