/*
 * Keeps recently made cairo surfaces in a list ordered from most to least recently drawn, all
 * under one mutex. `surfaceFor` looks up an exact bitmap, size and variant key, and otherwise runs
 * `make` without the lock before it takes the lock again to store the result.
 * `keptSurfaceCovering` reuses any kept surface large enough for the size asked for. The running
 * byte total is kept in step with the list by every insert and eviction. `evictOver` drops entries
 * from the back until the total fits.
 */
#include "UIKit/UISurfaceCache.h"

UISurfaceCache& UISurfaceCache::shared()
{
    // Never destroyed: pictures may be drawn while the process exits.
    static auto* cache = new UISurfaceCache;
    return *cache;
}

cairo_surface_t* UISurfaceCache::surfaceFor(const CGImageRef& bitmap, int width, int height, int variant,
                                            const std::function<cairo_surface_t*()>& make)
{
    if (!bitmap)
        return nullptr;
    {
        MutexLock lock(mutex_);
        // The scan is linear. A hit is spliced to the front so that the back of the list stays the
        // least recently drawn, which `evictOver` relies on. The caller gets its own reference
        // while the entry keeps its own.
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->bitmap.get() == bitmap.get() && it->width == width && it->height == height
                && it->variant == variant) {
                entries_.splice(entries_.begin(), entries_, it);
                return cairo_surface_reference(it->surface);
            }
    }
    cairo_surface_t* surface = make();
    if (!surface)
        return nullptr;
    // Bytes are stride times rows. For example, a 100 x 50 ARGB32 surface has a 400-byte stride,
    // so it counts as 20000 bytes.
    const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface))
        * static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    MutexLock lock(mutex_);
    ++made_;
    // This surface gets no cache reference, so the caller's destroy frees it.
    if (bytes > kBudgetBytes)
        return surface;
    // The entry takes a reference of its own, and the pointer `make` gave goes to the caller.
    entries_.push_front({bitmap, width, height, variant, cairo_surface_reference(surface), bytes});
    bytes_ += bytes;
    // The new entry is at the front and fits the budget by itself, so eviction stops before
    // reaching it.
    evictOver(kBudgetBytes);
    return surface;
}

cairo_surface_t* UISurfaceCache::keptSurfaceCovering(const CGImageRef& bitmap, int variant, int width,
                                                     int height)
{
    MutexLock lock(mutex_);
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->bitmap.get() != bitmap.get() || it->variant != variant)
            continue;
        const int w = cairo_image_surface_get_width(it->surface);
        const int h = cairo_image_surface_get_height(it->surface);
        if (w < width || h < height)
            continue;
        // On a tie in bytes the earlier, more recently drawn entry stays the pick.
        if (best == entries_.end() || it->bytes < best->bytes)
            best = it;
    }
    if (best == entries_.end())
        return nullptr;
    // A std::list iterator stays valid across splice, so `best` can still be read after the move.
    entries_.splice(entries_.begin(), entries_, best);
    return cairo_surface_reference(best->surface);
}

void UISurfaceCache::evictOver(std::size_t budget)
{
    // Only the cache's reference is destroyed, so surfaces that callers still hold stay alive;
    // `clear` passes 0 and empties the list.
    while (bytes_ > budget && !entries_.empty()) {
        bytes_ -= entries_.back().bytes;
        cairo_surface_destroy(entries_.back().surface);
        entries_.pop_back();
    }
}

void UISurfaceCache::clear()
{
    MutexLock lock(mutex_);
    evictOver(0);
}

std::size_t UISurfaceCache::surfacesMade() const
{
    MutexLock lock(mutex_);
    return made_;
}

// This reports actual surface sizes, not the requested key, since a 0 x 0 key stands for the
// bitmap's own size.
std::vector<std::pair<int, int>> UISurfaceCache::keptSizes(const CGImageRef& bitmap) const
{
    MutexLock lock(mutex_);
    std::vector<std::pair<int, int>> sizes;
    for (const auto& entry : entries_)
        if (entry.bitmap.get() == bitmap.get())
            sizes.emplace_back(cairo_image_surface_get_width(entry.surface),
                               cairo_image_surface_get_height(entry.surface));
    return sizes;
}
