#pragma once

#include "UIKit/UIPixelRect.h"
#include "UIKit/UIWindow.h"
#include "UIKit/UIWindowLook.h"

#include <cstdint>
#include <vector>

// The window's picture kept from frame to frame, for a display that shows
// only what changed. Each frame it asks the window's look (UIWindowLook)
// which rectangles may have changed since the last, draws only those into
// its pixels, compares them with what they held and answers the rectangles
// whose pixels did change: nothing at all while nothing moves, and nothing
// to show when an animation changes nothing a pixel holds. Its pixels are
// always what UIWindowDraw would draw at that moment. Main thread.
class UIWindowRenderer {
public:
    // How much drawing the frames took, since the renderer was made.
    struct Counts {
        std::int64_t frames = 0;        // render calls
        std::int64_t framesDrawn = 0;   // ... that drew any pixel
        std::int64_t pixelsDrawn = 0;
        std::int64_t framesChanged = 0; // ... whose pixels changed
        std::int64_t pixelsChanged = 0; // the area of the rectangles answered
    };

    // Brings the pixels to the window's picture at this moment on the main
    // run loop's clock, drawn at the scale into width x height pixels (the
    // window's size in points times the scale, rounded). Gives the
    // rectangles whose pixels changed, for the display to show: none when
    // none did, the whole picture on the first frame, after a change of
    // size or scale and after invalidate(). When memory runs out the frame
    // is given up (nothing answered) and the next one draws everything.
    std::vector<UIPixelRect> render(const UIWindow& window, double scale, int width, int height);

    // The next frame draws and answers the whole picture.
    void invalidate() { valid_ = false; }

    // 32-bit words of premultiplied ARGB in the machine's byte order, as
    // UIWindowDraw draws them; width() x height() pixels, stride() bytes a
    // row. Empty before the first frame.
    const std::uint8_t* pixels() const { return pixels_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }

    const Counts& counts() const { return counts_; }

private:
    // The part of the rectangle whose pixels differ from `before` (its
    // pixels as they were, row after row); empty when none does.
    UIPixelRect changedPart(const UIPixelRect& rect, const std::uint32_t* before) const;

    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint32_t> before_; // the drawn rectangles as they were
    int width_ = 0;
    int height_ = 0;
    double scale_ = 0;
    bool valid_ = false;
    UIWindowLook shown_; // the look the pixels hold
    Counts counts_;
};
