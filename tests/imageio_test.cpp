#include "Foundation/FileWriting.h"
#include "ImageIO/ExifOrientation.h"
#include "ImageIO/ImageIO.h"
#include "ImageIO/MemoryShortage.h"
#include "TavroIO.h"
#include "memory_limited_child.h"
#include "sanitizer_address_space.h"
#include "test_photos.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("imageio-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path(name);
    }

    static Bytes read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// A picture whose every pixel differs from its neighbours, so a swapped
// channel or row shows.
cv::Mat pattern(int rows, int cols, int channels)
{
    cv::Mat m(rows, cols, CV_8UC(channels));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int c = 0; c < channels; ++c)
                m.ptr<uint8_t>(y)[x * channels + c] = uint8_t(x * 7 + y * 13 + c * 61);
    return m;
}

// Writes a PNG straight through libpng, for depths and types our own
// writer does not produce. Samples are given as 16-bit values; 8-bit files
// take the low byte. A palette picture's samples are indices into a palette
// of 256 colours whose every third entry is partly transparent.
void writeRawPng(const std::string& file, int width, int height, int depth, int type,
                 const std::vector<uint16_t>& samples, int interlace = PNG_INTERLACE_NONE)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, depth, type, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        std::array<png_color, 256> palette{};
        std::array<png_byte, 256> alpha{};
        for (int i = 0; i < 256; ++i) {
            palette[size_t(i)] = {png_byte(i * 7), png_byte(255 - i), png_byte(i * 13)};
            alpha[size_t(i)] = i % 3 == 0 ? png_byte(i) : 255;
        }
        png_set_PLTE(png, info, palette.data(), 256);
        png_set_tRNS(png, info, alpha.data(), 256, nullptr);
    }
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    const size_t perRow = samples.size() / size_t(height);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            Bytes row;
            for (size_t i = 0; i < perRow; ++i) {
                const uint16_t v = samples[size_t(y) * perRow + i];
                if (depth == 16)
                    row.push_back(uint8_t(v >> 8));
                row.push_back(uint8_t(v & 0xFF));
            }
            png_write_row(png, row.data());
        }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

double maxDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

} // namespace

// ---- decoding -------------------------------------------------------------

// Every PNG layout becomes one of the three bitmaps, 16-bit samples scaled
// to 8 bits (v * 257 -> v, so the expected values are exact).
TEST_F(ImageFiles, PngLayoutsDecodeToEightBitGreyRgbOrRgba)
{
    struct Case {
        const char* name;
        int type;
        int depth;
        int samplesPerPixel;
        int channelsOut;
        uint32_t alphaOut;
    };
    const Case cases[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, 1, 1, kCGImageAlphaNone},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, 1, 1, kCGImageAlphaNone},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3, 3, kCGImageAlphaNone},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3, 3, kCGImageAlphaNone},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 4, 4, kCGImageAlphaLast},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, 4, 4, kCGImageAlphaLast},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, 4, kCGImageAlphaLast},
    };
    const int width = 5, height = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> samples;
        cv::Mat expected(height, width, CV_8UC(c.channelsOut));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* px = expected.ptr<uint8_t>(y) + x * c.channelsOut;
                for (int s = 0; s < c.samplesPerPixel; ++s) {
                    const uint8_t v = uint8_t(x * 40 + y * 11 + s * 70);
                    samples.push_back(c.depth == 16 ? uint16_t(v * 257) : v);
                    if (c.type == PNG_COLOR_TYPE_GRAY_ALPHA && s == 0)
                        px[0] = px[1] = px[2] = v;
                    else if (c.type == PNG_COLOR_TYPE_GRAY_ALPHA)
                        px[3] = v;
                    else
                        px[s] = v;
                }
            }
        const std::string file = path(std::string(c.name) + ".png");
        writeRawPng(file, width, height, c.depth, c.type, samples);
        const UIImagePtr image = ImageIO::readImage(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(CGImageGetWidth(image->CGImage()), size_t(width));
        EXPECT_EQ(CGImageGetHeight(image->CGImage()), size_t(height));
        EXPECT_EQ(CGImageGetBitsPerPixel(image->CGImage()), size_t(8 * c.channelsOut));
        EXPECT_EQ(CGImageGetBitmapInfo(image->CGImage()) & kCGBitmapAlphaInfoMask, c.alphaOut);
        EXPECT_EQ(CGColorSpaceGetModel(CGImageGetColorSpace(image->CGImage())),
                  c.channelsOut == 1 ? CGColorSpaceModel::Monochrome : CGColorSpaceModel::RGB);
        EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);
        EXPECT_EQ(maxDifference(ImageIO::uprightPixels(*image), expected), 0);
    }
}

TEST_F(ImageFiles, FlattenAlphaCompositesOverWhite)
{
    // Opaque red, half-transparent black, fully transparent green.
    writeRawPng(path("a.png"), 3, 1, 8, PNG_COLOR_TYPE_RGBA, {255, 0, 0, 255, 0, 0, 0, 128, 0, 255, 0, 0});
    ImageIO::DecodeOptions options;
    options.flattenAlpha = true;
    const UIImagePtr image = ImageIO::readImage(path("a.png"), options);
    EXPECT_EQ(CGImageGetBitsPerPixel(image->CGImage()), 24u);
    const cv::Mat px = ImageIO::uprightPixels(*image);
    EXPECT_EQ(px.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));
    EXPECT_EQ(px.at<cv::Vec3b>(0, 1), cv::Vec3b(127, 127, 127));
    EXPECT_EQ(px.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 255));
}

