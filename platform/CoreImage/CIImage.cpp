/*
 * Wraps a bitmap for the detector. imageWithCGImage returns nullptr for a null bitmap, and the
 * getters make extent empty when no bitmap is held.
 */
#include "CoreImage/CIImage.h"

#include <utility>

CIImage::CIImage(CGImageRef image) : image_(std::move(image)) {}

std::shared_ptr<CIImage> CIImage::imageWithCGImage(CGImageRef image)
{
    if (!image)
        return nullptr;
    return std::make_shared<CIImage>(std::move(image));
}

CGRect CIImage::extent() const
{
    return CGRectMake(0, 0, static_cast<CGFloat>(CGImageGetWidth(image_)),
                      static_cast<CGFloat>(CGImageGetHeight(image_)));
}
