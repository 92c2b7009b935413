/*
 * Implements the public read and write paths. Reading opens only regular files and picks the codec
 * from the first bytes, not the name. It decodes into a DecodedBitmap, optionally flattens alpha
 * and hands the pixels to a picture. Writing first turns a picture's bitmap into an upright matrix
 * of R, G, B(, A) order, then encodes it into an NSAtomicFile. That file is placed either by a
 * plain commit or by a commit under the first free name, and a placement that reports a cancel
 * becomes Interrupted. encodePNG runs the same encoder into a memory stream instead.
 */
#include "ImageIO/ImageIO.h"

#include "Foundation/FileWriting.h"
#include "ImageIO/ImageCodecs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace ImageIO {

namespace {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// A stream into a growing buffer; buffer and size are up to date after each
// flush. The buffer is the stream's until it is closed, then freed here.
struct MemoryStream {
    char* buffer = nullptr;
    size_t size = 0;
    // open_memstream keeps the addresses of buffer and size, so the object must stay where it is,
    // which is why copying is deleted.
    std::FILE* file = ::open_memstream(&buffer, &size);

    MemoryStream() = default;
    ~MemoryStream()
    {
        // Closing first makes the stream write its final buffer pointer, which is then freed here.
        if (file)
            std::fclose(file);
        std::free(buffer);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};

std::string lowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot only counts in the last path component: "a.b/c" has no extension, and "x/Photo.JPG"
    // gives "jpg".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Only regular files: a FIFO or device could block the read forever.
FileHandle openForReading(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file is accepted.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw ImageIOError(ImageIOFailure::Unreadable, path, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw ImageIOError(ImageIOFailure::Unreadable, path, "not a regular file");
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw ImageIOError(ImageIOFailure::Unreadable, path, std::strerror(errno));
    return file;
}

std::optional<ImageFormat> sniff(std::FILE* file, const std::string& path)
{
    // Sized for the PNG signature, the longer of the two.
    unsigned char head[sizeof kPngSignature] = {};
    const size_t got = std::fread(head, 1, sizeof head, file);
    if (std::ferror(file))
        throw ImageIOError(ImageIOFailure::Unreadable, path, "read error");
    // Rewound so the decoder starts at the first byte. A file of one or two bytes is not empty but
    // matches nothing, and readImage then refuses it.
    std::rewind(file);
    if (got == 0)
        throw ImageIOError(ImageIOFailure::NotAnImage, path, "file is empty");
    if (got >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0)
        return ImageFormat::PNG;
    if (got >= sizeof kJpegSignature && std::memcmp(head, kJpegSignature, sizeof kJpegSignature) == 0)
        return ImageFormat::JPEG;
    return std::nullopt;
}

// Reorders a 4-byte-pixel bitmap to R, G, B, A (alpha kept) or R, G, B.
cv::Mat normalisedChannels(const cv::Mat& stored, uint32_t alphaInfo)
{
    const bool first = alphaInfo == kCGImageAlphaFirst || alphaInfo == kCGImageAlphaPremultipliedFirst
        || alphaInfo == kCGImageAlphaNoneSkipFirst;
    const bool keepAlpha = alphaInfo != kCGImageAlphaNoneSkipFirst && alphaInfo != kCGImageAlphaNoneSkipLast
        && alphaInfo != kCGImageAlphaNone;
    const int offset = first ? 1 : 0;
    cv::Mat out(stored.size(), keepAlpha ? CV_8UC4 : CV_8UC3);
    // Pairs of source and destination channel. For alpha first (A, R, G, B) offset is 1: R comes
    // from 1, G from 2, B from 3 and A from 0. With no alpha, only the first three pairs are used,
    // so a skipped byte is dropped.
    const int toRgba[] = {offset, 0, offset + 1, 1, offset + 2, 2, first ? 0 : 3, 3};
    cv::mixChannels(&stored, 1, &out, 1, toRgba, keepAlpha ? 4 : 3);
    return out;
}

cv::Mat overWhite(const cv::Mat& rgba)
{
    cv::Mat rgb(rgba.size(), CV_8UC3);
    for (int y = 0; y < rgba.rows; ++y) {
        const uint8_t* in = rgba.ptr<uint8_t>(y);
        uint8_t* out = rgb.ptr<uint8_t>(y);
        for (int x = 0; x < rgba.cols; ++x, in += 4, out += 3)
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t((in[c] * unsigned(in[3]) + 255u * (255u - in[3]) + 127u) / 255u);
    }
    return rgb;
}

// Encodes into a temporary file beside `path`; `place` puts the complete
// file in place and answers false when the write was cancelled.
void writePixels(const cv::Mat& pixels, const std::string& path, ImageFormat format,
                 const EncodeOptions& options, const std::function<bool(NSAtomicFile&)>& place)
{
    // uprightPixels answers an empty matrix for a bitmap it cannot read, so that case ends here.
    if (pixels.empty())
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "no pixels to write");
    bool committed = false;
    try {
        NSAtomicFile out(path);
        if (format == ImageFormat::PNG)
            encodePng(out.stream(), pixels, path);
        else
            encodeJpeg(out.stream(), pixels.channels() == 4 ? overWhite(pixels) : pixels, options.jpegQuality,
                       path);
        // A std::system_error from the file is reported as WriteFailed naming the target; an
        // ImageIOError from an encoder passes through unchanged.
        committed = place(out);
    } catch (const std::system_error& error) {
        throw ImageIOError(ImageIOFailure::WriteFailed, path, error.what());
    }
    // Thrown after the try, once the NSAtomicFile has gone out of scope.
    if (!committed)
        throw ImageIOError(ImageIOFailure::Interrupted, path, "interrupted; nothing written");
}

void writePixels(const cv::Mat& pixels, const std::string& path, ImageFormat format,
                 const EncodeOptions& options)
{
    writePixels(pixels, path, format, options,
                [&options](NSAtomicFile& out) { return out.commit(options.cancelled); });
}

} // namespace

std::string streamError(std::FILE* file)
{
    // errno is saved before anything else runs, so the reason reported is the one the failure
    // left.
    const int error = errno;
    return std::ferror(file) ? std::string(": ") + std::strerror(error) : std::string();
}

std::optional<ImageFormat> formatForPath(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    if (extension == "png")
        return ImageFormat::PNG;
    if (extension == "jpg" || extension == "jpeg")
        return ImageFormat::JPEG;
    return std::nullopt;
}

UIImagePtr readImage(const std::string& path, const DecodeOptions& options)
{
    FileHandle file = openForReading(path);
    const std::optional<ImageFormat> format = sniff(file.get(), path);
    if (!format)
        throw ImageIOError(ImageIOFailure::NotAnImage, path, "not a JPEG or PNG file");
    DecodedBitmap bitmap = *format == ImageFormat::PNG ? decodePng(file.get(), path, options)
                                                       : decodeJpeg(file.get(), path, options);
    // The file is closed as soon as decoding ends, before flattening and building the picture.
    file.reset();
    if (options.flattenAlpha)
        flattenOverWhite(bitmap);
    UIImagePtr image = makeImage(std::move(bitmap));
    // A null picture from makeImage is reported as Unsupported.
    if (!image)
        throw ImageIOError(ImageIOFailure::Unsupported, path, "no bitmap can hold these pixels");
    return image;
}

cv::Mat orientedPixels(const cv::Mat& stored, UIImageOrientation orientation)
{
    cv::Mat shown;
    switch (orientation) {
    case UIImageOrientation::Up:
        // Cloned so that even Up returns a matrix of its own. The Left, Right and both mirrored
        // turns swap the sides, so 3 x 2 stored becomes 2 x 3.
        shown = stored.clone();
        break;
    case UIImageOrientation::Down:
        cv::rotate(stored, shown, cv::ROTATE_180);
        break;
    case UIImageOrientation::Left:
        cv::rotate(stored, shown, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    case UIImageOrientation::Right:
        cv::rotate(stored, shown, cv::ROTATE_90_CLOCKWISE);
        break;
    case UIImageOrientation::UpMirrored:
        cv::flip(stored, shown, 1);
        break;
    case UIImageOrientation::DownMirrored:
        cv::flip(stored, shown, 0);
        break;
    case UIImageOrientation::LeftMirrored:
        cv::transpose(stored, shown);
        break;
    // Transposing and then flipping both axes gives the anti-transpose.
    case UIImageOrientation::RightMirrored:
        cv::transpose(stored, shown);
        cv::flip(shown, shown, -1);
        break;
    }
    return shown;
}

cv::Mat uprightPixels(const UIImage& image)
{
    const CGImageRef& bitmap = image.CGImage();
    // An empty matrix stands for every bitmap this cannot read: nil, not 8 bits a component, other
    // than 1, 3 or 4 channels, or data shorter than bytesPerRow times height.
    if (!bitmap || !bitmap->provider || !bitmap->provider->data)
        return {};
    const int channels = int(bitmap->bitsPerPixel / 8);
    if (bitmap->bitsPerComponent != 8 || (channels != 1 && channels != 3 && channels != 4)
        || bitmap->provider->data->length() < bitmap->bytesPerRow * bitmap->height)
        return {};
    // The bitmap is immutable; the view is only read.
    const cv::Mat stored(int(bitmap->height), int(bitmap->width), CV_8UC(channels),
                         const_cast<uint8_t*>(bitmap->provider->data->bytes()), bitmap->bytesPerRow);
    // One and three channels go through as a view of the bitmap. orientedPixels always copies, so
    // the result never points into the picture.
    const cv::Mat pixels = channels == 4
        ? normalisedChannels(stored, bitmap->bitmapInfo & kCGBitmapAlphaInfoMask)
        : stored;
    return orientedPixels(pixels, image.imageOrientation());
}

void writeImage(const UIImagePtr& image, const std::string& path, ImageFormat format,
                const EncodeOptions& options)
{
    if (!image)
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "no picture to write");
    writePixels(uprightPixels(*image), path, format, options);
}

std::string writeNewImage(const UIImagePtr& image, const std::function<std::string(int)>& nameFor,
                          int attempts, ImageFormat format, const EncodeOptions& options)
{
    // Taken before the nil check so that every error names nameFor(1).
    const std::string first = nameFor(1);
    if (!image)
        throw ImageIOError(ImageIOFailure::WriteFailed, first, "no picture to write");
    std::string taken;
    writePixels(uprightPixels(*image), first, format, options, [&](NSAtomicFile& out) {
        // An empty name is read as a cancel, which writePixels turns into Interrupted.
        taken = out.commitUnderNewName(nameFor, attempts, options.cancelled);
        return !taken.empty();
    });
    return taken;
}

std::vector<uint8_t> encodePNG(const UIImagePtr& image)
{
    const std::string name = "PNG in memory";
    if (!image)
        throw ImageIOError(ImageIOFailure::WriteFailed, name, "no picture to encode");
    const cv::Mat pixels = uprightPixels(*image);
    if (pixels.empty())
        throw ImageIOError(ImageIOFailure::WriteFailed, name, "no pixels to encode");
    MemoryStream out;
    if (!out.file)
        throw ImageIOError(ImageIOFailure::WriteFailed, name, std::strerror(errno));
    encodePng(out.file, pixels, name);
    // The flush brings buffer and size up to date. The bytes are copied out before MemoryStream
    // frees its buffer on return.
    if (std::fflush(out.file) != 0)
        throw ImageIOError(ImageIOFailure::WriteFailed, name, std::strerror(errno));
    return std::vector<uint8_t>(out.buffer, out.buffer + out.size);
}

void writeImage(const cv::Mat& pixels, const std::string& path, ImageFormat format,
                const EncodeOptions& options)
{
    if (pixels.depth() != CV_8U || pixels.channels() == 2 || pixels.channels() > 4)
        throw ImageIOError(ImageIOFailure::WriteFailed, path, "pixels must be 8-bit grey, RGB or RGBX");
    if (pixels.channels() != 4) {
        writePixels(pixels, path, format, options);
        return;
    }
    // The fourth byte here is X, not alpha. Passing it on would make PNG keep it as alpha and JPEG
    // composite over it, so only channels 0 to 2 are copied.
    cv::Mat rgb(pixels.size(), CV_8UC3);
    const int dropX[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&pixels, 1, &rgb, 1, dropX, 3);
    writePixels(rgb, path, format, options);
}

} // namespace ImageIO