// A thumbnail's decode: the smallest of the decoder's n/8 scales whose
// shorter side reaches the asked side (each side rounded up), averaged down
// further by whole blocks where that is still twice the side or more,
// showing the same picture as a full decode scaled down to that size.
TEST_F(ImageFiles, ReducedJpegDecodeIsTheSmallestScaleCoveringTheSide)
{
    // 650 x 487: sides that n/8 does not divide, so the rounding shows.
    cv::Mat photo(487, 650, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y)
        for (int x = 0; x < photo.cols; ++x)
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 255 / 650), uint8_t(y * 255 / 487),
                                                  uint8_t(128 + 100 * std::sin(x / 40.0 + y / 55.0)));
    cv::Mat grey;
    cv::extractChannel(photo, grey, 1);
    struct Case {
        uint32_t minimumSide;
        int width, height;
        int block; // full-size pixels a side of each result pixel stands for, when blocks are averaged
    };
    const Case cases[] = {
        {5, 6, 5, 96},       // 1/8, then blocks of 12 x 12 averaged (the rest left out)
        {20, 27, 20, 24},    // 1/8, then 3 x 3
        {30, 41, 30, 16},    // 1/8, then 2 x 2
        {31, 82, 61, 0},     // 1/8 alone: its shorter side is under twice the asked one
        {61, 82, 61, 0},     // 1/8: its shorter side is just enough
        {62, 163, 122, 0},   // 2/8
        {157, 244, 183, 0},  // 3/8, the picker's thumbnail side
        {427, 569, 427, 0},  // 7/8
        {428, 650, 487, 0},  // 8/8
        {5000, 650, 487, 0}, // a picture smaller than asked is decoded in full
    };
    for (const cv::Mat& original : {photo, grey}) {
        ImageIO::writeImage(original, path("p.jpg"), ImageIO::ImageFormat::JPEG);
        const cv::Mat full = ImageIO::uprightPixels(*ImageIO::readImage(path("p.jpg")));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(original.channels()) + " channels, side "
                         + std::to_string(c.minimumSide));
            ImageIO::DecodeOptions options;
            options.minimumSide = c.minimumSide;
            const UIImagePtr reduced = ImageIO::readImage(path("p.jpg"), options);
            EXPECT_EQ(reduced->CGImage()->bitsPerPixel, size_t(8 * original.channels()));
            const cv::Mat pixels = ImageIO::uprightPixels(*reduced);
            ASSERT_EQ(pixels.size(), cv::Size(c.width, c.height));
            const cv::Rect shown = c.block == 0 ? cv::Rect(0, 0, full.cols, full.rows)
                                                : cv::Rect(0, 0, std::min(full.cols, c.width * c.block),
                                                           std::min(full.rows, c.height * c.block));
            cv::Mat expected;
            cv::resize(full(shown), expected, pixels.size(), 0, 0, cv::INTER_AREA);
            cv::Mat difference;
            cv::absdiff(pixels, expected, difference);
            const cv::Scalar mean = cv::mean(difference);
            // At 1/8 the decoder takes each colour block's average alone, a
            // few levels off an exact average of the full decode.
            EXPECT_LE(std::max({mean[0], mean[1], mean[2]}), 6.0) << mean;
            EXPECT_LE(maxDifference(pixels, expected), 24);
        }
    }
}

namespace {

// Blocks of factor x factor pixels averaged into one, the rows and columns
// past the last whole block left out; an RGBA pixel's colour counts by its
// alpha.
cv::Mat blockAverage(const cv::Mat& full, int factor)
{
    if (factor == 1)
        return full;
    const int channels = full.channels();
    cv::Mat out(full.rows / factor, full.cols / factor, full.type());
    const double count = double(factor) * factor;
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            std::array<double, 4> sums{};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const uint8_t* px = full.ptr<uint8_t>(y * factor + dy) + (x * factor + dx) * channels;
                    const double weight = channels == 4 ? px[3] : 1;
                    for (int c = 0; c < channels; ++c)
                        sums[size_t(c)] += c == 3 ? px[c] : px[c] * weight;
                }
            uint8_t* px = out.ptr<uint8_t>(y) + x * channels;
            const double alpha = channels == 4 ? sums[3] : count;
            for (int c = 0; c < channels; ++c)
                if (c == 3)
                    px[c] = uint8_t(std::lround(sums[3] / count));
                else
                    px[c] = alpha == 0 ? 0 : uint8_t(std::lround(sums[size_t(c)] / alpha));
        }
    return out;
}

// Samples for every PNG layout that vary from pixel to pixel in every
// channel, alpha included (from fully transparent to opaque), and in the low
// byte of 16-bit samples, so that the 16-bit scaling and any misplaced
// pixel of an interlace pass show.
std::vector<uint16_t> variedSamples(int width, int height, int samplesPerPixel, bool lastIsAlpha)
{
    std::vector<uint16_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samplesPerPixel; ++s) {
                const int high = lastIsAlpha && s == samplesPerPixel - 1
                    ? ((x + 3 * y) % 5) * 63
                    : (x * 37 + y * 91 + s * 53 + (x * y) % 17 * 11) % 256;
                samples.push_back(uint16_t(high * 256 + (x * 13 + y * 29 + s) % 256));
            }
    return samples;
}

} // namespace

