#include "Device/SDLScreenDevice.h"

#include "Foundation/NSBundleInfo.h"
#include "Foundation/NSRunLoop.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {
constexpr double kLargestOpeningScale = 2;

// The part of the display that windows may take (without panels and
// docks); the whole display where the window system names none; empty when
// neither is known.
SDL_Rect usableArea(int display)
{
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0)
        if (SDL_GetDisplayBounds(display, &area) != 0)
            area = SDL_Rect{};
    return area;
}

int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }
} // namespace

SDLScreenDevice::SDLScreenDevice(std::optional<double> scale)
    : forcedScale_(scale), scale_(scale.value_or(kLargestOpeningScale)), input_(scale_)
{
}

SDLScreenDevice::~SDLScreenDevice()
{
    NSRunLoop::mainRunLoop().setWakeHandler(nullptr);
    if (audio_) {
        AVAudioSetOutput(nullptr);
        audio_.reset();
    }
    // The window is left to the end of the process. SDL wakes its own
    // event wait with a message to the window, sent on a second connection
    // to the X server, also for events it takes in while the app is closing;
    // destroying the window can overtake that message, and the error the
    // server then reports would end the process with a failure as SDL shuts
    // down. The server takes the window away when the process ends.
}

bool SDLScreenDevice::open()
{
    // The window's own pixels are drawn into and handed to the window
    // system as they are; a renderer would only copy them once more (and,
    // being made later, would make the window anew).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    // Without a desktop SDL falls back to drawing into memory, where nobody
    // would see the app; only an explicit SDL_VIDEODRIVER asks for that.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(requested && *requested)) {
        std::fprintf(stderr,
                     "cannot open a window: no desktop to show it on (DISPLAY and WAYLAND_DISPLAY "
                     "name none that answers)\n");
        return false;
    }
    points_ = UIScreen::mainScreen().bounds().size;
    // SDL centres windows on its first display; so does the app.
    const SDL_Rect area = usableArea(0);
    const bool known = area.w > 0 && area.h > 0;
    if (!forcedScale_ && known)
        scale_ = ScreenFitScale(points_, area.w, area.h, kLargestOpeningScale);
    const int width = pixels(points_.width, scale_);
    const int height = pixels(points_.height, scale_);
    const auto name = NSBundleObjectForInfoDictionaryKey(NSBundle::mainBundle(), "CFBundleDisplayName");
    // Made hidden: the frame is known only once the window is shown, and
    // the window is then fitted to the room the frame leaves.
    sdlWindow_ = SDL_CreateWindow(name ? name->UTF8String().c_str() : "",
                                  known ? ScreenFitOrigin(area.x, area.w, width) : SDL_WINDOWPOS_CENTERED,
                                  known ? ScreenFitOrigin(area.y, area.h, height) : SDL_WINDOWPOS_CENTERED,
                                  width, height,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdlWindow_) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    // The window manager reads the minimum from the size hints
    // (WM_NORMAL_HINTS on X11); keepMinimumSize holds it where none does.
    SDL_SetWindowMinimumSize(sdlWindow_, pixels(points_.width, kScreenFitSmallestScale),
                             pixels(points_.height, kScreenFitSmallestScale));
    SDL_ShowWindow(sdlWindow_);
    if (known)
        fitFrame(area);
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(sdlWindow_, &mode) == 0 && mode.refresh_rate > 0)
        frameMicros_ = 1000000 / mode.refresh_rate;
    wakeEvent_ = SDL_RegisterEvents(1);
    mainThread_ = std::this_thread::get_id();
    audio_ = SDLAudioOutput::open();
    AVAudioSetOutput(audio_);
    return true;
}

