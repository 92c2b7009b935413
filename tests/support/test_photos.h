#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace tavro_test {

// Decodes a JPEG or PNG photo into an 8-bit RGBX matrix (R, G, B, 255; row 0
// at the top), the layout of the working image. Empty when it cannot be read.
cv::Mat load_photo_rgbx(const std::string& path);

// Path of an FG-NET photo ("001A02.JPG"), or "" when the shared data is absent.
std::string fgnet_photo(const std::string& name);

} // namespace tavro_test