// A thumbnail's PNG decode: read row by row and averaged in whole blocks as
// the rows arrive, it shows what a full decode followed by the same block
// averaging shows, for every colour type and depth, interlaced or not, with
// transparency kept or flattened over white as asked.
TEST_F(ImageFiles, ReducedPngDecodeIsTheFullDecodeAveragedInWholeBlocks)
{
    struct Layout {
        const char* name;
        int type;
        int depth;
        int samplesPerPixel;
        bool alpha;
    };
    const Layout layouts[] = {
        {"grey8", PNG_COLOR_TYPE_GRAY, 8, 1, false},
        {"grey16", PNG_COLOR_TYPE_GRAY, 16, 1, false},
        {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2, true},
        {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 2, true},
        {"palette8", PNG_COLOR_TYPE_PALETTE, 8, 1, false},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, 3, false},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3, false},
        {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 4, true},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, 4, true},
    };
    struct Size {
        int width, height;
        uint32_t minimumSide;
        int factor; // 1: decoded in full
    };
    const Size sizes[] = {
        {67, 45, 10, 4}, // rows and columns past the last whole block
        {45, 67, 15, 3}, // tall
        {37, 21, 11, 1}, // the shorter side under twice the asked one
        {203, 9, 1, 9},  // a strip: the interlace passes hold few pixels
    };
    for (const Layout& layout : layouts)
        for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7})
            for (const Size& size : sizes) {
                const std::string file = path(std::string(layout.name) + ".png");
                writeRawPng(file, size.width, size.height, layout.depth, layout.type,
                            variedSamples(size.width, size.height, layout.samplesPerPixel, layout.alpha),
                            interlace);
                for (const bool flatten : {false, true}) {
                    SCOPED_TRACE(std::string(layout.name) + (interlace ? " interlaced " : " ")
                                 + std::to_string(size.width) + " x " + std::to_string(size.height)
                                 + (flatten ? " flattened" : ""));
                    ImageIO::DecodeOptions options;
                    options.flattenAlpha = flatten;
                    const UIImagePtr full = ImageIO::readImage(file, options);
                    options.minimumSide = size.minimumSide;
                    const UIImagePtr reduced = ImageIO::readImage(file, options);
                    ASSERT_TRUE(full && reduced);
                    EXPECT_EQ(reduced->imageOrientation(), full->imageOrientation());
                    EXPECT_EQ(CGImageGetBitsPerPixel(reduced->CGImage()),
                              CGImageGetBitsPerPixel(full->CGImage()));
                    EXPECT_EQ(CGImageGetBitmapInfo(reduced->CGImage()),
                              CGImageGetBitmapInfo(full->CGImage()));
                    const cv::Mat expected = blockAverage(ImageIO::uprightPixels(*full), size.factor);
                    const cv::Mat pixels = ImageIO::uprightPixels(*reduced);
                    ASSERT_EQ(pixels.size(), expected.size());
                    EXPECT_LE(maxDifference(pixels, expected), 1);
                }
            }
}

// ---- encoding ---------------------------------------------------------------

TEST_F(ImageFiles, PngWrittenFromPictureReadsBackIdentically)
{
    for (const int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
        SCOPED_TRACE(type);
        const int channels = type == PNG_COLOR_TYPE_GRAY ? 1 : type == PNG_COLOR_TYPE_RGB ? 3 : 4;
        const cv::Mat original = pattern(7, 9, channels);
        writeRawPng(path("in.png"), 9, 7, 8, type,
                    std::vector<uint16_t>(original.datastart, original.dataend));
        ImageIO::writeImage(ImageIO::readImage(path("in.png")), path("out.png"), ImageIO::ImageFormat::PNG);
        const UIImagePtr back = ImageIO::readImage(path("out.png"));
        EXPECT_EQ(CGImageGetBitsPerPixel(back->CGImage()), size_t(8 * channels));
        EXPECT_EQ(maxDifference(ImageIO::uprightPixels(*back), original), 0);
    }
}

TEST_F(ImageFiles, MatrixWritesDropTheFourthByteAndJpegStaysClose)
{
    // Smooth content: JPEG error stays small, unlike on a checkerboard.
    cv::Mat rgbx(32, 48, CV_8UC4);
    for (int y = 0; y < rgbx.rows; ++y)
        for (int x = 0; x < rgbx.cols; ++x)
            rgbx.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(x * 5), uint8_t(y * 7), 200, 0);
    cv::Mat rgb(rgbx.size(), CV_8UC3);
    const int dropX[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&rgbx, 1, &rgb, 1, dropX, 3);

    ImageIO::writeImage(rgbx, path("m.png"), ImageIO::ImageFormat::PNG);
    const UIImagePtr png = ImageIO::readImage(path("m.png"));
    EXPECT_EQ(CGImageGetBitsPerPixel(png->CGImage()), 24u);
    EXPECT_EQ(maxDifference(ImageIO::uprightPixels(*png), rgb), 0);

    ImageIO::writeImage(rgbx, path("m.jpg"), ImageIO::ImageFormat::JPEG);
    const UIImagePtr jpeg = ImageIO::readImage(path("m.jpg"));
    EXPECT_EQ(CGImageGetBitsPerPixel(jpeg->CGImage()), 24u);
    EXPECT_LE(maxDifference(ImageIO::uprightPixels(*jpeg), rgb), 12);

    const cv::Mat grey = pattern(16, 16, 1) / 4 + 60;
    ImageIO::writeImage(grey, path("g.jpg"), ImageIO::ImageFormat::JPEG);
    const UIImagePtr greyJpeg = ImageIO::readImage(path("g.jpg"));
    EXPECT_EQ(CGImageGetBitsPerPixel(greyJpeg->CGImage()), 8u);
    EXPECT_EQ(ImageIO::uprightPixels(*greyJpeg).size(), grey.size());
}

