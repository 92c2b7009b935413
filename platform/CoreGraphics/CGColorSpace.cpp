/*
 * Each creator returns a new shared colour space object that differs from the others only in its
 * model.
 */
#include "CoreGraphics/CGColorSpace.h"

namespace {
CGColorSpaceRef make_space(CGColorSpaceModel model)
{
    auto space = std::make_shared<CGColorSpace>();
    space->model = model;
    return space;
}
} // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return make_space(CGColorSpaceModel::RGB); }

CGColorSpaceRef CGColorSpaceCreateDeviceGray() { return make_space(CGColorSpaceModel::Monochrome); }

CGColorSpaceRef CGColorSpaceCreateIndexed() { return make_space(CGColorSpaceModel::Indexed); }
