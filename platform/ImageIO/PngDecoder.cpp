#include "ImageIO/BlockAverage.h"
#include "ImageIO/ImageCodecs.h"
#include "ImageIO/MemoryShortage.h"

#include <png.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ImageIO {

namespace {

// Ancillary chunks (text, profiles) are bounded too: a crafted file could
// otherwise declare huge ones.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 500;
// Everything libpng itself holds at once: chunk buffers, row buffers (a row
// is at most 32,768 pixels of 8 bytes) and the inflate state. libpng 1.6
// only warns about a text chunk over the chunk limit and then allocates and
// fills whatever length the file claims, so the cap is kept here, where
// every one of its allocations passes.
constexpr size_t kMaxLibpngBytes = 32u << 20;

// Counts the bytes libpng holds and refuses any allocation past the cap;
// libpng reports a refusal as an out-of-memory error or warning.
// A refusal is the file's doing (it claims more than any photo needs); an
// allocation that the system refused is memory running out.
struct AllocationBudget {
    size_t held = 0;
    bool systemRefused = false;
};

void* budgetedMalloc(png_structp png, png_alloc_size_t size)
{
    auto* budget = static_cast<AllocationBudget*>(png_get_mem_ptr(png));
    if (size > kMaxLibpngBytes - budget->held)
        return nullptr;
    // The block's size is kept in front of it for the matching free.
    auto* block = static_cast<size_t*>(std::malloc(sizeof(std::max_align_t) + size));
    if (!block) {
        budget->systemRefused = true;
        return nullptr;
    }
    *block = size;
    budget->held += size;
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void budgetedFree(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    auto* block = reinterpret_cast<size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    static_cast<AllocationBudget*>(png_get_mem_ptr(png))->held -= *block;
    std::free(block);
}

// libpng's default error handler prints and long-jumps; ours records the
// message instead. Steps that setjmp hold no object with a destructor.
struct PngReader {
    AllocationBudget budget;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {};

    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

[[noreturn]] void onError(png_structp png, png_const_charp text)
{
    auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
    std::strncpy(reader->message, text ? text : "unknown error", sizeof reader->message - 1);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

bool create(PngReader& reader, std::FILE* file)
{
    reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &reader, onError, onWarning, &reader.budget,
                                          budgetedMalloc, budgetedFree);
    if (!reader.png)
        return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info)
        return false;
    png_init_io(reader.png, file);
    return true;
}

// Reads the header and sets the transforms to 8-bit grey, RGB or RGBA.
bool readHeader(PngReader& reader)
{
    png_structp png = reader.png;
    png_infop info = reader.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Dimensions are judged by checkDimensions; libpng's own default cap of a
    // million per side stays as a second guard.
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_read_info(png, info);
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    if (depth == 16)
        png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    return true;
}

bool updateInfo(PngReader& reader)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_update_info(reader.png, reader.info);
    return true;
}

bool readPixels(PngReader& reader, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(reader.png)))
        return false;
    png_read_image(reader.png, rows);
    png_read_end(reader.png, nullptr);
    return true;
}

// A thumbnail's read: row by row, each row (flattened over white when asked)
// added to the block averages, so that only one row of the picture is held.
// An interlaced picture's passes are read as libpng hands them over (each a
// small picture of its own, every 8th pixel of every 8th row first), each
// pixel added where it lies in the whole picture.
struct ReducedRead {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool flatten = false;
    std::vector<png_byte> row;
};

bool readReduced(PngReader& reader, ReducedRead& read, BlockAverage& average)
{
    png_structp png = reader.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    const int passes = read.interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 columns = read.interlaced ? PNG_PASS_COLS(read.width, pass) : read.width;
        const png_uint_32 rows = read.interlaced ? PNG_PASS_ROWS(read.height, pass) : read.height;
        // libpng skips the passes that hold no pixel of a small picture.
        if (columns == 0 || rows == 0)
            continue;
        if (read.interlaced && png_get_current_pass_number(png) != pass)
            png_error(png, "interlace pass out of step");
        const png_uint_32 x0 = read.interlaced ? PNG_PASS_START_COL(pass) : 0;
        const png_uint_32 step = read.interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, read.row.data(), nullptr);
            if (read.flatten)
                flattenOverWhite(read.row.data(), read.row.data(), columns);
            average.add(read.interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r, x0, step, read.row.data(),
                        columns);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// The failed step's error: memory that ran out inside libpng (it reports a
// failed allocation as an error of its own), or the file's damage.
[[noreturn]] void fail(const PngReader& reader, const std::string& path, const char* what)
{
    if (reader.budget.systemRefused)
        throw CodecMemoryShortage("libpng", reader.message);
    throw ImageIOError(ImageIOFailure::Corrupt, path, std::string(what) + ": " + reader.message);
}

} // namespace

DecodedBitmap decodePng(std::FILE* file, const std::string& path, const DecodeOptions& options)
{
    PngReader reader;
    if (!create(reader, file)) {
        if (reader.budget.systemRefused)
            throw CodecMemoryShortage("libpng", "cannot set up the PNG reader");
        throw ImageIOError(ImageIOFailure::Unreadable, path, "cannot set up the PNG reader");
    }
    if (!readHeader(reader))
        fail(reader, path, "damaged PNG header");
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    checkDimensions(path, width, height, options);

    // Grey with alpha is widened to RGBA: there is no grey-and-alpha bitmap.
    const png_byte type = png_get_color_type(reader.png, reader.info);
    const bool grey = type == PNG_COLOR_TYPE_GRAY && !png_get_valid(reader.png, reader.info, PNG_INFO_tRNS);
    if (!grey)
        png_set_gray_to_rgb(reader.png);
    const uint32_t factor = BlockAverage::factorFor(width, height, options.minimumSide);
    const bool interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
    // A full decode has libpng put each pass's pixels in place in the
    // whole picture; a reduced one places them itself.
    if (factor == 1)
        png_set_interlace_handling(reader.png);
    if (!updateInfo(reader))
        fail(reader, path, "damaged PNG header");
    const int channels = png_get_channels(reader.png, reader.info);
    if (png_get_bit_depth(reader.png, reader.info) != 8 || (channels != 1 && channels != 3 && channels != 4)
        || png_get_rowbytes(reader.png, reader.info) != size_t(width) * size_t(channels))
        throw ImageIOError(ImageIOFailure::Unsupported, path, "PNG pixel format not supported");

    DecodedBitmap bitmap;
    if (factor > 1) {
        ReducedRead read;
        read.width = width;
        read.height = height;
        read.interlaced = interlaced;
        read.flatten = options.flattenAlpha && channels == 4;
        read.row.resize(size_t(width) * size_t(channels));
        bitmap.allocate(width / factor, height / factor, read.flatten ? 3 : channels);
        BlockAverage average(factor, interlaced ? BlockAverage::Rows::AnyOrder : BlockAverage::Rows::InOrder,
                             bitmap);
        if (!readReduced(reader, read, average))
            fail(reader, path, "damaged PNG data");
        average.finish();
        return bitmap;
    }
    bitmap.allocate(width, height, channels);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = bitmap.pixels.data() + size_t(y) * bitmap.rowBytes();
    if (!readPixels(reader, rows.data()))
        fail(reader, path, "damaged PNG data");
    return bitmap;
}

} // namespace ImageIO
