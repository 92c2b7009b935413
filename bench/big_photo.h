#pragma once

// A 48-megapixel phone-sized photo for the window's benchmarks, made from
// the bundled sample at run time so that no large file is kept in the
// repository: the sample enlarged to 6000 x 6000 in the middle of an
// 8000 x 6000 picture whose sides mirror it, written as a JPEG (a phone
// photo's format; about 8 MB).
#include "ImageIO/ImageIO.h"
#include "UIKit/UIImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace tavro_bench {

constexpr int kBigPhotoWidth = 8000;
constexpr int kBigPhotoHeight = 6000;

// Writes the photo to `path` (a .jpg). Throws ImageIOError when the sample
// cannot be read or the photo cannot be written.
inline void writeBigPhoto(const std::string& path)
{
    const UIImagePtr sample = ImageIO::readImage(std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png",
                                                 ImageIO::DecodeOptions{100'000'000, true, 0});
    const cv::Mat upright = ImageIO::uprightPixels(*sample);
    cv::Mat square;
    cv::resize(upright, square, cv::Size(kBigPhotoHeight, kBigPhotoHeight), 0, 0, cv::INTER_CUBIC);
    const int side = (kBigPhotoWidth - kBigPhotoHeight) / 2;
    cv::Mat photo;
    cv::copyMakeBorder(square, photo, 0, 0, side, side, cv::BORDER_REFLECT);
    ImageIO::writeImage(photo, path, ImageIO::ImageFormat::JPEG);
}

} // namespace tavro_bench
