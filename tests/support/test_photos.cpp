#include "test_photos.h"

#include "test_bundle.h"

#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <filesystem>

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

std::string fgnet_photo(const std::string& name)
{
    const std::string dir = shared_data_dir();
    if (dir.empty())
        return {};
    const std::filesystem::path path = std::filesystem::path(dir) / "fgnet" / "images" / name;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

} // namespace tavro_test