void SDLScreenDevice::fitFrame(const SDL_Rect& area)
{
    // The window manager tells the frame's size once it has framed the
    // window, in an event that may still be on its way. Without a window
    // manager nothing frames the window, no size comes, and the window is
    // already placed whole.
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int tries = 0; tries < 10; ++tries) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(sdlWindow_, &top, &left, &bottom, &right) != 0)
            return;
        if (top > 0 || left > 0 || bottom > 0 || right > 0)
            break;
        SDL_Delay(5);
    }
    if (top <= 0 && left <= 0 && bottom <= 0 && right <= 0)
        return;
    const int roomWidth = area.w - std::max(0, left) - std::max(0, right);
    const int roomHeight = area.h - std::max(0, top) - std::max(0, bottom);
    if (!forcedScale_ && roomWidth > 0 && roomHeight > 0) {
        scale_ = ScreenFitScale(points_, roomWidth, roomHeight, kLargestOpeningScale);
        SDL_SetWindowSize(sdlWindow_, pixels(points_.width, scale_), pixels(points_.height, scale_));
    }
    // SDL places the window's inside; the frame lies around it.
    SDL_SetWindowPosition(sdlWindow_,
                          ScreenFitOrigin(area.x + left, roomWidth, pixels(points_.width, scale_)),
                          ScreenFitOrigin(area.y + top, roomHeight, pixels(points_.height, scale_)));
}

void SDLScreenDevice::keepMinimumSize()
{
    int width = 0, height = 0, smallestWidth = 0, smallestHeight = 0;
    SDL_GetWindowSize(sdlWindow_, &width, &height);
    SDL_GetWindowMinimumSize(sdlWindow_, &smallestWidth, &smallestHeight);
    if (width < smallestWidth || height < smallestHeight)
        SDL_SetWindowSize(sdlWindow_, std::max(width, smallestWidth), std::max(height, smallestHeight));
}

void SDLScreenDevice::place(int pixelWidth, int pixelHeight)
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return;
    int width = 0, height = 0;
    SDL_GetWindowSize(sdlWindow_, &width, &height);
    // Pixels per window unit: 1, or more on a high-density display.
    const double density = width > 0 ? static_cast<double>(pixelWidth) / width : 1;
    placement_ = ScreenFitPlacement(points_, pixelWidth, pixelHeight, scale_ * density);
    scale_ = placement_.scale / density;
    input_.setPlacement(placement_.x / density, placement_.y / density, scale_);
}

void SDLScreenDevice::draw(const UIWindow& window)
{
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface)
        return;
    place(surface->w, surface->h);
    const ScreenPlacement& at = placement_;
    if (at.width <= 0 || at.height <= 0 || at.width > surface->w || at.height > surface->h)
        return;
    const std::vector<UIPixelRect> changed = renderer_.render(window, at.scale, at.width, at.height);
    if (renderer_.width() != at.width || renderer_.height() != at.height)
        return; // no picture yet: memory ran short
    if (surface != shownSurface_ || surface->w != shownWidth_ || surface->h != shownHeight_) {
        shownSurface_ = surface;
        shownWidth_ = surface->w;
        shownHeight_ = surface->h;
        showWhole_ = true;
    }
    if (showWhole_) {
        // The bars beside or below a screen resized out of its aspect.
        const SDL_Rect bars[] = {{0, 0, surface->w, at.y},
                                 {0, at.y + at.height, surface->w, surface->h - at.y - at.height},
                                 {0, at.y, at.x, at.height},
                                 {at.x + at.width, at.y, surface->w - at.x - at.width, at.height}};
        for (const SDL_Rect& bar : bars)
            if (bar.w > 0 && bar.h > 0)
                SDL_FillRect(surface, &bar, SDL_MapRGB(surface->format, 0, 0, 0));
        copyToSurface(surface, {UIPixelRect{0, 0, at.width, at.height}});
        SDL_UpdateWindowSurface(sdlWindow_);
        showWhole_ = false;
        return;
    }
    if (changed.empty())
        return;
    copyToSurface(surface, changed);
    std::vector<SDL_Rect> shown;
    for (const UIPixelRect& r : changed)
        shown.push_back(SDL_Rect{at.x + r.x, at.y + r.y, r.width, r.height});
    SDL_UpdateWindowSurfaceRects(sdlWindow_, shown.data(), static_cast<int>(shown.size()));
}

