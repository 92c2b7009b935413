#pragma once

#include "CoreGraphics/CGGeometry.h"

#include <memory>

enum class CGColorSpaceModel { Monochrome, RGB, Indexed };

struct CGColorSpace {
    CGColorSpaceModel model = CGColorSpaceModel::RGB;
    // Components per pixel, without alpha or padding.
    int numberOfComponents() const { return model == CGColorSpaceModel::RGB ? 3 : 1; }
};

// Colour spaces are shared, reference-counted objects; releasing drops the
// caller's reference.
using CGColorSpaceRef = std::shared_ptr<const CGColorSpace>;

CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
CGColorSpaceRef CGColorSpaceCreateIndexed();
inline void CGColorSpaceRelease(CGColorSpaceRef& space) { space.reset(); }
inline CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space)
{
    return space ? space->model : CGColorSpaceModel::RGB;
}
