#include "people_detector.h"

#include "DetectHelper.h"
#include "resource_paths.h"

#include <cstdio>

namespace tavro {

namespace {

// The bounds of one face's region, starting at the picture's edges and
// moved inward by the other faces.
struct region_bounds {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

bool same_rect(const cv::Rect& a, const cv::Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Narrows face i's bounds by a neighbour j. A neighbour apart from i along
// an axis stops the region at its near edge; one overlapping i on both
// axes stops it at its centre line, when that line lies outside i; one
// overlapping only along a bound's axis leaves that bound alone.
void narrow_by(region_bounds& b, const cv::Rect& i, const cv::Rect& j)
{
    const bool apart_x = !(i.x < j.x + j.width && j.x < i.x + i.width);
    const bool apart_y = !(i.y < j.y + j.height && j.y < i.y + i.height);
    const bool overlapping = !apart_x && !apart_y;
    const int cx = static_cast<int>(j.x + j.width * 0.5);
    const int cy = static_cast<int>(j.y + j.height * 0.5);

    if (j.x <= i.x) {
        if (overlapping && b.left < cx && cx < i.x)
            b.left = cx;
        else if (apart_x && b.left < j.x + j.width)
            b.left = j.x + j.width;
    }
    if (j.x >= i.x) {
        if (overlapping && i.x + i.width < cx && cx < b.right)
            b.right = cx;
        else if (apart_x && j.x <= b.right)
            b.right = j.x;
    }
    if (j.y <= i.y) {
        if (overlapping && b.top < cy && cy < i.y)
            b.top = cy;
        else if (apart_y && b.top <= j.y + j.height)
            b.top = j.y + j.height;
    }
    if (j.y >= i.y) {
        if (overlapping && i.y + i.height < cy && cy < b.bottom)
            b.bottom = cy;
        else if (apart_y && j.y <= b.bottom)
            b.bottom = j.y;
    }
}

} // namespace

people_detector::people_detector(const cv::Mat& picture) : image(picture.clone())
{
    // Checked whichever strategy detects: a conversion needs the cascade
    // file in its bundle.
    const char* path = haarcascade_path();
    bool loaded = false;
    try {
        loaded = *path != '\0' && cascade.load(path);
    } catch (const cv::Exception& error) {
        // The image library refuses some unreadable files by raising; memory
        // running out is no fault of the file.
        if (error.code == cv::Error::StsNoMem)
            throw;
    }
    if (!loaded)
        throw "failed to load cascade";
}

std::vector<face_region> people_detector::detect_people()
{
    std::vector<cv::Rect> faces;
    DetectHelper::createDetector()->faceDetectWithFace(&image, &faces);
    std::printf("people: %zu\n", faces.size());
    std::fflush(stdout);
    return split_face_regions(image, faces);
}

std::vector<face_region> people_detector::split_face_regions(const cv::Mat& picture,
                                                             const std::vector<cv::Rect>& rects)
{
    std::vector<face_region> regions;
    regions.reserve(rects.size());
    for (const cv::Rect& face : rects) {
        region_bounds b{0, 0, picture.cols, picture.rows};
        for (const cv::Rect& other : rects) {
            if (!same_rect(face, other))
                narrow_by(b, face, other);
        }
        face_region region;
        region.rect = cv::Rect(b.left, b.top, b.right - b.left, b.bottom - b.top);
        region.view = picture(region.rect);
        regions.push_back(region);
    }
    return regions;
}

} // namespace tavro
