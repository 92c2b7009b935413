#include "UIKit/UIPhotoThumbnails.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/ThreadSafety.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIImageNamed.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// The process-wide count of thumbnail decodes under way. A loader's worker
// takes a slot before each decode and gives it back after; one whose loader
// is dropped while it waits gives up without decoding.
class DecodeSlots {
public:
    static DecodeSlots& shared()
    {
        static DecodeSlots slots;
        return slots;
    }

    // False when stopped was set (and wake() called) before a slot was free.
    bool acquire(const std::atomic<bool>& stopped) EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        freed_.wait(lock.native(), [&]() REQUIRES(mutex_) {
            return busy_ < UIPhotoThumbnailLoader::maxDecodesInFlight() || stopped.load();
        });
        if (stopped.load())
            return false;
        ++busy_;
        return true;
    }

    void release() EXCLUDES(mutex_)
    {
        {
            MutexLock lock(mutex_);
            --busy_;
        }
        freed_.notify_all();
    }

    // Lets waiters see a stop flag set since they began waiting.
    void wake() EXCLUDES(mutex_)
    {
        {
            MutexLock lock(mutex_);
        }
        freed_.notify_all();
    }

private:
    Mutex mutex_;
    std::condition_variable freed_; // with mutex_: a slot is free, or a loader stopped
    int busy_ GUARDED_BY(mutex_) = 0;
};

// One decode's slot, given back however the decode ends.
class DecodeSlot {
public:
    explicit DecodeSlot(const std::atomic<bool>& stopped) : held_(DecodeSlots::shared().acquire(stopped)) {}
    ~DecodeSlot()
    {
        if (held_)
            DecodeSlots::shared().release();
    }
    DecodeSlot(const DecodeSlot&) = delete;
    DecodeSlot& operator=(const DecodeSlot&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};
} // namespace

UIImagePtr UIPhotoThumbnail(const std::string& path, int side, double scale, UIPhotoThumbnailDecode decode)
{
    cv::Mat pixels;
    try {
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        if (decode == UIPhotoThumbnailDecode::Reduced)
            options.minimumSide = static_cast<uint32_t>(std::max(side, 0));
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

int UIPhotoThumbnailLoader::maxDecodesInFlight()
{
    static const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 4);
    return count;
}

UIPhotoThumbnailLoader::UIPhotoThumbnailLoader(std::vector<std::string> paths, int side, double scale,
                                               Ready ready)
    : UIPhotoThumbnailLoader(
        std::move(paths),
        [side, scale](const std::string& path) { return UIPhotoThumbnail(path, side, scale); },
        std::move(ready))
{
}

UIPhotoThumbnailLoader::UIPhotoThumbnailLoader(std::vector<std::string> paths, Decode decode, Ready ready,
                                               int decodesAtOnce)
    : stopped_(std::make_shared<std::atomic<bool>>(false)), ready_(std::make_shared<Ready>(std::move(ready)))
{
    // What the workers share: the list, the decode and the next photo to
    // take. Each takes photos in turn, so thumbnails come in about the list's
    // order and the grid fills from the top.
    struct Queue {
        std::vector<std::string> paths; // set before the workers start, then only read
        Decode decode;                  // likewise
        // No lock: each fetch_add hands one index to one worker, and
        // nothing else is published through it.
        std::atomic<std::size_t> next{0};
    };
    auto queue = std::make_shared<Queue>();
    queue->paths = std::move(paths);
    queue->decode = std::move(decode);
    const std::size_t workers = std::min<std::size_t>(
        queue->paths.size(), static_cast<std::size_t>(std::clamp(decodesAtOnce, 1, maxDecodesInFlight())));
    std::weak_ptr<Ready> handler = ready_;
    // Made before the workers, so that it outlives any worker waiting in it.
    DecodeSlots::shared();
    for (std::size_t w = 0; w < workers; ++w)
        // On the process's worker pool, whose owner joins its threads before
        // the process ends, never on a thread left to run into the exit.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [queue, stopped = stopped_, handler] {
                           for (;;) {
                               UIImagePtr thumbnail;
                               std::size_t i = 0;
                               {
                                   DecodeSlot slot(*stopped);
                                   if (!slot.held())
                                       return;
                                   i = queue->next.fetch_add(1);
                                   if (i >= queue->paths.size())
                                       return;
                                   thumbnail = queue->decode(queue->paths[i]);
                               }
                               NSRunLoop::mainRunLoop().post([handler, i, thumbnail = std::move(thumbnail)] {
                                   if (const auto ready = handler.lock())
                                       (*ready)(i, thumbnail);
                               });
                           }
                       });
}

UIPhotoThumbnailLoader::~UIPhotoThumbnailLoader()
{
    stopped_->store(true);
    DecodeSlots::shared().wake();
}
