#include "UIKit/UISurfaceCache.h"

UISurfaceCache& UISurfaceCache::shared()
{
    // Never destroyed: pictures may be drawn while the process exits.
    static auto* cache = new UISurfaceCache;
    return *cache;
}

cairo_surface_t* UISurfaceCache::surfaceFor(const CGImageRef& bitmap, int width, int height,
                                            const std::function<cairo_surface_t*()>& make)
{
    if (!bitmap)
        return nullptr;
    {
        MutexLock lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->bitmap.get() == bitmap.get() && it->width == width && it->height == height) {
                entries_.splice(entries_.begin(), entries_, it);
                return cairo_surface_reference(it->surface);
            }
    }
    cairo_surface_t* surface = make();
    if (!surface)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(surface))
        * static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    if (bytes > kBudgetBytes)
        return surface;
    MutexLock lock(mutex_);
    entries_.push_front({bitmap, width, height, cairo_surface_reference(surface), bytes});
    bytes_ += bytes;
    evictOver(kBudgetBytes);
    return surface;
}

void UISurfaceCache::evictOver(std::size_t budget)
{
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
