#pragma once

#include "CoreGraphics/CGImage.h"

#include <opencv2/core.hpp>

#include <cstdint>

// Pixel access shared by the drawing and the face-detector stand-ins. Not a
// platform interface: the platform keeps these inside its frameworks.
namespace cg_pixels {

// Where the colour and the alpha bytes sit inside one pixel of a bitmap
// with the given components, pixel size and alpha info.
struct pixel_layout {
    int bytes_per_pixel = 0;
    int components = 0;    // colour components: 1 (grey, index) or 3 (RGB)
    int colour_offset = 0; // byte of the first colour component
    int alpha_offset = -1; // byte of the alpha value, -1 when there is none
};

bool has_alpha(uint32_t alpha_info);
bool alpha_first(uint32_t alpha_info);
pixel_layout layout_of(int components, int bits_per_pixel, uint32_t alpha_info);

// The image's colour values without alpha or padding: CV_8UC1 for grey and
// indexed images, CV_8UC3 (R, G, B) for RGB ones. Shares nothing with the
// image.
cv::Mat colour_values(const CGImage& image);

// The image as R, G, B, A (CV_8UC4): grey and index values spread over the
// three colour components, A 255 where the image has no alpha.
cv::Mat rgba_values(const CGImage& image);

} // namespace cg_pixels
