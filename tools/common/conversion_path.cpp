/*
 * Repeats the conversion's way of finding a face. It shrinks the photo to a working image, takes
 * the people detector's region that holds a given point, and detects the face again in a grey copy
 * of that region.
 */
#include "conversion_path.h"

#include "DetectHelper.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace tavro_training {

cv::Mat working_image(const cv::Mat& rgbx, double& scale)
{
    const double pixels = double(rgbx.rows) * double(rgbx.cols);
    scale = 1.0;
    // A small photo comes back as the same cv::Mat, sharing its pixels, with scale 1. For 4000 x
    // 3000 (12 megapixels) the factor is sqrt(0.1), about 0.316, which gives 1264 x 948 after
    // truncation, just under the limit.
    if (pixels <= 1200000.0)
        return rgbx;
    scale = std::sqrt(1200000.0 / pixels);
    cv::Mat out;
    cv::resize(rgbx, out, cv::Size(int(rgbx.cols * scale), int(rgbx.rows * scale)), 0, 0, cv::INTER_LINEAR);
    return out;
}

found_face find_face_like_conversion(const cv::Mat& working_rgbx, cv::Point2f centre)
{
    found_face result;
    tavro::people_detector people(working_rgbx);
    for (const tavro::face_region& region : people.detect_people()) {
        // Regions are tried in the detector's order, and the first that contains the point wins
        // even when later ones contain it too.
        if (region.rect.contains(cv::Point(centre))) {
            result.region_found = true;
            result.region = region;
            break;
        }
    }
    if (!result.region_found)
        return result;
    // The face model works on a copy of the region; its tracker converts it
    // to grey before the initialiser detects the face again.
    cv::Mat grey;
    cv::cvtColor(result.region.view.clone(), grey, cv::COLOR_RGB2GRAY);
    std::vector<cv::Rect> faces;
    DetectHelper::createDetector()->faceDetectWithFace(&grey, &faces);
    if (!faces.empty()) {
        result.face_found = true;
        result.face = faces.front();
    }
    return result;
}

cv::Point2f centroid(const std::vector<cv::Point2f>& shape)
{
    cv::Point2f c(0, 0);
    for (const auto& p : shape)
        c += p;
    // An empty shape gives (0, 0) instead of a division by zero.
    return shape.empty() ? c : c * (1.0f / float(shape.size()));
}

} // namespace tavro_training
