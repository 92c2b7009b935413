#include "Device/SDLScreenDevice.h"

#include "Foundation/NSBundleInfo.h"
#include "Foundation/NSRunLoop.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

SDLScreenDevice::SDLScreenDevice(double scale) : scale_(scale), input_(scale) {}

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
    const CGSize points = UIScreen::mainScreen().bounds().size;
    const int width = static_cast<int>(std::lround(points.width * scale_));
    const int height = static_cast<int>(std::lround(points.height * scale_));
    const auto name = NSBundleObjectForInfoDictionaryKey(NSBundle::mainBundle(), "CFBundleDisplayName");
    sdlWindow_ = SDL_CreateWindow(name ? name->UTF8String().c_str() : "", SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
    if (!sdlWindow_) {
        std::fprintf(stderr, "cannot open a window: %s\n", SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(sdlWindow_, &mode) == 0 && mode.refresh_rate > 0)
        frameMicros_ = 1000000 / mode.refresh_rate;
    wakeEvent_ = SDL_RegisterEvents(1);
    mainThread_ = std::this_thread::get_id();
    audio_ = SDLAudioOutput::open();
    AVAudioSetOutput(audio_);
    return true;
}

void SDLScreenDevice::draw(const UIWindow& window)
{
    SDL_Surface* surface = SDL_GetWindowSurface(sdlWindow_);
    if (!surface)
        return;
    const bool direct = surface->format->BytesPerPixel == 4
        && (surface->format->format == SDL_PIXELFORMAT_RGB888
            || surface->format->format == SDL_PIXELFORMAT_ARGB8888);
    if (direct) {
        if (SDL_MUSTLOCK(surface))
            SDL_LockSurface(surface);
        UIWindowDraw(window, scale_, static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h,
                     surface->pitch);
        if (SDL_MUSTLOCK(surface))
            SDL_UnlockSurface(surface);
    } else {
        const int stride = surface->w * 4;
        spare_.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(surface->h));
        UIWindowDraw(window, scale_, spare_.data(), surface->w, surface->h, stride);
        SDL_Surface* drawn = SDL_CreateRGBSurfaceWithFormatFrom(spare_.data(), surface->w, surface->h, 32,
                                                                stride, SDL_PIXELFORMAT_ARGB8888);
        if (drawn) {
            SDL_BlitSurface(drawn, nullptr, surface, nullptr);
            SDL_FreeSurface(drawn);
        }
    }
    SDL_UpdateWindowSurface(sdlWindow_);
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
