/*
 * The picture object: a bitmap reference, a scale and an orientation, fixed at construction.
 * size() turns the bitmap's pixel dimensions into points and swaps width and height for
 * quarter-turn orientations.
 */
#include "UIKit/UIImage.h"

#include <utility>

UIImage::UIImage(CGImageRef image, CGFloat scale, UIImageOrientation orientation)
    : image_(std::move(image)), scale_(scale > 0 ? scale : 1), orientation_(orientation)
{
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(CGImageRef image)
{
    return imageWithCGImage(std::move(image), 1, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(CGImageRef image, CGFloat scale,
                                                   UIImageOrientation orientation)
{
    // A null bitmap gives no picture rather than an empty one.
    if (!image)
        return nullptr;
    return std::make_shared<UIImage>(std::move(image), scale, orientation);
}

CGSize UIImage::size() const
{
    const CGFloat w = static_cast<CGFloat>(CGImageGetWidth(image_)) / scale_;
    const CGFloat h = static_cast<CGFloat>(CGImageGetHeight(image_)) / scale_;
    switch (orientation_) {
    case UIImageOrientation::Left:
    case UIImageOrientation::Right:
    case UIImageOrientation::LeftMirrored:
    case UIImageOrientation::RightMirrored:
        // For a 400 x 300 bitmap at scale 2, size() gives 150 x 200 points for these orientations.
        return CGSize{h, w};
    default:
        return CGSize{w, h};
    }
}
