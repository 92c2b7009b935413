#pragma once

#include "UIKit/UIImage.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How a thumbnail's photo is decoded.
enum class UIPhotoThumbnailDecode {
    // A JPEG at the smallest of the decoder's reduced scales that still
    // covers the thumbnail, a PNG read row by row, both averaged in whole
    // blocks as the rows arrive (ImageIO's minimumSide), so memory follows
    // the thumbnail, not the photo.
    Reduced,
    // Every photo at full size, then scaled down: the reference the reduced
    // decode is measured and checked against.
    Full,
};

// A square thumbnail of a photo file: the photo decoded as the picker
// decodes it (JPEG or PNG, upright by its orientation, transparency on
// white, with the size limits of a full decode: at most 100 megapixels),
// its middle square scaled to side x side pixels, at the given scale. Nil
// when the file cannot be decoded; throws what the decode threw when memory
// ran out (ImageIO::meansOutOfMemory), since the photo may be sound.
UIImagePtr UIPhotoThumbnail(const std::string& path, int side, double scale,
                            UIPhotoThumbnailDecode decode = UIPhotoThumbnailDecode::Reduced);

// Makes the thumbnails of a list of photo files on workers of the global
// dispatch queue, in the list's order (several at once), and hands each to the main run loop
// as it is ready (nil for a photo that cannot be decoded). A photo whose
// decode runs out of memory is no such photo: it is logged once and set
// aside, and tried again, one at a time, once the rest of the list is done
// and then after pauses that double from 1 to 30 s, until its thumbnail is
// made or the loader is dropped; nothing is handed over for it meanwhile.
// Over every
// loader of the process, at most maxDecodesInFlight() photos are decoded at
// once, so pickers opened one after another never pile up decodes, each of
// which holds its photo's pixels. Dropping the loader stops it before its
// next photo; thumbnails it still hands over are ignored.
class UIPhotoThumbnailLoader {
public:
    using Ready = std::function<void(std::size_t index, UIImagePtr thumbnail)>;
    // Makes one thumbnail; nil when the photo cannot be decoded. Throws,
    // when memory ran out, an error that ImageIO::meansOutOfMemory knows.
    // Called on the loader's workers, on several at once.
    using Decode = std::function<UIImagePtr(const std::string& path)>;

    // One for each processor but one, from 1 to 4: the decodes keep the
    // other processors busy without starving the main thread.
    static int maxDecodesInFlight();

    // ready runs on the main run loop, never after the loader is dropped.
    UIPhotoThumbnailLoader(std::vector<std::string> paths, int side, double scale, Ready ready);
    // The same with any decode (UIPhotoThumbnail with other settings, or a
    // stand-in) and up to `decodesAtOnce` of this loader's decodes at once
    // (1 to maxDecodesInFlight()), under the same process-wide bound.
    UIPhotoThumbnailLoader(std::vector<std::string> paths, Decode decode, Ready ready,
                           int decodesAtOnce = maxDecodesInFlight());
    ~UIPhotoThumbnailLoader();
    UIPhotoThumbnailLoader(const UIPhotoThumbnailLoader&) = delete;
    UIPhotoThumbnailLoader& operator=(const UIPhotoThumbnailLoader&) = delete;

private:
    // What the workers share: the list, the decode, the photos set aside.
    struct Queue;
    // Shared with the workers, so that the drop wakes a worker waiting to
    // try set-aside photos again.
    std::shared_ptr<Queue> queue_;
    // Shared with the workers. No lock: it is set once and publishes
    // nothing else, so a worker that misses it by a photo only makes one
    // thumbnail that nobody takes.
    std::shared_ptr<std::atomic<bool>> stopped_;
    // Main thread only: the handler, reached through a weak reference.
    std::shared_ptr<Ready> ready_;
};
