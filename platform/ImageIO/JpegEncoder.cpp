/*
 * Writes an 8-bit grey or RGB picture to an open stream as JPEG. encodeJpeg checks the pixel
 * format, clamps the quality and calls writePixels, whose libjpeg calls run under its setjmp: a
 * libjpeg error long-jumps back there through the JpegErrorTrap and becomes a WriteFailed
 * ImageIOError with the trapped message. The JpegWriter destroys the compressor on every way out.
 */
#include "ImageIO/ImageCodecs.h"
#include "ImageIO/JpegErrorTrap.h"

#include <algorithm>

namespace ImageIO {

namespace {

struct JpegWriter {
    jpeg_compress_struct cinfo{};
    JpegErrorTrap trap;

    JpegWriter() { cinfo.err = trap.install(); }
    ~JpegWriter() { jpeg_destroy_compress(&cinfo); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
};

bool writePixels(JpegWriter& writer, std::FILE* file, const cv::Mat& pixels, int quality)
{
    if (setjmp(writer.trap.jump))
        return false;
    jpeg_compress_struct& cinfo = writer.cinfo;
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = JDIMENSION(pixels.cols);
    cinfo.image_height = JDIMENSION(pixels.rows);
    cinfo.input_components = pixels.channels();
    // Only 1 or 3 channels get here, so each 3-channel pixel is taken as R, G, B in that order.
    cinfo.in_color_space = pixels.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const; it only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.ptr<uint8_t>(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

void encodeJpeg(std::FILE* file, const cv::Mat& pixels, int quality, const std::string& path)
{
    if (pixels.depth() != CV_8U || (pixels.channels() != 1 && pixels.channels() != 3))
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "JPEG takes 8-bit grey or RGB pixels");
    JpegWriter writer;
    // Out-of-range quality is clamped, not refused: 0 gives 1, and 150 gives 100.
    if (!writePixels(writer, file, pixels, std::clamp(quality, 1, 100)))
        throw ImageIOError(ImageIOFailure::WriteFailed, path,
                           std::string("JPEG encoding failed: ") + writer.trap.message + streamError(file));
}

} // namespace ImageIO
