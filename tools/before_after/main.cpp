// Puts two photos side by side at one height, with a white gap, and writes
// the pair as PNG or JPEG (by the output's extension).
#include "ImageIO/ImageIO.h"

#include <opencv2/imgproc.hpp>

#include <iostream>
#include <string>

namespace {

constexpr int kHeight = 320;
constexpr int kGap = 8;

cv::Mat rgbAtHeight(const std::string& path)
{
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(path, options));
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);
    const int width = std::max(1, pixels.cols * kHeight / pixels.rows);
    cv::Mat scaled;
    cv::resize(pixels, scaled, cv::Size(width, kHeight), 0, 0, cv::INTER_AREA);
    return scaled;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: before_after BEFORE AFTER OUTPUT\n";
        return 2;
    }
    const auto format = ImageIO::formatForPath(argv[3]);
    if (!format) {
        std::cerr << "before_after: OUTPUT must end in .png, .jpg or .jpeg\n";
        return 2;
    }
    try {
        const cv::Mat before = rgbAtHeight(argv[1]);
        const cv::Mat after = rgbAtHeight(argv[2]);
        cv::Mat pair(kHeight, before.cols + kGap + after.cols, CV_8UC3, cv::Scalar::all(255));
        before.copyTo(pair(cv::Rect(0, 0, before.cols, kHeight)));
        after.copyTo(pair(cv::Rect(before.cols + kGap, 0, after.cols, kHeight)));
        ImageIO::writeImage(pair, argv[3], *format);
    } catch (const ImageIOError& error) {
        std::cerr << "before_after: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
