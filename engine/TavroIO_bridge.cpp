#include "TavroIO.h"

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSData.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Sets the context's transform so that drawing the stored bitmap into
// bitmap_rect() shows the picture upright, filling w x h points.
void orient_context(const CGContextRef& context, UIImageOrientation orientation, CGFloat w, CGFloat h)
{
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (orientation) {
    case UIImageOrientation::Down:
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), M_PI);
        break;
    case UIImageOrientation::Left:
    case UIImageOrientation::LeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), M_PI_2);
        break;
    case UIImageOrientation::Right:
    case UIImageOrientation::RightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -M_PI_2);
        break;
    default:
        break;
    }
    switch (orientation) {
    case UIImageOrientation::UpMirrored:
    case UIImageOrientation::DownMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1);
        break;
    case UIImageOrientation::LeftMirrored:
    case UIImageOrientation::RightMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1);
        break;
    default:
        break;
    }
    CGContextConcatCTM(context, t);
}

bool turns_by_quarter(UIImageOrientation orientation)
{
    return orientation == UIImageOrientation::Left || orientation == UIImageOrientation::Right
        || orientation == UIImageOrientation::LeftMirrored
        || orientation == UIImageOrientation::RightMirrored;
}

// Draws the picture upright into a context of its size in points: the
// stored bitmap is turned and mirrored as its orientation says, so the
// bitmap memory shows the picture as the user saw it.
void draw_upright(const CGContextRef& context, const UIImage& image)
{
    const CGSize size = image.size();
    const UIImageOrientation orientation = image.imageOrientation();
    orient_context(context, orientation, size.width, size.height);
    const CGRect rect = turns_by_quarter(orientation) ? CGRectMake(0, 0, size.height, size.width)
                                                      : CGRectMake(0, 0, size.width, size.height);
    CGContextDrawImage(context, rect, image.CGImage());
}

// A full-size photo's matrix is new memory every time, and its first touch
// page by page costs more than the drawing itself (several times more on one
// thread). Whole 2 MiB blocks inside it are offered to the kernel as huge
// pages; it may decline, and nothing else changes.
void prefer_huge_pages(cv::Mat& mat)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t block = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(mat.datastart);
    const std::uintptr_t begin = (start + block - 1) & ~(block - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(mat.dataend) & ~(block - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)mat;
#endif
}

CGContextRef rgbx_context(cv::Mat& mat, const CGColorSpaceRef& space)
{
    return CGBitmapContextCreate(mat.data, static_cast<size_t>(mat.cols), static_cast<size_t>(mat.rows), 8,
                                 mat.step[0], space, kCGImageAlphaNoneSkipLast);
}

} // namespace

cv::Mat TavroIO::cvMatFromUIImage(const UIImagePtr& image)
{
    if (!image)
        return cv::Mat();
    const CGColorSpaceRef& space = CGImageGetColorSpace(image->CGImage());
    const CGSize size = image->size();
    cv::Mat mat(static_cast<int>(size.height), static_cast<int>(size.width), CV_8UC4);
    if (mat.empty())
        return mat;
    prefer_huge_pages(mat);

    CGContextRef context = rgbx_context(mat, space);
    if (!context) {
        // Grey and indexed colour spaces cannot back an RGBX bitmap; their
        // values are spread over device RGB instead.
        CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
        context = rgbx_context(mat, rgb);
    }
    if (!context)
        return mat;
    draw_upright(context, *image);
    CGContextRelease(context);
    return mat;
}

UIImagePtr TavroIO::UIImageFromCVMat(const cv::Mat& source)
{
    // Only 8-bit pixels make a bitmap; rows that do not follow each other
    // are gathered first so the copied bytes and the row stride agree.
    if (source.depth() != CV_8U)
        return nullptr;
    const cv::Mat mat = source.isContinuous() ? source : source.clone();
    const size_t element_size = mat.elemSize();
    NSDataPtr data = NSData::dataWithBytes(mat.data, element_size * mat.total());
    CGColorSpaceRef space = element_size == 1 ? CGColorSpaceCreateDeviceGray()
                                              : CGColorSpaceCreateDeviceRGB();
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CGImageRef bitmap = CGImageCreate(static_cast<size_t>(mat.cols), static_cast<size_t>(mat.rows), 8,
                                      8 * element_size, mat.step[0], space, kCGImageAlphaNone, provider,
                                      nullptr, false, kCGRenderingIntentDefault);
    UIImagePtr picture = UIImage::imageWithCGImage(bitmap);
    CGImageRelease(bitmap);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);
    return picture;
}

cv::Mat TavroIO::three_channel(cv::Mat src)
{
    // The image library of this release would also take one channel (as
    // grey); only three or four channels make a colour picture here.
    CV_Assert(src.channels() == 3 || src.channels() == 4);
    cv::Mat result;
    cv::cvtColor(src, result, cv::COLOR_RGBA2RGB, 3);
    return result;
}

cv::Mat TavroIO::MatFromUIImage(const UIImagePtr& image)
{
    if (!image)
        return cv::Mat();
    const CGSize size = image->size();
    cv::Mat rgba(static_cast<int>(size.height), static_cast<int>(size.width), CV_8UC4, cv::Scalar::all(0));
    if (rgba.empty())
        return cv::Mat();
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(rgba.data, static_cast<size_t>(rgba.cols),
                                                 static_cast<size_t>(rgba.rows), 8, rgba.step[0], space,
                                                 kCGImageAlphaPremultipliedLast);
    if (context)
        draw_upright(context, *image);
    CGContextRelease(context);
    CGColorSpaceRelease(space);
    cv::Mat bgr;
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    return bgr;
}

void TavroIO::cvRectFromFaceFeature(CGRect /*rect*/) {}