TEST_F(ImageFiles, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    write("keep.png", {'o', 'l', 'd'});
    const cv::Mat twoChannels(4, 4, CV_8UC2, cv::Scalar::all(1));
    EXPECT_THROW(ImageIO::writeImage(twoChannels, path("keep.png"), ImageIO::ImageFormat::PNG), ImageIOError);
    const cv::Mat wide(4, 4, CV_16UC3, cv::Scalar::all(1));
    EXPECT_THROW(ImageIO::writeImage(wide, path("keep.png"), ImageIO::ImageFormat::JPEG), ImageIOError);
    EXPECT_EQ(read(path("keep.png")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});

    try {
        ImageIO::writeImage(pattern(4, 4, 3), path("missing/out.png"), ImageIO::ImageFormat::PNG);
        FAIL() << "wrote into a missing folder";
    } catch (const ImageIOError& error) {
        EXPECT_EQ(error.failure(), ImageIOFailure::WriteFailed);
        EXPECT_NE(std::string(error.what()).find("missing/out.png"), std::string::npos);
    }
}

TEST_F(ImageFiles, ASetCancelFlagLeavesTheOldFileAndNoTemporary)
{
    write("keep.png", {'o', 'l', 'd'});
    const std::atomic<bool> cancel{true};
    ImageIO::EncodeOptions options;
    options.cancelled = [&cancel] { return cancel.load(); };
    try {
        ImageIO::writeImage(pattern(4, 4, 3), path("keep.png"), ImageIO::ImageFormat::PNG, options);
        FAIL() << "wrote despite the flag";
    } catch (const ImageIOError& error) {
        EXPECT_EQ(error.failure(), ImageIOFailure::Interrupted) << error.what();
    }
    EXPECT_EQ(read(path("keep.png")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(), std::vector<std::string>{"keep.png"});
}

// File names up to the 255-byte limit of Linux are written; the temporary
// name beside them is shortened to fit, never cut inside a character.
TEST_F(ImageFiles, NamesUpToTheLimitAreWritten)
{
    std::string accented;
    for (int i = 0; i < 125; ++i)
        accented += "\xC3\xA9"; // é, two bytes
    for (const std::string& name :
         {std::string(240, 'n') + ".png", std::string(251, 'n') + ".png", accented + ".png"}) {
        SCOPED_TRACE(name.size());
        ImageIO::writeImage(pattern(4, 4, 3), path(name), ImageIO::ImageFormat::PNG);
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        const std::string temporary = fs::path(NSAtomicFile::temporaryNameFor(path(name))).filename();
        EXPECT_LE(temporary.size(), 255u);
        EXPECT_EQ(temporary.compare(temporary.size() - 11, 11, ".tmp-XXXXXX"), 0) << temporary;
        EXPECT_NE(static_cast<unsigned char>(temporary[temporary.size() - 12]), 0xC3u)
            << "cut inside a character";
        fs::remove(path(name));
    }
}

TEST(ImageFormat, ComesFromTheExtension)
{
    EXPECT_EQ(ImageIO::formatForPath("a/b.PNG"), ImageIO::ImageFormat::PNG);
    EXPECT_EQ(ImageIO::formatForPath("b.jpg"), ImageIO::ImageFormat::JPEG);
    EXPECT_EQ(ImageIO::formatForPath("b.JPEG"), ImageIO::ImageFormat::JPEG);
    EXPECT_EQ(ImageIO::formatForPath("b.gif"), std::nullopt);
    EXPECT_EQ(ImageIO::formatForPath("dir.png/b"), std::nullopt);
    EXPECT_EQ(ImageIO::formatForPath("png"), std::nullopt);
}

// ---- EXIF orientation ---------------------------------------------------------

namespace {

// An APP1 segment holding one IFD with the orientation tag.
Bytes exifSegment(int orientation, bool bigEndian)
{
    auto u16 = [bigEndian](Bytes& b, unsigned v) {
        if (bigEndian) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    };
    auto u32 = [&u16, bigEndian](Bytes& b, unsigned v) {
        if (bigEndian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.push_back(bigEndian ? 'M' : 'I');
    payload.push_back(bigEndian ? 'M' : 'I');
    u16(payload, 42);
    u32(payload, 8);      // IFD0 offset
    u16(payload, 1);      // one entry
    u16(payload, 0x0112); // Orientation
    u16(payload, 3);      // SHORT
    u32(payload, 1);      // one value
    u16(payload, unsigned(orientation));
    u16(payload, 0);
    u32(payload, 0); // no next IFD
    const size_t length = payload.size() + 2;
    Bytes segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    for (const uint8_t byte : payload)
        segment.push_back(byte);
    return segment;
}

Bytes withSegmentAfterSoi(const Bytes& jpeg, const Bytes& segment)
{
    Bytes out;
    out.reserve(jpeg.size() + segment.size());
    out.push_back(jpeg[0]);
    out.push_back(jpeg[1]);
    std::copy(segment.begin(), segment.end(), std::back_inserter(out));
    std::copy(jpeg.begin() + 2, jpeg.end(), std::back_inserter(out));
    return out;
}

// Four flat quadrants, wider than high, so every turn and mirror shows.
const cv::Vec3b kQuadrant[2][2] = {{{220, 30, 30}, {30, 200, 30}}, {{30, 30, 220}, {240, 240, 240}}};

cv::Mat quadrants(int width, int height)
{
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec3b>(y, x) = kQuadrant[y * 2 / height][x * 2 / width];
    return m;
}

enum Side { Top, Bottom, Left, Right };

// The stored bitmap of an upright picture, by the EXIF definition: which
// visual side the stored row 0 and the stored column 0 show.
cv::Mat storedFor(const cv::Mat& upright, Side row0, Side column0)
{
    const int W = upright.cols, H = upright.rows;
    const bool rowsAreRows = row0 == Top || row0 == Bottom;
    cv::Mat stored(rowsAreRows ? H : W, rowsAreRows ? W : H, CV_8UC3);
    for (int r = 0; r < stored.rows; ++r)
        for (int c = 0; c < stored.cols; ++c) {
            int X, Y;
            if (rowsAreRows) {
                Y = row0 == Top ? r : H - 1 - r;
                X = column0 == Left ? c : W - 1 - c;
            } else {
                X = row0 == Left ? r : W - 1 - r;
                Y = column0 == Top ? c : H - 1 - c;
            }
            stored.at<cv::Vec3b>(r, c) = upright.at<cv::Vec3b>(Y, X);
        }
    return stored;
}

// The colour at the centre of each quadrant, which JPEG keeps within a few levels.
void expectQuadrants(const cv::Mat& shown)
{
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            const cv::Vec3b got = shown.at<cv::Vec3b>(shown.rows * (2 * qy + 1) / 4,
                                                      shown.cols * (2 * qx + 1) / 4);
            EXPECT_LE(cv::norm(cv::Vec3d(got) - cv::Vec3d(kQuadrant[qy][qx]), cv::NORM_INF), 8)
                << "quadrant " << qy << "," << qx;
        }
}

struct OrientationCase {
    int tag;
    UIImageOrientation orientation;
    Side row0;
    Side column0;
};
const OrientationCase kOrientations[] = {
    {1, UIImageOrientation::Up, Top, Left},
    {2, UIImageOrientation::UpMirrored, Top, Right},
    {3, UIImageOrientation::Down, Bottom, Right},
    {4, UIImageOrientation::DownMirrored, Bottom, Left},
    {5, UIImageOrientation::LeftMirrored, Left, Top},
    {6, UIImageOrientation::Right, Right, Top},
    {7, UIImageOrientation::RightMirrored, Right, Bottom},
    {8, UIImageOrientation::Left, Left, Bottom},
};

} // namespace

TEST_F(ImageFiles, EachExifOrientationIsReadAndTurnsThePictureUpright)
{
    const cv::Mat upright = quadrants(64, 48);
    for (const OrientationCase& c : kOrientations) {
        for (const bool bigEndian : {true, false}) {
            SCOPED_TRACE("orientation " + std::to_string(c.tag) + (bigEndian ? " MM" : " II"));
            ImageIO::writeImage(storedFor(upright, c.row0, c.column0), path("plain.jpg"),
                                ImageIO::ImageFormat::JPEG);
            const std::string file = write(
                "o.jpg", withSegmentAfterSoi(read(path("plain.jpg")), exifSegment(c.tag, bigEndian)));
            const UIImagePtr image = ImageIO::readImage(file);
            EXPECT_EQ(image->imageOrientation(), c.orientation);
            EXPECT_EQ(image->size().width, 64);
            EXPECT_EQ(image->size().height, 48);
            const cv::Mat shown = ImageIO::uprightPixels(*image);
            ASSERT_EQ(shown.size(), upright.size());
            expectQuadrants(shown);
            // Written back, the orientation is in the pixels.
            ImageIO::writeImage(image, path("upright.png"), ImageIO::ImageFormat::PNG);
            expectQuadrants(ImageIO::uprightPixels(*ImageIO::readImage(path("upright.png"))));
            // A reduced decode (a quarter of each side) keeps the orientation.
            ImageIO::DecodeOptions reduced;
            reduced.minimumSide = 12;
            const UIImagePtr small = ImageIO::readImage(file, reduced);
            EXPECT_EQ(small->imageOrientation(), c.orientation);
            const cv::Mat smallShown = ImageIO::uprightPixels(*small);
            ASSERT_EQ(smallShown.size(), cv::Size(16, 12));
            expectQuadrants(smallShown);
        }
    }
}

// The conversion's first step draws a camera photo upright, as it was shot.
TEST_F(ImageFiles, TheBridgeDrawsDecodedPhotosUpright)
{
    const cv::Mat upright = quadrants(64, 48);
    for (const OrientationCase& c : kOrientations) {
        SCOPED_TRACE("orientation " + std::to_string(c.tag));
        ImageIO::writeImage(storedFor(upright, c.row0, c.column0), path("plain.jpg"),
                            ImageIO::ImageFormat::JPEG);
        const std::string file = write(
            "o.jpg", withSegmentAfterSoi(read(path("plain.jpg")), exifSegment(c.tag, true)));
        const cv::Mat rgbx = TavroIO::cvMatFromUIImage(ImageIO::readImage(file));
        ASSERT_EQ(rgbx.type(), CV_8UC4);
        ASSERT_EQ(rgbx.size(), upright.size());
        cv::Mat rgb(rgbx.size(), CV_8UC3);
        const int dropX[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&rgbx, 1, &rgb, 1, dropX, 3);
        expectQuadrants(rgb);
    }
}

TEST(ExifOrientation, DamagedOrForeignPayloadsMeanUp)
{
    const Bytes good = exifSegment(6, true);
    const Bytes payload(good.begin() + 4, good.end()); // without marker and length
    EXPECT_EQ(ImageIO::orientationFromExif(payload.data(), payload.size()), UIImageOrientation::Right);
    // Cut anywhere before the entry is whole: 6 + 8 header bytes, 2 count, 12 entry.
    for (size_t cut = 0; cut < 28; ++cut)
        EXPECT_EQ(ImageIO::orientationFromExif(payload.data(), cut), UIImageOrientation::Up) << cut;
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
    EXPECT_EQ(ImageIO::orientationFromExif(xmp.data(), xmp.size()), UIImageOrientation::Up);
    const Bytes outOfRange = exifSegment(9, false);
    EXPECT_EQ(ImageIO::orientationFromExif(outOfRange.data() + 4, outOfRange.size() - 4),
              UIImageOrientation::Up);
}

// ---- untrusted input ----------------------------------------------------------

namespace {

uint32_t crc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A PNG whose IHDR claims other dimensions, with a correct CRC, so only the
// dimension checks can refuse it.
Bytes pngClaiming(Bytes png, uint32_t width, uint32_t height)
{
    putBigEndian32(png, 16, width);
    putBigEndian32(png, 20, height);
    putBigEndian32(png, 29, crc32(png.data() + 12, 17));
    return png;
}

// A JPEG whose baseline or progressive frame header claims other
// dimensions.
Bytes jpegClaiming(Bytes jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no baseline or progressive frame header";
    return jpeg;
}

Bytes cut(const Bytes& bytes, double fraction)
{
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(double(bytes.size()) * fraction));
}

Bytes flipped(Bytes bytes, size_t at)
{
    bytes[at] ^= 0x55;
    return bytes;
}

} // namespace

TEST_F(ImageFiles, BadInputsGiveAClearErrorNamingTheFile)
{
    ImageIO::writeImage(quadrants(96, 64), path("ok.jpg"), ImageIO::ImageFormat::JPEG);
    ImageIO::writeImage(pattern(64, 96, 3), path("ok.png"), ImageIO::ImageFormat::PNG);
    const Bytes jpeg = read(path("ok.jpg"));
    const Bytes png = read(path("ok.png"));

    struct Case {
        const char* name;
        Bytes bytes;
        ImageIOFailure failure;
        const char* reason;
    };
    const Case cases[] = {
        {"empty.png", {}, ImageIOFailure::NotAnImage, "empty"},
        {"text.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}, ImageIOFailure::NotAnImage, "not a JPEG or PNG"},
        {"soi-only.jpg", {0xFF, 0xD8, 0xFF}, ImageIOFailure::Corrupt, "JPEG"},
        {"truncated.jpg", cut(jpeg, 0.6), ImageIOFailure::Corrupt, "JPEG"},
        {"zero-width.jpg", jpegClaiming(jpeg, 0, 64), ImageIOFailure::Corrupt, "JPEG"},
        {"bomb.jpg", jpegClaiming(jpeg, 65000, 65000), ImageIOFailure::TooLarge, "exceeds the limit"},
        {"truncated.png", cut(png, 0.6), ImageIOFailure::Corrupt, "PNG"},
        {"signature-only.png", cut(png, 8.0 / double(png.size())), ImageIOFailure::Corrupt, "PNG"},
        {"bad-crc.png", flipped(png, png.size() / 2), ImageIOFailure::Corrupt, "PNG"},
        {"zero-width.png", pngClaiming(png, 0, 64), ImageIOFailure::Corrupt, "PNG"},
        {"bomb.png", pngClaiming(png, 40000, 40000), ImageIOFailure::TooLarge, "exceeds the limit"},
        {"absurd.png", pngClaiming(png, 0x7FFFFFFF, 1), ImageIOFailure::Corrupt, "PNG"},
        // Under the pixel cap, but no bitmap holds a side this long: refused
        // from the header, before the pixels are decoded.
        {"wide.png", pngClaiming(png, 32769, 2), ImageIOFailure::TooLarge, "side over the limit of 32768"},
        {"tall.jpg", jpegClaiming(jpeg, 8, 40000), ImageIOFailure::TooLarge, "side over the limit of 32768"},
    };
    // A thumbnail's reduced decode refuses the same files for the same reasons.
    ImageIO::DecodeOptions reduced;
    reduced.minimumSide = 16;
    for (const ImageIO::DecodeOptions& options : {ImageIO::DecodeOptions{}, reduced})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (options.minimumSide ? " (reduced)" : " (full)"));
            const std::string file = write(c.name, c.bytes);
            try {
                ImageIO::readImage(file, options);
                ADD_FAILURE() << "accepted";
            } catch (const ImageIOError& error) {
                EXPECT_EQ(error.failure(), c.failure) << error.what();
                EXPECT_EQ(error.path(), file);
                EXPECT_EQ(std::string(error.what()).rfind(file + ": ", 0), 0u) << error.what();
                EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
            }
        }
}