void SDLScreenDevice::copyToSurface(SDL_Surface* surface, const std::vector<UIPixelRect>& rects)
{
    const ScreenPlacement& at = placement_;
    const bool direct = surface->format->BytesPerPixel == 4
        && (surface->format->format == SDL_PIXELFORMAT_RGB888
            || surface->format->format == SDL_PIXELFORMAT_ARGB8888);
    if (direct) {
        if (SDL_MUSTLOCK(surface))
            SDL_LockSurface(surface);
        for (const UIPixelRect& r : rects)
            for (int y = r.y; y < r.bottom(); ++y)
                std::memcpy(static_cast<std::uint8_t*>(surface->pixels)
                                + static_cast<std::ptrdiff_t>(at.y + y) * surface->pitch
                                + static_cast<std::ptrdiff_t>(at.x + r.x) * 4,
                            renderer_.pixels() + static_cast<std::ptrdiff_t>(y) * renderer_.stride()
                                + static_cast<std::ptrdiff_t>(r.x) * 4,
                            static_cast<std::size_t>(r.width) * 4);
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
        return;
    }
    // The library converts to the window's own pixel format.
    SDL_Surface* drawn = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(renderer_.pixels()),
                                                            renderer_.width(), renderer_.height(), 32,
                                                            renderer_.stride(), SDL_PIXELFORMAT_ARGB8888);
    if (!drawn)
        return;
    SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_NONE);
    for (const UIPixelRect& r : rects) {
        SDL_Rect from{r.x, r.y, r.width, r.height};
        SDL_Rect to{at.x + r.x, at.y + r.y, r.width, r.height};
        SDL_BlitSurface(drawn, &from, surface, &to);
    }
    SDL_FreeSurface(drawn);
}

void SDLScreenDevice::handle(const SDL_Event& event, UIWindow* window)
{
    switch (event.type) {
    case SDL_QUIT:
        quit_ = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            quit_ = true;
        // Touches that follow a resize in the same batch of events map
        // through the new placement, before it is first drawn.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            keepMinimumSize();
            int width = 0, height = 0;
            SDL_GetWindowSizeInPixels(sdlWindow_, &width, &height);
            place(width, height);
        }
        // The window's surface is new after a resize, and the window system
        // asks for what it shows again after an exposure: the whole picture.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESIZED
            || event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN
            || event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_MAXIMIZED)
            showWhole_ = true;
        dirty_ = true;
        break;
    case SDL_DROPFILE:
        if (window)
            dirty_ = input_.handle(event, *window, 0, 0, 0, 0) || dirty_;
        SDL_free(event.drop.file);
        break;
    default:
        if (window) {
            int w = 0, h = 0, x = 0, y = 0;
            SDL_GetWindowSize(sdlWindow_, &w, &h);
            SDL_GetMouseState(&x, &y);
            dirty_ = input_.handle(event, *window, w, h, x, y) || dirty_;
        }
        break;
    }
}

void SDLScreenDevice::run(UIApplication& application)
{
    auto& loop = NSRunLoop::mainRunLoop();
    // Blocks posted from other threads wake the event wait; the main
    // thread's own schedules are seen before the loop waits again.
    const std::uint32_t wakeType = wakeEvent_;
    const std::thread::id mainThread = mainThread_;
    loop.setWakeHandler([wakeType, mainThread] {
        if (std::this_thread::get_id() == mainThread)
            return;
        SDL_Event wake{};
        wake.type = wakeType;
        SDL_PushEvent(&wake);
    });

    std::uint64_t seen = std::numeric_limits<std::uint64_t>::max();
    bool wasMoving = false;
    std::int64_t nextFrame = 0;
    while (!quit_) {
        loop.runPending();
        const auto window = application.keyWindow();
        if (loop.executedCount() != seen) {
            seen = loop.executedCount();
            dirty_ = true;
        }
        const bool moving = window && UIWindowIsAnimating(*window);
        // The frame after the last moving one shows where things came to rest.
        if (wasMoving && !moving)
            dirty_ = true;
        wasMoving = moving;
        std::int64_t now = loop.currentMicros();
        if (window && (dirty_ || moving) && now >= nextFrame) {
            draw(*window);
            dirty_ = false;
            nextFrame = now + frameMicros_;
        }

        std::int64_t wait = std::numeric_limits<std::int64_t>::max();
        now = loop.currentMicros();
        if (const auto due = loop.nextDueMicros())
            wait = std::max<std::int64_t>(0, *due - now);
        if (dirty_ || moving)
            wait = std::min(wait, std::max<std::int64_t>(0, nextFrame - now));
        const int timeout = wait == std::numeric_limits<std::int64_t>::max()
            ? -1
            : static_cast<int>(std::min<std::int64_t>((wait + 999) / 1000, 24 * 3600 * 1000));
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeout)) {
            handle(event, window.get());
            while (!quit_ && SDL_PollEvent(&event))
                handle(event, window.get());
        }
    }
    loop.setWakeHandler(nullptr);
}
