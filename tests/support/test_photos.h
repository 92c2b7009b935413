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

// Writes a sound progressive JPEG of width x height grey pixels, all of
// them mid-grey: a DC scan, then one of the other coefficients. Its decoder
// holds every coefficient of the picture at once, 2 bytes a pixel in one
// allocation, beside the 1 byte a pixel of the decoded bitmap; with no
// transform to compute, the file is written in a fraction of the time that
// a picture's takes. Throws std::runtime_error when it cannot be written.
void write_progressive_jpeg(const std::string& path, int width, int height);

} // namespace tavro_test
