#include "ImageIO/BlockAverage.h"
#include "ImageIO/ExifOrientation.h"
#include "ImageIO/ImageCodecs.h"
#include "ImageIO/JpegErrorTrap.h"
#include "ImageIO/MemoryShortage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ImageIO {

namespace {

// A progressive JPEG may hold any number of scans, each a pass over the whole
// picture: a small file could keep the decoder busy for hours.
constexpr int kMaxProgressiveScans = 300;
// libjpeg's own working memory (a progressive picture keeps every
// coefficient); refused beyond this rather than exhausting the machine.
constexpr long kMaxDecoderMemory = 1L << 30;

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegErrorTrap trap;
    jpeg_progress_mgr progress{};

    JpegReader() { cinfo.err = trap.install(); }
    ~JpegReader() { jpeg_destroy_decompress(&cinfo); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

void onProgress(j_common_ptr common)
{
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->is_decompressor && cinfo->input_scan_number > kMaxProgressiveScans)
        reinterpret_cast<JpegErrorTrap*>(common->err)->fail("too many progressive scans");
}

bool readHeader(JpegReader& reader, std::FILE* file)
{
    if (setjmp(reader.trap.jump))
        return false;
    jpeg_create_decompress(&reader.cinfo);
    reader.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    reader.progress.progress_monitor = onProgress;
    reader.cinfo.progress = &reader.progress;
    jpeg_stdio_src(&reader.cinfo, file);
    jpeg_save_markers(&reader.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&reader.cinfo, TRUE);
    return true;
}

// The decoder's output size, and the blocks averaged further where even its
// smallest scale leaves a picture twice the asked side or more.
struct Shrink {
    uint32_t factor = 1;
    JDIMENSION width = 0; // the decoder's output
    JDIMENSION height = 0;
    std::vector<uint8_t> row; // one decoded row, when blocks are averaged
};

bool readPixels(JpegReader& reader, DecodedBitmap& bitmap, Shrink& shrink, BlockAverage& average)
{
    if (setjmp(reader.trap.jump))
        return false;
    jpeg_decompress_struct& cinfo = reader.cinfo;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_height != shrink.height || cinfo.output_width != shrink.width
        || cinfo.output_components != bitmap.channels)
        reader.trap.fail("decoder output does not match the header");
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        JSAMPROW row = shrink.factor == 1 ? bitmap.pixels.data() + size_t(y) * bitmap.rowBytes()
                                          : shrink.row.data();
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1)
            reader.trap.fail("picture data ended early");
        if (shrink.factor > 1)
            average.add(y, 0, 1, row, shrink.width);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

UIImageOrientation exifOrientation(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 0) {
            const UIImageOrientation found = orientationFromExif(marker->data, marker->data_length);
            if (found != UIImageOrientation::Up)
                return found;
        }
    return UIImageOrientation::Up;
}

// libjpeg can scale by n/8 while it decodes (a smaller inverse DCT per
// block), so a thumbnail never needs the full-size samples. Every scale's
// output is worked out by the library itself, since it rounds each side up.
bool chooseScale(JpegReader& reader, uint32_t minimumSide)
{
    if (setjmp(reader.trap.jump))
        return false;
    jpeg_decompress_struct& cinfo = reader.cinfo;
    cinfo.scale_denom = 8;
    for (unsigned int eighths = 1; eighths <= 8; ++eighths) {
        cinfo.scale_num = eighths;
        jpeg_calc_output_dimensions(&cinfo);
        if (std::min(cinfo.output_width, cinfo.output_height) >= minimumSide)
            break;
    }
    return true;
}

// The failed step's error: memory that ran out inside libjpeg, or the
// file's damage.
[[noreturn]] void fail(const JpegReader& reader, const std::string& path, const char* what)
{
    if (reader.trap.memoryRanOut)
        throw CodecMemoryShortage("libjpeg", reader.trap.message);
    throw ImageIOError(ImageIOFailure::Corrupt, path, std::string(what) + ": " + reader.trap.message);
}

int chooseOutput(jpeg_decompress_struct& cinfo, const std::string& path)
{
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        return 1;
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;
        return 3;
    default:
        throw ImageIOError(ImageIOFailure::Unsupported, path,
                           "JPEG colour space not supported (CMYK or unknown)");
    }
}

} // namespace

DecodedBitmap decodeJpeg(std::FILE* file, const std::string& path, const DecodeOptions& options)
{
    JpegReader reader;
    if (!readHeader(reader, file))
        fail(reader, path, "damaged JPEG header");
    jpeg_decompress_struct& cinfo = reader.cinfo;
    checkDimensions(path, cinfo.image_width, cinfo.image_height, options);
    const int components = chooseOutput(cinfo, path);
    Shrink shrink;
    shrink.width = cinfo.image_width;
    shrink.height = cinfo.image_height;
    if (options.minimumSide > 0) {
        if (!chooseScale(reader, options.minimumSide))
            fail(reader, path, "damaged JPEG header");
        shrink.width = cinfo.output_width;
        shrink.height = cinfo.output_height;
        shrink.factor = BlockAverage::factorFor(shrink.width, shrink.height, options.minimumSide);
    }
    const uint32_t f = shrink.factor;
    if (f > 1)
        shrink.row.resize(size_t(shrink.width) * size_t(components));

    DecodedBitmap bitmap;
    bitmap.orientation = exifOrientation(cinfo);
    bitmap.allocate(shrink.width / f, shrink.height / f, components);
    BlockAverage average(f, BlockAverage::Rows::InOrder, bitmap);
    if (!readPixels(reader, bitmap, shrink, average))
        fail(reader, path, "damaged JPEG data");
    return bitmap;
}

} // namespace ImageIO
