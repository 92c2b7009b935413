#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSObject.h"

#include <memory>

enum class UIImageOrientation {
    Up,    // as stored
    Down,  // turned by a half
    Left,  // stored bitmap must be turned a quarter counter-clockwise to show it
    Right, // stored bitmap must be turned a quarter clockwise to show it
    UpMirrored,
    DownMirrored,
    LeftMirrored,
    RightMirrored,
};

// The platform picture: an immutable bitmap with a scale (pixels per point)
// and an orientation that says how the stored bitmap is to be shown.
class UIImage : public NSObject {
public:
    static std::shared_ptr<UIImage> imageWithCGImage(CGImageRef image);
    static std::shared_ptr<UIImage> imageWithCGImage(CGImageRef image, CGFloat scale,
                                                     UIImageOrientation orientation);

    // Size in points, with the orientation applied: width and height swap
    // for the orientations that turn by a quarter.
    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // The stored bitmap, not turned.
    const CGImageRef& CGImage() const { return image_; }

    // Draws the picture as shown (orientation applied) into the current
    // image context (UIGraphics.h), scaled to fill the rectangle exactly,
    // blended over what is there (source over). Does nothing without a
    // current context.
    void drawInRect(CGRect rect) const;

    UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation);

private:
    CGImageRef image_;
    CGFloat scale_ = 1;
    UIImageOrientation orientation_ = UIImageOrientation::Up;
};
using UIImagePtr = std::shared_ptr<UIImage>;
