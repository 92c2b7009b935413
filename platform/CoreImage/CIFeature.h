#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

#include <memory>
#include <string>

inline constexpr const char CIFeatureTypeFace[] = "Face";

// Something a detector found in an image. Its bounds are in the image's
// coordinate space: pixels, origin at the image's bottom-left corner, y up.
class CIFeature : public NSObject {
public:
    CIFeature(std::string type, CGRect bounds) : type_(std::move(type)), bounds_(bounds) {}

    const std::string& type() const { return type_; }
    CGRect bounds() const { return bounds_; }

private:
    std::string type_;
    CGRect bounds_;
};
using CIFeaturePtr = std::shared_ptr<CIFeature>;

class CIFaceFeature : public CIFeature {
public:
    explicit CIFaceFeature(CGRect bounds) : CIFeature(CIFeatureTypeFace, bounds) {}
};