TEST_F(ImageFiles, TheLongestSideABitmapHoldsDecodes)
{
    const std::string file = path("strip.png");
    writeRawPng(file, 32768, 1, 8, PNG_COLOR_TYPE_GRAY, std::vector<uint16_t>(32768, 7));
    const UIImagePtr image = ImageIO::readImage(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 32768);
}

// A chunk of about 300 bytes can claim nearly 2 GiB; the decoder's memory
// must follow the pixels, not the claim. Each case runs in its own process
// under ctest, so the peak resident size before the decode is this test's.
TEST_F(ImageFiles, TextChunksClaimingGigabytesTakeNoMemory)
{
    ImageIO::writeImage(pattern(4, 4, 3), path("small.png"), ImageIO::ImageFormat::PNG);
    const Bytes png = read(path("small.png"));
    for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
        SCOPED_TRACE(type);
        // After the signature and IHDR (8 + 25 bytes): a text chunk whose
        // length field says 0x7FFFFFF0 but which holds 200 bytes.
        Bytes chunk(8 + 200 + 4, 'A');
        putBigEndian32(chunk, 0, 0x7FFFFFF0u);
        std::copy(type, type + 4, chunk.begin() + 4);
        Bytes crafted = png;
        crafted.insert(crafted.begin() + 33, chunk.begin(), chunk.end());
        const std::string file = write(std::string("claim-") + type + ".png", crafted);

        struct rusage before {
        }, after{};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            ImageIO::readImage(file);
        } catch (const ImageIOError& error) {
            EXPECT_EQ(error.failure(), ImageIOFailure::Corrupt) << error.what();
        }
        ::getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
    }
}

