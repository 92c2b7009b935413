#pragma once

#include "ImageIO/ImageIOError.h"
#include "UIKit/UIImage.h"

#include <opencv2/core.hpp>

#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Photo files for callers without the platform's photo library: JPEG and PNG
// read into a UIImage and written back. Every failure throws ImageIOError,
// except memory running out: a decode then throws std::bad_alloc (a
// CodecMemoryShortage, MemoryShortage.h, when it was libjpeg or libpng that
// could not allocate), which says nothing against the file.
namespace ImageIO {

enum class ImageFormat { PNG, JPEG };

// The format named by a path's extension (.png, .jpg, .jpeg; any case).
std::optional<ImageFormat> formatForPath(const std::string& path);

// The longest side a picture's bitmap can have (CGImageCreate refuses
// longer ones); longer pictures are refused from the file's header.
constexpr uint32_t kMaxPictureSide = 32768;

struct DecodeOptions {
    // Files whose header promises more pixels are refused before any pixel
    // memory is taken: a small file can claim a gigapixel picture.
    uint64_t maxPixels = 100'000'000;
    // Composite pictures with alpha over white and return them without
    // alpha. The colour under a transparent pixel is often arbitrary; a
    // consumer that ignores alpha would otherwise show it.
    bool flattenAlpha = false;
    // When non-zero, a thumbnail's decode: its time and memory follow this
    // side, not the photo's size. A JPEG is decoded at the smallest of
    // libjpeg's reduced scales (1/8, 2/8, ... 8/8 of each side) at which its
    // shorter side is still this many pixels or more: the decoder then
    // produces fewer samples and needs far less time than a full decode.
    // Where even 1/8 (for a PNG, the picture itself) leaves the shorter side
    // at twice this or more, whole blocks of pixels are averaged as the rows
    // arrive, so that the shorter side ends between this and twice this
    // (the rows and columns past the last whole block left out; an RGBA
    // pixel's colour counted by its alpha, or the pixels flattened first when
    // flattenAlpha is set). Only the result, one row of the picture and the
    // blocks' sums are held: one row of sums, or, for an interlaced PNG,
    // whose passes each spread over the whole picture, the sums of the whole
    // result. A progressive JPEG's decoder keeps the whole photo's
    // coefficients all the same. A picture whose shorter side is below this
    // (a PNG's: below twice this) is decoded in full. The limits above still
    // apply to the stored size, errors are those of a full decode (every row
    // is read), and the orientation is read as in a full decode.
    uint32_t minimumSide = 0;
};

// Reads a JPEG or PNG file (chosen by its signature, not its name).
// The picture has scale 1 and a bitmap of 8 bits per component, rows top to
// bottom, in one of three layouts:
//   grey:  device grey, 8 bits per pixel, no alpha;
//   RGB:   device RGB, 24 bits per pixel, no alpha;
//   RGBA:  device RGB, 32 bits per pixel, straight (not premultiplied)
//          alpha last (kCGImageAlphaLast), unless flattenAlpha is set.
// 16-bit samples are scaled to 8 bits; palettes and grey below 8 bits are
// expanded; a grey picture with alpha becomes RGBA. A JPEG's orientation is
// its EXIF orientation tag (1 to 8; Up when absent or out of range); the
// bitmap is kept as stored (reduced as above when minimumSide asks for it).
UIImagePtr readImage(const std::string& path, const DecodeOptions& options = {});

struct EncodeOptions {
    int jpegQuality = 92; // 1..100
    // When given and true once the file is complete, the file is not put in
    // place and the write fails with ImageIOFailure::Interrupted.
    std::function<bool()> cancelled;
};

// Writes the picture upright (its orientation applied to the pixels).
// PNG keeps alpha; JPEG drops it. The file is written beside the target
// under a temporary name and renamed into place, so the target is either
// the old file or the complete new one.
void writeImage(const UIImagePtr& image, const std::string& path, ImageFormat format,
                const EncodeOptions& options = {});

// Writes the picture as above, but under a name no file has: the first of
// nameFor(1), nameFor(2), ... nameFor(attempts) that is free when the
// complete file is put in place. No file is ever replaced, not even one
// another process makes meanwhile.
// Requires: every name in one folder; attempts >= 1.
// Gives: the name taken. Throws ImageIOError (WriteFailed, naming
// nameFor(1)) when the file cannot be written or every name is taken.
std::string writeNewImage(const UIImagePtr& image, const std::function<std::string(int)>& nameFor,
                          int attempts, ImageFormat format, const EncodeOptions& options = {});

// The picture upright (its orientation applied to the pixels) as the bytes of
// a PNG file, alpha kept. Throws ImageIOError (WriteFailed) for a nil picture
// or a bitmap of no layout a PNG can hold.
std::vector<uint8_t> encodePNG(const UIImagePtr& image);

// Writes an 8-bit matrix of the engine's layouts: 1 channel grey, 3 channels
// R, G, B, or 4 channels R, G, B, X (the fourth byte carries no colour and is
// not written). Same guarantees as above.
void writeImage(const cv::Mat& pixels, const std::string& path, ImageFormat format,
                const EncodeOptions& options = {});

// The stored pixels as a picture of that orientation shows them: turned and
// mirrored upright, always in a matrix of their own.
cv::Mat orientedPixels(const cv::Mat& stored, UIImageOrientation orientation);

// The picture's pixels as shown: its orientation applied. 1, 3 or 4 channels
// (R, G, B, A when the bitmap has alpha; a skipped fourth byte is dropped).
cv::Mat uprightPixels(const UIImage& image);

} // namespace ImageIO
