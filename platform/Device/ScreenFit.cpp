#include "Device/ScreenFit.h"

#include <algorithm>
#include <cmath>

namespace {
int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }
} // namespace

double ScreenFitScale(CGSize points, double width, double height, double largest)
{
    // The screen's height in pixels is rounded, so it may reach half a
    // pixel further; a hair of slack keeps an exact fit (640 units for 320
    // points at 2) from flooring one unit short.
    const double across = std::min(
        {width, points.width * (height + 0.5) / points.height, points.width * largest});
    double units = std::floor(across + 1e-9);
    while (units > 0 && pixels(points.height, units / points.width) > height)
        --units;
    return std::max(units / points.width, kScreenFitSmallestScale);
}

ScreenPlacement ScreenFitPlacement(CGSize points, int width, int height, double scale)
{
    ScreenPlacement placement;
    placement.scale = scale;
    if (pixels(points.width, scale) != width || pixels(points.height, scale) != height)
        placement.scale = std::min(width / points.width, height / points.height);
    placement.width = pixels(points.width, placement.scale);
    placement.height = pixels(points.height, placement.scale);
    placement.x = (width - placement.width) / 2;
    placement.y = (height - placement.height) / 2;
    return placement;
}

int ScreenFitOrigin(int areaStart, int areaLength, int length)
{
    return areaStart + std::max(0, (areaLength - length) / 2);
}
