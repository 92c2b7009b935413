/*
 * Provides the face detector's two entry points. detectorOfType accepts only the face type and
 * records whether high accuracy was asked for. featuresInImage requires an image with bytes and
 * orientation 1, copies the bitmap's colour values, chooses an enlargement, runs the face search,
 * and flips each top-down rectangle into bottom-up feature bounds.
 */
#include "CoreImage/CIDetector.h"

#include "CoreGraphics/CGBitmapPixels.h"
#include "CoreImage/FaceFinder.h"

#include <string>

namespace {
bool wants_high_accuracy(const CIOptions& options)
{
    const auto found = options.find(CIDetectorAccuracy);
    if (found == options.end())
        return false;
    // A numeric value, or any string other than CIDetectorAccuracyHigh, means low accuracy.
    const std::string* value = std::get_if<std::string>(&found->second);
    return value && *value == CIDetectorAccuracyHigh;
}

// The orientation asked for: 1 when the options name none.
long orientation_of(const CIOptions& options)
{
    const auto found = options.find(CIDetectorImageOrientation);
    if (found == options.end())
        return 1;
    const long* value = std::get_if<long>(&found->second);
    // A string value gives 0, which featuresInImage treats as an orientation it does not support.
    return value ? *value : 0;
}
} // namespace

std::shared_ptr<CIDetector>
CIDetector::detectorOfType(const std::string& type, const CIContextPtr& /*context*/, const CIOptions& options)
{
    if (type != CIDetectorTypeFace)
        return nullptr;
    return std::make_shared<CIDetector>(wants_high_accuracy(options));
}

std::vector<CIFeaturePtr> CIDetector::featuresInImage(const CIImagePtr& image, const CIOptions& options) const
{
    std::vector<CIFeaturePtr> features;
    if (!image || !image->CGImage() || !image->CGImage()->bytes() || orientation_of(options) != 1)
        return features;
    const cv::Mat pixels = cg_pixels::colour_values(*image->CGImage());
    const double enlargement = ci_faces::enlargement_for(pixels.size(), high_accuracy_);
    const double height = pixels.rows;
    // Example: in a picture 480 rows high, a face at y = 10 with height 50 gets origin y = 480 -
    // 60 = 420.
    for (const cv::Rect2d& face : ci_faces::find_faces(pixels, enlargement)) {
        // Features are measured from the picture's bottom edge.
        const CGRect bounds = CGRectMake(face.x, height - (face.y + face.height), face.width, face.height);
        features.push_back(std::make_shared<CIFaceFeature>(bounds));
    }
    return features;
}
