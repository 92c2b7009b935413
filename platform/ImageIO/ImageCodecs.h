#pragma once

#include "ImageIO/DecodedBitmap.h"
#include "ImageIO/ImageIO.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <string>

// The format-specific readers and writers behind ImageIO.h. Each throws
// ImageIOError naming `path`; the file is opened and closed by the caller.
namespace ImageIO {

DecodedBitmap decodeJpeg(std::FILE* file, const std::string& path, const DecodeOptions& options);
DecodedBitmap decodePng(std::FILE* file, const std::string& path, const DecodeOptions& options);

// pixels: 8-bit, 1 channel grey or 3 channels R, G, B.
void encodeJpeg(std::FILE* file, const cv::Mat& pixels, int quality, const std::string& path);
// pixels: 8-bit, 1 channel grey, 3 channels R, G, B or 4 channels R, G, B, A.
void encodePng(std::FILE* file, const cv::Mat& pixels, const std::string& path);

// ": " and the system's reason when the stream has failed (a full disk, a
// file-size limit), else "". Call it first thing after the failure, while
// errno still holds the reason.
std::string streamError(std::FILE* file);

} // namespace ImageIO
