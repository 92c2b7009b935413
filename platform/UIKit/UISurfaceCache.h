#pragma once

#include "CoreGraphics/CGImage.h"
#include "Foundation/ThreadSafety.h"

#include <cairo.h>

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

// The drawing surfaces of the pictures drawn lately, so that a picture
// shown frame after frame (a photo, a sprite) is turned into the drawing
// library's pixel layout once, and scaled to the size it is shown at once,
// not at every frame. A bitmap is immutable
// and the cache holds a reference to it, so its address names it for as
// long as its surface is kept. A surface is kept under the bitmap, its size
// and a variant, a number of the caller's own that tells copies of one
// size apart (such as the turn a copy was made in). The least recently
// drawn surfaces go first once the kept surfaces pass the byte budget; a
// surface larger than the whole budget is made for each use and not kept.
// Safe from any thread.
class UISurfaceCache {
public:
    static constexpr std::size_t kBudgetBytes = 128u << 20;

    static UISurfaceCache& shared();

    // A new reference to the bitmap's surface at the size in pixels (0 x 0:
    // its own size) and variant, which the caller destroys; made with
    // `make` when none is kept; nil when `make` gives nil.
    // `make` runs without the lock, so pictures are drawn on several threads
    // at once, and may itself ask the cache for surfaces.
    cairo_surface_t* surfaceFor(const CGImageRef& bitmap, int width, int height,
                                const std::function<cairo_surface_t*()>& make) EXCLUDES(mutex_)
    {
        return surfaceFor(bitmap, width, height, 0, make);
    }
    cairo_surface_t* surfaceFor(const CGImageRef& bitmap, int width, int height, int variant,
                                const std::function<cairo_surface_t*()>& make) EXCLUDES(mutex_);

    // A new reference to the smallest kept surface of the bitmap and variant
    // that is at least width x height pixels, which the caller destroys;
    // nil when none is kept. Makes nothing.
    cairo_surface_t* keptSurfaceCovering(const CGImageRef& bitmap, int variant, int width, int height)
        EXCLUDES(mutex_);

    void clear() EXCLUDES(mutex_);

    // For inspection: how many surfaces `make` has given so far, and the
    // sizes in pixels of the surfaces kept for the bitmap.
    std::size_t surfacesMade() const EXCLUDES(mutex_);
    std::vector<std::pair<int, int>> keptSizes(const CGImageRef& bitmap) const EXCLUDES(mutex_);

private:
    struct Entry {
        CGImageRef bitmap;
        int width, height, variant;
        cairo_surface_t* surface;
        std::size_t bytes;
    };
    void evictOver(std::size_t budget) REQUIRES(mutex_);

    mutable Mutex mutex_;
    std::list<Entry> entries_ GUARDED_BY(mutex_); // most recently drawn first
    std::size_t bytes_ GUARDED_BY(mutex_) = 0;
    std::size_t made_ GUARDED_BY(mutex_) = 0;
};
