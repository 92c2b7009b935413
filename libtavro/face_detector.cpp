/*
 * Reads the landmark initialiser's record from a file node and turns a face rectangle into
 * starting landmarks. detect asks the running system's strategy for faces and hands the first
 * rectangle to place, which scales and shifts the reference shape by the rectangle's width.
 */
#include "face_detector.h"

#include "DetectHelper.h"
#include "tracker_assert.h"
#include "tracker_data.h"

namespace tavro {

namespace {

// Treats the matrix as one flat list of floats, so it requires the continuous CV_32F matrix that
// place prepares.
float reference_value(const cv::Mat& reference, int k) { return reference.at<float>(k); }

} // namespace

std::vector<cv::Point2f> face_detector::detect(const cv::Mat& im, float /*scaleFactor*/,
                                               int /*minNeighbours*/, cv::Size /*minSize*/)
{
    // The strategy applies its own detection settings.
    std::vector<cv::Rect> faces;
    DetectHelper::createDetector()->faceDetectWithFace(&im, &faces);
    if (faces.empty())
        return {};
    return place(faces.front());
}

std::vector<cv::Point2f> face_detector::place(const cv::Rect& r) const
{
    // Both shifts and the scale follow the rectangle's width; the centre's
    // y follows its height. The mixed single/double precision is the
    // trained model's own arithmetic.
    const float w = static_cast<float>(r.width);
    const float sx = offset[0] * w;
    const float sy = offset[1] * w;
    const float sz = offset[2] * w;

    cv::Mat ref = reference;
    if (!ref.empty() && ref.type() != CV_32F)
        ref.convertTo(ref, CV_32F);
    if (!ref.isContinuous())
        ref = ref.clone();
    // Each landmark takes an x row and a y row, so an odd last row is ignored: 5 rows give 2
    // points.
    const int n = ref.rows / 2;
    std::vector<cv::Point2f> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float inner_x = static_cast<float>(r.x) + sz * reference_value(ref, 2 * i);
        const float inner_y = static_cast<float>(r.y) + sz * reference_value(ref, 2 * i + 1);
        // For example, with r = (10, 20, 100, 80), offsets (0.1, 0.2, 0.5) and reference x 0.4: sz
        // = 50, inner_x = 10 + 20 = 30, sx = 10, x = 10 + (50 + 30) = 90.
        const double x = static_cast<double>(sx) + (0.5 * r.width + static_cast<double>(inner_x));
        const double y = static_cast<double>(sy) + (0.5 * r.height + static_cast<double>(inner_y));
        points[static_cast<size_t>(i)] = cv::Point2f(static_cast<float>(x), static_cast<float>(y));
    }
    return points;
}

void face_detector::read(const cv::FileNode& node)
{
    using cv::FileNode;
    TAVRO_ASSERT(node.type() == FileNode::MAP);
    const FileNode name = node["fname"];
    // A missing or non-string name leaves fname empty.
    fname = name.isString() ? name.string() : std::string();
    offset = cv::Vec3f(read_float_or_zero(node["x offset"]), read_float_or_zero(node["y offset"]),
                       read_float_or_zero(node["z offset"]));
    // If "reference" is absent, the matrix ends up empty, and place then gives no points.
    reference = cv::Mat();
    node["reference"] >> reference;
}

} // namespace tavro
