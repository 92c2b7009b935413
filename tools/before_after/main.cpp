// Puts photos side by side at one height (320 pixels unless --height says
// otherwise), with white gaps, and writes the row as PNG or JPEG (by the
// output's extension): the README's before/after picture and its
// screenshots of the app's window.
#include "ImageIO/ImageIO.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kGap = 8;

cv::Mat rgbAtHeight(const std::string& path, int height)
{
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);
    const int width = std::max(1, pixels.cols * height / pixels.rows);
    cv::Mat scaled;
    cv::resize(pixels, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    return scaled;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    int height = 320;
    if (args.size() >= 2 && args[0] == "--height") {
        char* end = nullptr;
        const long value = std::strtol(args[1].c_str(), &end, 10);
        if (*end != '\0' || value < 16 || value > 4096) {
            std::cerr << "before_after: --height wants a number of pixels from 16 to 4096\n";
            return 2;
        }
        height = static_cast<int>(value);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3) {
        std::cerr << "usage: before_after [--height H] PHOTO PHOTO... OUTPUT\n";
        return 2;
    }
    const auto format = ImageIO::formatForPath(args.back());
    if (!format) {
        std::cerr << "before_after: OUTPUT must end in .png, .jpg or .jpeg\n";
        return 2;
    }
    try {
        std::vector<cv::Mat> photos;
        int width = -kGap;
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            photos.push_back(rgbAtHeight(args[i], height));
            width += photos.back().cols + kGap;
        }
        cv::Mat row(height, width, CV_8UC3, cv::Scalar::all(255));
        int x = 0;
        for (const auto& photo : photos) {
            photo.copyTo(row(cv::Rect(x, 0, photo.cols, height)));
            x += photo.cols + kGap;
        }
        ImageIO::writeImage(row, args.back(), *format);
    } catch (const ImageIOError& error) {
        std::cerr << "before_after: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
