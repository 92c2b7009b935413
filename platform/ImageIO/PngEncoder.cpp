/*
 * Writes an 8-bit grey, RGB or RGBA picture to an open stream as a non-interlaced PNG. encodePng
 * checks the format, creates libpng's write and info structs with an error handler that copies the
 * message into the PngWriter and long-jumps, points a row table at each row of the Mat, and calls
 * writePixels, whose setjmp turns any libpng error into a WriteFailed ImageIOError. The PngWriter
 * destroys the structs on every way out.
 */
#include "ImageIO/ImageCodecs.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace ImageIO {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};

    PngWriter() = default;
    // A missing info struct is passed as a null pointer, for when only the write struct was made.
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

[[noreturn]] void onError(png_structp png, png_const_charp text)
{
    auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
    std::strncpy(writer->message, text ? text : "unknown error", sizeof writer->message - 1);
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end the write.
void onWarning(png_structp, png_const_charp) {}

int colourType(int channels)
{
    switch (channels) {
    case 1:
        return PNG_COLOR_TYPE_GRAY;
    case 3:
        return PNG_COLOR_TYPE_RGB;
    default:
        // Only 4 channels reach here, since encodePng admits 1, 3 or 4.
        return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

bool writePixels(PngWriter& writer, std::FILE* file, const cv::Mat& pixels, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(writer.png)))
        return false;
    png_init_io(writer.png, file);
    // On photos, zlib level 3 writes files under a tenth larger than the
    // default level 6 in under half the time.
    png_set_compression_level(writer.png, 3);
    png_set_IHDR(writer.png, writer.info, png_uint_32(pixels.cols), png_uint_32(pixels.rows), 8,
                 colourType(pixels.channels()), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, rows);
    png_write_end(writer.png, writer.info);
    return true;
}

} // namespace

void encodePng(std::FILE* file, const cv::Mat& pixels, const std::string& path)
{
    const int channels = pixels.channels();
    if (pixels.depth() != CV_8U || (channels != 1 && channels != 3 && channels != 4) || pixels.empty())
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "PNG takes 8-bit grey, RGB or RGBA pixels");
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onError, onWarning);
    if (writer.png)
        writer.info = png_create_info_struct(writer.png);
    // One check covers both failures, since info stays null whenever png is null.
    if (!writer.info)
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "cannot set up the PNG writer");
    std::vector<png_bytep> rows(size_t(pixels.rows));
    for (int y = 0; y < pixels.rows; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pixels.ptr<uint8_t>(y));
    if (!writePixels(writer, file, pixels, rows.data()))
        throw ImageIOError(ImageIOFailure::WriteFailed, path,
                           std::string("PNG encoding failed: ") + writer.message + streamError(file));
}

} // namespace ImageIO
