#include "UIKit/UIPhotoThumbnails.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIImageNamed.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

UIImagePtr UIPhotoThumbnail(const std::string& path, int side, double scale)
{
    cv::Mat pixels;
    try {
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        const auto photo = ImageIO::readImage(path, options);
        if (!photo)
            return nullptr;
        pixels = ImageIO::uprightPixels(*photo);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (pixels.empty() || side <= 0)
        return nullptr;
    cv::Mat rgba;
    if (pixels.channels() == 1)
        cv::cvtColor(pixels, rgba, cv::COLOR_GRAY2RGBA);
    else if (pixels.channels() == 3)
        cv::cvtColor(pixels, rgba, cv::COLOR_RGB2RGBA);
    else
        rgba = pixels;
    const int square = std::min(rgba.cols, rgba.rows);
    const cv::Mat middle = rgba(cv::Rect((rgba.cols - square) / 2, (rgba.rows - square) / 2, square, square));
    cv::Mat small;
    cv::resize(middle, small, cv::Size(side, side), 0, 0, square > side ? cv::INTER_AREA : cv::INTER_LINEAR);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    for (int y = 0; y < side; ++y)
        std::copy_n(small.ptr<uint8_t>(y), static_cast<std::size_t>(side) * 4,
                    bytes.begin() + static_cast<std::ptrdiff_t>(y) * side * 4);
    return UIImageWithRGBA(std::move(bytes), static_cast<size_t>(side), static_cast<size_t>(side),
                           kCGImageAlphaNoneSkipLast, scale);
}

UIPhotoThumbnailLoader::UIPhotoThumbnailLoader(std::vector<std::string> paths, int side, double scale,
                                               Ready ready)
    : stopped_(std::make_shared<std::atomic<bool>>(false)), ready_(std::make_shared<Ready>(std::move(ready)))
{
    std::weak_ptr<Ready> handler = ready_;
    // On the process's worker pool, whose owner joins its threads before
    // the process ends, never on a thread left to run into the exit.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [paths = std::move(paths), side, scale, stopped = stopped_, handler] {
                       for (std::size_t i = 0; i < paths.size() && !stopped->load(); ++i) {
                           UIImagePtr thumbnail = UIPhotoThumbnail(paths[i], side, scale);
                           NSRunLoop::mainRunLoop().post([handler, i, thumbnail = std::move(thumbnail)] {
                               if (const auto ready = handler.lock())
                                   (*ready)(i, thumbnail);
                           });
                       }
                   });
}

UIPhotoThumbnailLoader::~UIPhotoThumbnailLoader() { stopped_->store(true); }
