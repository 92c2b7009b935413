#pragma once

#include <opencv2/core.hpp>

#include <string>

namespace tavro_test {

// Decodes a JPEG or PNG photo into an 8-bit RGBX matrix (R, G, B, 255; row 0
// at the top), the layout of the working image. Empty when it cannot be read.
cv::Mat load_photo_rgbx(const std::string& path);

// Path of the bundled sample photo (samples/astronaut.png, 512 x 512 RGB).
std::string sample_photo_path();

// The sample photo as RGBX. Throws std::runtime_error when it cannot be read
// (the repository is incomplete).
cv::Mat sample_photo_rgbx();

// The sample's top 300 rows as RGBX: one frontal face, about 100 pixels
// wide, above the suit's badges, which either detection strategy finds alone.
cv::Mat sample_face_rgbx();

// `photo` repeated `count` times side by side on one row.
cv::Mat tiled_side_by_side(const cv::Mat& photo, int count);

// Writes a sound progressive JPEG of width x height pixels, R, G and B at
// full resolution (no subsampling), as a camera's progressive photo is.
// Its decoder holds every coefficient of the picture at once: 6 bytes a
// pixel (three 2-byte coefficients), 2 bytes a pixel in each of three
// allocations, beside the 3 bytes a pixel of the decoded bitmap. Throws
// std::runtime_error when the file cannot be written.
void write_progressive_jpeg(const std::string& path, int width, int height);

} // namespace tavro_test
