#include "DetectHelper.h"

#include "TavroIO.h"
#include "resource_paths.h"

#include "CoreImage/CIDetector.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "UIKit/UIDevice.h"

#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <mutex>
#include <tuple>

std::shared_ptr<DetectHelper> DetectHelper::createDetector()
{
    // Compared in single precision, so that "7.1" itself (7.1f) qualifies.
    const float version = NSStringFloatValue(UIDevice::currentDevice().systemVersion());
    if (version >= 7.1f)
        return std::make_shared<iOSDetectHelper>();
    return std::make_shared<CVDetectHelper>();
}

void DetectHelper::faceDetectWithFace(const cv::Mat* /*picture*/, std::vector<cv::Rect>* /*rects*/) {}

namespace tavro {

void append_flipped_faces(const std::vector<CGRect>& bounds, CGFloat pictureHeight,
                          std::vector<cv::Rect>* rects)
{
    // The detector measures y up from the bottom edge; the engine measures
    // it down from the top.
    const CGAffineTransform flip = CGAffineTransformTranslate(CGAffineTransformMakeScale(1, -1), 0,
                                                              -pictureHeight);
    auto to_int = [](CGFloat v) { return static_cast<int>(static_cast<float>(v)); };
    for (const CGRect& face : bounds) {
        const CGRect r = CGRectApplyAffineTransform(face, flip);
        rects->emplace_back(to_int(r.origin.x), to_int(r.origin.y), to_int(r.size.width),
                            to_int(r.size.height));
    }
}

void order_top_down(std::vector<cv::Rect>* rects)
{
    std::sort(rects->begin(), rects->end(), [](const cv::Rect& a, const cv::Rect& b) {
        return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
    });
}

} // namespace tavro

void iOSDetectHelper::faceDetectWithFace(const cv::Mat* picture, std::vector<cv::Rect>* rects)
{
    const UIImagePtr image = TavroIO::UIImageFromCVMat(*picture);
    if (!image)
        return; // an empty picture holds no face
    const CIDetectorPtr detector = CIDetector::detectorOfType(
        CIDetectorTypeFace, nullptr, CIOptions{{CIDetectorAccuracy, CIDetectorAccuracyHigh}});
    const auto ciImage = std::make_shared<CIImage>(image->CGImage());
    const std::vector<CIFeaturePtr> features = detector->featuresInImage(
        ciImage, CIOptions{{CIDetectorImageOrientation, 1L}});
    std::vector<CGRect> bounds;
    bounds.reserve(features.size());
    for (const CIFeaturePtr& feature : features)
        bounds.push_back(feature->bounds());
    tavro::append_flipped_faces(bounds, image->size().height, rects);
}

namespace {
cv::CascadeClassifier& frontal_face_cascade()
{
    // Read once per process, on the first cascade detection. A file that
    // does not load leaves the cascade empty, and detections on it raise.
    static cv::CascadeClassifier cascade = [] {
        cv::CascadeClassifier loaded;
        const char* path = tavro::haarcascade_path();
        try {
            if (*path != '\0')
                loaded.load(path);
        } catch (const cv::Exception&) {
        }
        return loaded;
    }();
    return cascade;
}
} // namespace

void CVDetectHelper::faceDetectWithFace(const cv::Mat* picture, std::vector<cv::Rect>* rects)
{
    cv::CascadeClassifier& cascade = frontal_face_cascade();
    NSLog("opencv detector");
    // One detection at a time: a cancelled run may still be detecting in the
    // background while a new run starts.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    cascade.detectMultiScale(*picture, *rects, 1.3, 2, cv::CASCADE_SCALE_IMAGE, cv::Size(50, 50),
                             cv::Size(0, 0));
    // The cascade scans its scales and rows on the image library's threads
    // and groups what they find in the order the threads report: the same
    // rectangles come back in an order that varies with thread timing.
    // People are edited in list order, so that would change the converted
    // photo from run to run; a fixed order makes it repeatable. The system
    // detector's order is its own and already repeatable, so it is kept.
    tavro::order_top_down(rects);
}