TEST_F(ImageFiles, BombLimitIsTheCallersChoice)
{
    ImageIO::writeImage(pattern(20, 30, 3), path("p.png"), ImageIO::ImageFormat::PNG);
    ImageIO::DecodeOptions options;
    options.maxPixels = 599;
    EXPECT_THROW(ImageIO::readImage(path("p.png"), options), ImageIOError);
    options.maxPixels = 600;
    EXPECT_TRUE(ImageIO::readImage(path("p.png"), options));
}

TEST_F(ImageFiles, MissingFilesAndFoldersAreUnreadable)
{
    for (const std::string& file : {path("absent.png"), dir_.string()}) {
        try {
            ImageIO::readImage(file);
            ADD_FAILURE() << file;
        } catch (const ImageIOError& error) {
            EXPECT_EQ(error.failure(), ImageIOFailure::Unreadable) << error.what();
        }
    }
}

// Damage anywhere in a file ends in a picture or an ImageIOError, never in
// a crash, a hang or another exception.
TEST_F(ImageFiles, RandomlyDamagedFilesDecodeOrFailCleanly)
{
    ImageIO::writeImage(quadrants(40, 24), path("ok.jpg"), ImageIO::ImageFormat::JPEG);
    ImageIO::writeImage(pattern(24, 40, 3), path("ok.png"), ImageIO::ImageFormat::PNG);
    cv::RNG rng(20261214);
    for (const char* name : {"ok.jpg", "ok.png"}) {
        const Bytes original = read(path(name));
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = original;
            const int hits = 1 + rng.uniform(0, 4);
            for (int h = 0; h < hits; ++h)
                damaged[size_t(rng.uniform(0, int(damaged.size())))] = uint8_t(rng.uniform(0, 256));
            if (round % 3 == 0)
                damaged.resize(size_t(rng.uniform(1, int(damaged.size()))));
            const std::string file = write(std::string("fuzz-") + name, damaged);
            try {
                const UIImagePtr image = ImageIO::readImage(file);
                EXPECT_TRUE(image);
            } catch (const ImageIOError&) {
            }
        }
    }
}

