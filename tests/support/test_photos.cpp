#include "test_photos.h"

#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include <exception>
#include <stdexcept>
#include <vector>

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

void write_progressive_jpeg(const std::string& path, int width, int height)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned y = cinfo.next_scanline;
        for (size_t x = 0; x < size_t(width); ++x) {
            row[3 * x] = JSAMPLE(x / 16);
            row[3 * x + 1] = JSAMPLE(y / 16);
            row[3 * x + 2] = 90;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace tavro_test
