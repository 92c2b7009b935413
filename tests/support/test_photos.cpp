/*
 * Builds the tests' pictures: loads photo files through dlib into four-channel RGBA matrices,
 * empty when a file cannot be loaded, serves the sample photo and a crop of it, tiles a picture
 * side by side, and writes a two-scan progressive greyscale JPEG straight from coefficients with
 * libjpeg.
 */
#include "test_photos.h"

#include <dlib/image_io.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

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
    // A view of dlib's pixels with its row stride, not a copy; cvtColor writes a new buffer, so
    // the returned matrix outlives loaded.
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

// The clone owns its pixels rather than viewing a temporary; the crop needs a sample at least 512
// wide and 300 high.
cv::Mat sample_face_rgbx() { return sample_photo_rgbx()(cv::Rect(0, 0, 512, 300)).clone(); }

cv::Mat tiled_side_by_side(const cv::Mat& photo, int count)
{
    // With a 100-pixel-wide photo and count 3, the row is 300 wide and the copies land at x = 0,
    // 100 and 200.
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
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    // The first scan holds only the DC coefficient (0 to 0), the second the AC ones (1 to 63);
    // both are set after jpeg_set_defaults, which would otherwise reset scan_info and num_scans.
    static jpeg_scan_info scans[2] = {};
    for (int k = 0; k < 2; ++k) {
        scans[k].comps_in_scan = 1;
        scans[k].Ss = k == 0 ? 0 : 1;
        scans[k].Se = k == 0 ? 0 : 63;
    }
    cinfo.scan_info = scans;
    cinfo.num_scans = 2;
    // Coefficients of zero, written as they are: every block mid-grey.
    jvirt_barray_ptr coefficients = cinfo.mem->request_virt_barray(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE, JDIMENSION((width + 7) / 8),
        JDIMENSION((height + 7) / 8), 1);
    // The zeroed blocks are written as coefficients, with no pixel encoding; a width of 100 gives
    // 13 blocks across.
    jpeg_write_coefficients(&cinfo, &coefficients);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Data that stdio still buffers can fail only when the file is closed.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path);
}

} // namespace tavro_test