// A damaged or cut PNG is refused by the reduced decode as by a full one:
// the same failure and the same reason, interlaced or not, wherever the
// damage lies (every row is read, the end of the file too).
TEST_F(ImageFiles, ReducedPngDecodeRefusesWhatAFullDecodeRefusesForTheSameReason)
{
    cv::RNG rng(20261215);
    for (const int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
        writeRawPng(path("ok.png"), 90, 70, 8, PNG_COLOR_TYPE_RGBA, variedSamples(90, 70, 4, true),
                    interlace);
        const Bytes png = read(path("ok.png"));
        std::vector<std::pair<std::string, Bytes>> damaged = {
            {"cut in the data", cut(png, 0.5)},
            {"cut in the last pass", cut(png, 0.9)},
            {"no end chunk", Bytes(png.begin(), png.end() - 12)},
            {"damaged end chunk", flipped(png, png.size() - 2)},
            {"damaged data", flipped(png, png.size() / 2)},
        };
        for (int round = 0; round < 40; ++round) {
            Bytes bytes = png;
            bytes[size_t(rng.uniform(33, int(bytes.size())))] = uint8_t(rng.uniform(0, 256));
            damaged.emplace_back("random byte " + std::to_string(round), bytes);
        }
        for (const auto& [name, bytes] : damaged) {
            SCOPED_TRACE(name + (interlace ? " (interlaced)" : ""));
            const std::string file = write("damaged.png", bytes);
            const auto outcome = [&file](uint32_t minimumSide) {
                ImageIO::DecodeOptions options;
                options.minimumSide = minimumSide;
                try {
                    ImageIO::readImage(file, options);
                    return std::string("decoded");
                } catch (const ImageIOError& error) {
                    return std::to_string(int(error.failure())) + " " + error.reason();
                }
            };
            const std::string full = outcome(0);
            EXPECT_EQ(outcome(20), full);
            if (name.rfind("random", 0) != 0) {
                EXPECT_NE(full, "decoded");
            }
        }
    }
}

// A 100-megapixel PNG of one colour is a file of some 300 KB; its thumbnail
// is made in a process whose address space leaves room for neither the
// photo's pixels nor a tenth of them, where a full decode runs out. The
// interlaced one is a quarter of that size, to keep the test short: its
// full decode still needs three times the room.
TEST_F(ImageFiles, AHugePngThumbnailsWithinABoundedMemory)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    struct Case {
        int interlace;
        int side;
        int thumbnail; // side / (side / 157)
    };
    for (const Case& c : {Case{PNG_INTERLACE_NONE, 10000, 158}, Case{PNG_INTERLACE_ADAM7, 5000, 161}}) {
        SCOPED_TRACE(c.interlace ? "interlaced" : "not interlaced");
        const int side = c.side;
        const int interlace = c.interlace;
        const std::string file = path("huge.png");
        {
            std::FILE* out = std::fopen(file.c_str(), "wb");
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png_create_info_struct(png);
            png_init_io(png, out);
            // Each row filtered to its first pixel and zeros, which run-length
            // coding packs quickly.
            png_set_filter(png, 0, PNG_FILTER_SUB);
            png_set_compression_strategy(png, Z_RLE);
            png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, interlace,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            Bytes row(size_t(side) * 3);
            for (size_t i = 0; i < row.size(); i += 3)
                std::copy_n(std::array<uint8_t, 3>{200, 120, 40}.begin(), 3, row.begin() + std::ptrdiff_t(i));
            const int passes = png_set_interlace_handling(png);
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < side; ++y)
                    png_write_row(png, row.data());
            png_write_end(png, info);
            png_destroy_write_struct(&png, &info);
            std::fclose(out);
        }
        ASSERT_LT(fs::file_size(file), 2'000'000u);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only the decoder runs here: the parent's other threads are
            // not in this process.
            std::ifstream status("/proc/self/status");
            std::string line;
            rlim_t size = 0;
            while (std::getline(status, line))
                if (line.rfind("VmSize:", 0) == 0)
                    size = rlim_t(std::stoull(line.substr(7))) * 1024;
            const rlim_t limit = size + (rlim_t(24) << 20);
            const struct rlimit bound {
                limit, limit
            };
            ::setrlimit(RLIMIT_AS, &bound);
            ImageIO::DecodeOptions options; // as the picker's thumbnails
            options.flattenAlpha = true;
            options.minimumSide = 157;
            try {
                const UIImagePtr thumbnail = ImageIO::readImage(file, options);
                const cv::Mat pixels = ImageIO::uprightPixels(*thumbnail);
                if (pixels.size() != cv::Size(c.thumbnail, c.thumbnail)
                    || pixels.at<cv::Vec3b>(80, 80) != cv::Vec3b(200, 120, 40))
                    ::_exit(2);
            } catch (...) {
                ::_exit(1);
            }
            try {
                ImageIO::readImage(file, ImageIO::DecodeOptions{});
                ::_exit(3);
            } catch (const std::bad_alloc&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(4);
            }
        }
        int raw = 0;
        ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(raw), 0) << "1: the thumbnail failed, 2: a wrong thumbnail, 3: the full decode "
                                          "fitted (no bound), 4: the full decode failed otherwise";
    }
}

