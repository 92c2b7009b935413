#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSObject.h"

#include <memory>

// An image recipe of the image-processing framework; here it only wraps the
// bitmap it was made from.
class CIImage : public NSObject {
public:
    // initWithCGImage:
    explicit CIImage(CGImageRef image);
    static std::shared_ptr<CIImage> imageWithCGImage(CGImageRef image);

    // The image's rectangle: origin (0, 0), the bitmap's size in pixels.
    CGRect extent() const;
    const CGImageRef& CGImage() const { return image_; }

private:
    CGImageRef image_;
};
using CIImagePtr = std::shared_ptr<CIImage>;
