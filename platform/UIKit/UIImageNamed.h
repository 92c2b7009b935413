#pragma once

#include "UIKit/UIImage.h"

#include <cstdint>
#include <string>
#include <vector>

// imageNamed: the picture file of that name (extension included, e.g.
// "title.png") in the main bundle, decoded from PNG into an RGBA bitmap
// (alpha not premultiplied), scale 1, upright. Pictures are cached by name,
// as the platform does; nil when the file is missing or is not a PNG, and
// (logged, not cached) when memory ran out decoding it.
UIImagePtr UIImageNamed(const std::string& name);
// Loads a PNG file from a path, without the cache; nil as UIImageNamed.
UIImagePtr UIImageWithContentsOfPNGFile(const std::string& path);
// A picture over RGBA rows (4 bytes a pixel, no padding), with the given
// alpha information and scale.
UIImagePtr UIImageWithRGBA(std::vector<uint8_t> rgba, size_t width, size_t height, uint32_t alphaInfo,
                           CGFloat scale);
// The bitmap bytes of a picture made by this stand-in (RGBA rows).
const uint8_t* UIImageBytes(const UIImage& image);
void UIImageClearCache();
