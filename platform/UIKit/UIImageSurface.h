#pragma once

#include "UIKit/UIImage.h"

#include <cairo.h>

#include <memory>

// The platform's pictures as the drawing library's surfaces: 32-bit words
// of premultiplied ARGB in the machine's byte order.
using UISurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The stored bitmap, not turned, as a surface of its own size. Nil when the
// bitmap has no bytes or a layout the drawing library cannot take, a side
// is longer than the library allows (UIRenderingMaxSide), or there is no
// memory for it.
UISurfacePtr UIImageStoredSurface(const UIImage& image);

// The picture as shown (its orientation applied) reduced to width x height
// pixels: each pixel is the average of the part of the picture it covers,
// weighted by how much of each stored pixel lies in it (colours weighted by
// their alpha). Reads the bitmap once, row by row, and takes memory only
// for the result and a few rows, however large the picture.
// Requires 1 <= width <= the shown width and 1 <= height <= the shown
// height in pixels. Nil as above.
UISurfacePtr UIImageReducedSurface(const UIImage& image, int width, int height);

// Maps the stored bitmap's pixel coordinates to those of the picture as
// shown, for a stored bitmap of width x height pixels.
cairo_matrix_t UIImageOrientationMatrix(UIImageOrientation orientation, double width, double height);

// Whether the orientation turns the bitmap by a quarter, so that the shown
// picture's sides are the stored bitmap's swapped.
bool UIImageOrientationSwapsSides(UIImageOrientation orientation);
