#pragma once

#include "CoreImage/CIFeature.h"
#include "CoreImage/CIImage.h"
#include "Foundation/NSObject.h"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// Option dictionaries: keys are the framework's constant strings; a value
// is a constant string or an integer number.
using CIOptionValue = std::variant<std::string, long>;
using CIOptions = std::map<std::string, CIOptionValue>;

inline constexpr const char CIDetectorTypeFace[] = "CIDetectorTypeFace";
inline constexpr const char CIDetectorAccuracy[] = "CIDetectorAccuracy";
inline constexpr const char CIDetectorAccuracyLow[] = "CIDetectorAccuracyLow";
inline constexpr const char CIDetectorAccuracyHigh[] = "CIDetectorAccuracyHigh";
inline constexpr const char CIDetectorImageOrientation[] = "CIDetectorImageOrientation";

// A rendering context; detectors work without one (nil).
class CIContext : public NSObject {};
using CIContextPtr = std::shared_ptr<CIContext>;

// The system face detector. Faces are found by a HOG frontal-face detector;
// high accuracy also finds faces down to about 40 pixels across, low
// accuracy from about 80.
class CIDetector : public NSObject {
public:
    // nullptr for any type but CIDetectorTypeFace.
    static std::shared_ptr<CIDetector> detectorOfType(const std::string& type, const CIContextPtr& context,
                                                      const CIOptions& options);

    // One CIFaceFeature per face, strongest first. Only the orientation 1
    // (the bitmap upright as stored, the default) is supported; another
    // CIDetectorImageOrientation finds nothing.
    std::vector<CIFeaturePtr> featuresInImage(const CIImagePtr& image, const CIOptions& options = {}) const;

    explicit CIDetector(bool highAccuracy) : high_accuracy_(highAccuracy) {}

private:
    bool high_accuracy_ = false;
};
using CIDetectorPtr = std::shared_ptr<CIDetector>;
