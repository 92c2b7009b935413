#pragma once

#include "UIKit/UIImage.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A square thumbnail of a photo file: the photo decoded as the picker
// decodes it (JPEG or PNG, upright by its orientation, transparency on
// white, at most 100 megapixels), its middle square scaled to side x side
// pixels, at the given scale. Nil when the file cannot be decoded.
UIImagePtr UIPhotoThumbnail(const std::string& path, int side, double scale);

// Makes the thumbnails of a list of photo files on a worker of the global
// dispatch queue, one after another, and hands each to the main run loop as it is ready
// (nil for a photo that cannot be decoded). Dropping the loader stops it
// before its next photo; thumbnails it still hands over are ignored.
class UIPhotoThumbnailLoader {
public:
    using Ready = std::function<void(std::size_t index, UIImagePtr thumbnail)>;

    // ready runs on the main run loop, never after the loader is dropped.
    UIPhotoThumbnailLoader(std::vector<std::string> paths, int side, double scale, Ready ready);
    ~UIPhotoThumbnailLoader();
    UIPhotoThumbnailLoader(const UIPhotoThumbnailLoader&) = delete;
    UIPhotoThumbnailLoader& operator=(const UIPhotoThumbnailLoader&) = delete;

private:
    // Shared with the worker; the flag is the only thing both touch.
    std::shared_ptr<std::atomic<bool>> stopped_;
    // Main thread only: the handler, reached through a weak reference.
    std::shared_ptr<Ready> ready_;
};
