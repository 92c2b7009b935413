#pragma once

#include <algorithm>
#include <cstdint>

// A rectangle of whole pixels of a picture: x and y of its top left pixel,
// its width and height (empty when either is 0 or less).
struct UIPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::int64_t area() const { return isEmpty() ? 0 : static_cast<std::int64_t>(width) * height; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const UIPixelRect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const UIPixelRect& other) const { return !(*this == other); }
};

// The pixels both hold; empty when none.
inline UIPixelRect UIPixelRectIntersection(const UIPixelRect& a, const UIPixelRect& b)
{
    const int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int right = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

// The smallest rectangle holding both (an empty one adds nothing).
inline UIPixelRect UIPixelRectUnion(const UIPixelRect& a, const UIPixelRect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}
