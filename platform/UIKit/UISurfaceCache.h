#pragma once

#include "CoreGraphics/CGImage.h"
#include "Foundation/ThreadSafety.h"

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

// The drawing surfaces of the pictures drawn lately, so that a picture
// shown frame after frame (a photo, a sprite) is turned into the drawing
// library's pixel layout once, and scaled to the size it is shown at once,
// not at every frame. A bitmap is immutable
// and the cache holds a reference to it, so its address names it for as
// long as its surface is kept. The least recently drawn surfaces go first
// once the kept surfaces pass the byte budget; a surface larger than the
// whole budget is made for each use and not kept. Safe from any thread.
class UISurfaceCache {
public:
    static constexpr std::size_t kBudgetBytes = 128u << 20;

    static UISurfaceCache& shared();

    // A new reference to the bitmap's surface at the size in pixels (0 x 0:
    // its own size), which the caller destroys; made with `make` when none
    // is kept; nil when `make` gives nil.
    // `make` runs without the lock, so pictures are drawn on several threads
    // at once.
    cairo_surface_t* surfaceFor(const CGImageRef& bitmap, int width, int height,
                                const std::function<cairo_surface_t*()>& make) EXCLUDES(mutex_);
    void clear() EXCLUDES(mutex_);

private:
    struct Entry {
        CGImageRef bitmap;
        int width, height;
        cairo_surface_t* surface;
        std::size_t bytes;
    };
    void evictOver(std::size_t budget) REQUIRES(mutex_);

    Mutex mutex_;
    std::list<Entry> entries_ GUARDED_BY(mutex_); // most recently drawn first
    std::size_t bytes_ GUARDED_BY(mutex_) = 0;
};
