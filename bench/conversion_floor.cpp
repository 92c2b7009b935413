// conversion_floor INPUT OUTPUT: the work a conversion of INPUT cannot avoid,
// as a process of its own, for process_bench to run in turns with
// tavro_convert. It decodes the photo, checks the cascade (one load),
// scales it to the working size, finds the faces with the strategy the
// system version selects, cuts the regions and finds the face again in each
// region's grey copy (the initialiser's detection), sharpens, remaps once
// and encodes the result in OUTPUT's format. Exit status 0 when it wrote
// OUTPUT, 3 when it found no face, 1 on any other failure.
#include "DetectHelper.h"
#include "ImageIO/ImageIO.h"
#include "conversion_steps.h"
#include "people_detector.h"

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

cv::Mat working_copy(const cv::Mat& pixels)
{
    const double pixels_count = static_cast<double>(pixels.total());
    if (pixels_count <= tavro::max_working_pixels)
        return pixels;
    const double s = std::sqrt(tavro::max_working_pixels / pixels_count);
    cv::Mat scaled;
    cv::resize(pixels, scaled, cv::Size(static_cast<int>(s * pixels.cols), static_cast<int>(s * pixels.rows)),
               0, 0, cv::INTER_LINEAR);
    return scaled;
}

std::vector<cv::Rect> faces_in(const cv::Mat& picture)
{
    std::vector<cv::Rect> faces;
    DetectHelper::createDetector()->faceDetectWithFace(&picture, &faces);
    return faces;
}

// Any warp ends in one remap through a map of the picture's size; the
// cheapest map to make is a constant shift.
cv::Mat remapped(const cv::Mat& picture)
{
    cv::Mat map(picture.size(), CV_32FC2);
    for (int y = 0; y < map.rows; ++y) {
        cv::Vec2f* row = map.ptr<cv::Vec2f>(y);
        for (int x = 0; x < map.cols; ++x)
            row[x] = cv::Vec2f(static_cast<float>(x) + 0.25f, static_cast<float>(y) + 0.25f);
    }
    cv::Mat result;
    cv::remap(picture, result, map, cv::Mat(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return result;
}

int run(const std::string& input, const std::string& output)
{
    const auto format = ImageIO::formatForPath(output);
    if (!format) {
        std::fprintf(stderr, "conversion_floor: %s: OUTPUT must end in .png, .jpg or .jpeg\n",
                     output.c_str());
        return 1;
    }
    ImageIO::DecodeOptions decode;
    decode.flattenAlpha = true;
    UIImagePtr photo = ImageIO::readImage(input, decode);
    cv::Mat pixels = ImageIO::uprightPixels(*photo);
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, pixels, cv::COLOR_GRAY2RGB);

    // The conversion checks the cascade file whatever the strategy; the
    // people detector's constructor is that check (its picture is empty).
    tavro::people_detector cascade_check{cv::Mat()};
    const cv::Mat working = working_copy(pixels);
    // A scaled-down copy no longer needs the decoded photo.
    if (working.data != pixels.data) {
        pixels.release();
        photo.reset();
    }
    const std::vector<cv::Rect> faces = faces_in(working);
    if (faces.empty())
        return 3;
    for (const tavro::face_region& region : cascade_check.split_face_regions(working, faces)) {
        cv::Mat grey;
        cv::cvtColor(region.view, grey, cv::COLOR_RGB2GRAY);
        faces_in(grey);
    }

    cv::Mat sharpened;
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -8.f / 9, 0, -8.f / 9, 41.f / 9, -8.f / 9, 0,
                            -8.f / 9, 0);
    cv::filter2D(working, sharpened, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
    ImageIO::writeImage(remapped(sharpened), output, *format);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 1;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const char* message) {
        std::fprintf(stderr, "conversion_floor: %s\n", message);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "conversion_floor: %s\n", error.what());
    }
    return 1;
}
