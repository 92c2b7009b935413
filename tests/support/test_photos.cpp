#include "test_photos.h"

#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <stdexcept>

namespace tavro_test {

cv::Mat load_photo_rgbx(const std::string& path)
{
    dlib::array2d<dlib::rgb_pixel> loaded;
    try {
        dlib::load_image(loaded, path);
    } catch (const std::exception&) {
        return cv::Mat();
    }
    const cv::Mat rgb(static_cast<int>(loaded.nr()), static_cast<int>(loaded.nc()), CV_8UC3,
                      dlib::image_data(loaded), static_cast<size_t>(dlib::width_step(loaded)));
    cv::Mat rgbx;
    cv::cvtColor(rgb, rgbx, cv::COLOR_RGB2RGBA);
    return rgbx;
}

std::string sample_photo_path() { return std::string(TAVRO_SOURCE_DIR) + "/samples/astronaut.png"; }

cv::Mat sample_photo_rgbx()
{
    const cv::Mat photo = load_photo_rgbx(sample_photo_path());
    if (photo.empty())
        throw std::runtime_error("cannot read the sample photo " + sample_photo_path());
    return photo;
}

cv::Mat sample_face_rgbx() { return sample_photo_rgbx()(cv::Rect(0, 0, 512, 300)).clone(); }

cv::Mat tiled_side_by_side(const cv::Mat& photo, int count)
{
    cv::Mat row(photo.rows, photo.cols * count, photo.type());
    for (int i = 0; i < count; ++i)
        photo.copyTo(row(cv::Rect(i * photo.cols, 0, photo.cols, photo.rows)));
    return row;
}

} // namespace tavro_test