namespace {

// Takes, and keeps, every block of 64 KiB that the process can still get,
// from its free memory (in any of its allocator's arenas) or by growing,
// but hands back a few small blocks set aside first: afterwards an
// allocation of a few kilobytes succeeds and one of 256 KiB cannot,
// whatever memory the process had freed before.
void leaveOnlySmallBlocks()
{
    void* setAside[16];
    for (void*& block : setAside)
        block = std::malloc(2048);
    void* held = nullptr; // a list through the blocks themselves
    while (void* block = std::malloc(64 * 1024)) {
        *static_cast<void**>(block) = held;
        held = block;
    }
    for (void* block : setAside)
        std::free(block);
}

} // namespace

// An allocation that libjpeg or libpng cannot make is memory running out,
// not damage: the decode throws what meansOutOfMemory knows, no
// ImageIOError, and the same file decodes once the memory is there. Only
// libjpeg's own cap on its working memory (1 GiB), which a file claiming a
// huge picture reaches, stays the file's fault. Each decode runs in a child
// whose address space may grow by the case's headroom. The photos' blocks
// are over 32 MiB, which the allocator always maps anew; libpng's are
// smaller, and are refused by taking every larger block first.
TEST_F(ImageFiles, AnAllocationACodecCannotMakeIsMemoryRunningOutNotDamage)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    tavro_test::write_progressive_jpeg(path("progressive.jpg"), 6000, 6000);
    // 16-bit RGBA: each of libpng's two row buffers takes 8 bytes a pixel.
    writeRawPng(path("wide.png"), 32768, 2, 16, PNG_COLOR_TYPE_RGBA, std::vector<uint16_t>(32768 * 2 * 4, 999));
    tavro_test::write_progressive_jpeg(path("small.jpg"), 64, 64);
    write("claims.jpg", jpegClaiming(read(path("small.jpg")), 30000, 30000));

    enum Outcome { Decoded, MemoryRanOut, Damaged, OtherError, OtherWords };
    struct Case {
        const char* name;
        std::string file;
        uint32_t minimumSide;
        std::size_t headroom; // 0: only small blocks left
        Outcome expected;
        const char* words; // in what() or the reason
    };
    const Case cases[] = {
        // The bitmap (36 MB) fits; the decoder's coefficients (72 MB) do not.
        {"progressive JPEG", path("progressive.jpg"), 0, 60u << 20, MemoryRanOut, "libjpeg: Insufficient memory"},
        // A thumbnail's bitmap is small, but the decoder still holds every
        // coefficient of the photo.
        {"progressive JPEG thumbnail", path("progressive.jpg"), 96, 24u << 20, MemoryRanOut,
         "libjpeg: Insufficient memory"},
        // libpng's row buffers (256 KiB each) come before the bitmap.
        {"wide PNG", path("wide.png"), 0, 0, MemoryRanOut, "libpng: Out of memory"},
        // 1.8 GB of coefficients claimed, under a pixel cap raised for it:
        // over libjpeg's cap, with memory to spare.
        {"JPEG claiming 30000 x 30000", path("claims.jpg"), 96, 64u << 20, Damaged, "Backing store not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageIO::DecodeOptions options;
        options.minimumSide = c.minimumSide;
        options.maxPixels = 1'000'000'000;
        const int status = tavro_test::inMemoryLimitedChild(c.headroom == 0 ? 1u << 20 : c.headroom, [&] {
            if (c.headroom == 0)
                leaveOnlySmallBlocks();
            const auto said = [&c](const std::string& text, Outcome outcome) {
                if (outcome == c.expected && text.find(c.words) != std::string::npos)
                    return int(outcome);
                std::fprintf(stderr, "%s\n", text.c_str());
                return int(outcome == c.expected ? OtherWords : outcome);
            };
            try {
                ImageIO::readImage(c.file, options);
                return int(Decoded);
            } catch (const ImageIOError& error) {
                return error.failure() == ImageIOFailure::Corrupt ? said(error.reason(), Damaged) : int(OtherError);
            } catch (const std::exception& error) {
                return ImageIO::meansOutOfMemory(error) ? said(error.what(), MemoryRanOut) : int(OtherError);
            }
        });
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), int(c.expected))
            << "0: decoded, 1: memory ran out, 2: damaged, 3: another error, 4: other words";
        if (c.expected == MemoryRanOut) {
            EXPECT_TRUE(ImageIO::readImage(c.file, options)) << "a sound file, given the memory";
        }
    }
}
