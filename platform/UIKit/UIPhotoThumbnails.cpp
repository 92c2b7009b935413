#include "UIKit/UIPhotoThumbnails.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/ThreadSafety.h"
#include "ImageIO/ImageIO.h"
#include "ImageIO/MemoryShortage.h"
#include "Foundation/NSLog.h"
#include "UIKit/UIImageNamed.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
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
    } catch (const std::exception& error) {
        if (ImageIO::meansOutOfMemory(error))
            throw;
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

// Each worker takes photos of the list in turn, so thumbnails come in about
// the list's order and the grid fills from the top. A photo whose decode
// ran out of memory is set aside; once the list is done, one worker at a
// time (the retrier) tries the set-aside photos again, in rounds.
struct UIPhotoThumbnailLoader::Queue {
    std::vector<std::string> paths; // set before the workers start, then only read
    Decode decode;                  // likewise
    // No lock: each fetch_add hands one index to one worker, and nothing
    // else is published through it.
    std::atomic<std::size_t> next{0};

    Mutex mutex;
    std::condition_variable wake; // with mutex: the loader was dropped
    std::vector<std::size_t> setAside GUARDED_BY(mutex);
    std::vector<bool> logged GUARDED_BY(mutex); // by index: its shortage was logged
    bool retrying GUARDED_BY(mutex) = false;    // a worker is the retrier

    // The decode of photo i ran out of memory: logs it the first time.
    void putAside(std::size_t i, const std::exception& error) EXCLUDES(mutex)
    {
        bool first = false;
        {
            MutexLock lock(mutex);
            setAside.push_back(i);
            if (logged.size() < paths.size())
                logged.resize(paths.size());
            first = !logged[i];
            logged[i] = true;
        }
        if (first)
            NSLog("thumbnail of %s: memory ran out (%s); it is tried again later",
                  NSLogQuoted(paths[i]).c_str(), error.what());
    }

    // True when the calling worker is now the retrier: photos are set aside
    // and no other worker tries them.
    bool becomeRetrier() EXCLUDES(mutex)
    {
        MutexLock lock(mutex);
        if (retrying || setAside.empty())
            return false;
        retrying = true;
        return true;
    }

    // The retrier's next round: the photos set aside, after the round's
    // pause (none before the first). Empty, and the worker no longer the
    // retrier, when none are left or the loader was dropped.
    std::vector<std::size_t> nextRound(int round, const std::atomic<bool>& stopped) EXCLUDES(mutex)
    {
        MutexLock lock(mutex);
        if (round > 0) {
            const auto pause = std::chrono::seconds(std::min(1 << std::min(round - 1, 5), 30));
            wake.wait_for(lock.native(), pause, [&stopped] { return stopped.load(); });
        }
        std::vector<std::size_t> photos;
        if (!stopped.load())
            photos.swap(setAside);
        if (photos.empty())
            retrying = false;
        return photos;
    }

    // Makes photo i's thumbnail; nullopt when memory ran out and the photo
    // was set aside. The caller holds a decode slot.
    std::optional<UIImagePtr> make(std::size_t i) EXCLUDES(mutex)
    {
        try {
            return decode(paths[i]);
        } catch (const std::exception& error) {
            if (!ImageIO::meansOutOfMemory(error))
                throw;
            putAside(i, error);
            return std::nullopt;
        }
    }

    void stop() EXCLUDES(mutex)
    {
        {
            MutexLock lock(mutex);
        }
        wake.notify_all();
    }
};

UIPhotoThumbnailLoader::UIPhotoThumbnailLoader(std::vector<std::string> paths, Decode decode, Ready ready,
                                               int decodesAtOnce)
    : queue_(std::make_shared<Queue>()), stopped_(std::make_shared<std::atomic<bool>>(false)),
      ready_(std::make_shared<Ready>(std::move(ready)))
{
    queue_->paths = std::move(paths);
    queue_->decode = std::move(decode);
    const std::size_t workers = std::min<std::size_t>(
        queue_->paths.size(), static_cast<std::size_t>(std::clamp(decodesAtOnce, 1, maxDecodesInFlight())));
    std::weak_ptr<Ready> handler = ready_;
    // Made before the workers, so that it outlives any worker waiting in it.
    DecodeSlots::shared();
    for (std::size_t w = 0; w < workers; ++w)
        // On the process's worker pool, whose owner joins its threads before
        // the process ends, never on a thread left to run into the exit.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [queue = queue_, stopped = stopped_, handler] {
                           const auto handOver = [&handler](std::size_t i, UIImagePtr thumbnail) {
                               NSRunLoop::mainRunLoop().post([handler, i, thumbnail = std::move(thumbnail)] {
                                   if (const auto ready = handler.lock())
                                       (*ready)(i, thumbnail);
                               });
                           };
                           for (;;) {
                               std::optional<UIImagePtr> thumbnail;
                               std::size_t i = 0;
                               {
                                   DecodeSlot slot(*stopped);
                                   if (!slot.held())
                                       return;
                                   i = queue->next.fetch_add(1);
                                   if (i >= queue->paths.size())
                                       break;
                                   thumbnail = queue->make(i);
                               }
                               if (thumbnail)
                                   handOver(i, std::move(*thumbnail));
                           }
                           if (!queue->becomeRetrier())
                               return;
                           for (int round = 0;; ++round) {
                               const auto photos = queue->nextRound(round, *stopped);
                               if (photos.empty())
                                   return;
                               for (const std::size_t i : photos) {
                                   std::optional<UIImagePtr> thumbnail;
                                   {
                                       DecodeSlot slot(*stopped);
                                       if (!slot.held())
                                           return;
                                       thumbnail = queue->make(i);
                                   }
                                   if (thumbnail)
                                       handOver(i, std::move(*thumbnail));
                               }
                           }
                       });
}

UIPhotoThumbnailLoader::~UIPhotoThumbnailLoader()
{
    stopped_->store(true);
    DecodeSlots::shared().wake();
    queue_->stop();
}
