#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Device/SDLAudioOutput.h"
#include "Device/SDLTouchInput.h"
#include "Device/ScreenFit.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "UIKit/UIWindowRenderer.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// The phone's screen, touch and speaker on a Linux desktop: a window of
// the main screen's size in points times the scale, titled with the
// bundle's display name, drawn by the window renderer. Unless a scale is
// forced, the window opens at the largest scale up to 2 at which it fits,
// frame included, in the first display's usable area (without panels),
// and is placed on that area whole; it is never made or shrunk below the
// scale at which the smallest text stays legible (kScreenFitSmallestScale),
// even where that does not fit. The user may resize it: the screen is
// then drawn at the largest scale that fits, its aspect kept, centred
// between black bars, and touches map through the same placement. On a
// high-density display the window's pixels are the display's. The primary mouse
// button and fingers are touches (a drag moves the finger, the wheel
// scrolls); sounds go to the default sound device
// (recorded only when there is none); a file dropped onto the window goes
// to the screen in front (UIWindow::dropFile).
//
// The loop sleeps in the window system's event wait until an input event,
// the next due event of the main run loop or a block posted from another
// thread wakes it. It draws after anything ran or was touched and while
// something moves, at most once a display refresh, and not at all when
// nothing changes; a frame draws only the parts of the screen that changed
// and hands the window system only the pixels that did (UIWindowRenderer).
class SDLScreenDevice : public UIApplicationDevice {
public:
    // `scale`: window units per point, forced; nothing to fit the display.
    explicit SDLScreenDevice(std::optional<double> scale);
    ~SDLScreenDevice() override;
    SDLScreenDevice(const SDLScreenDevice&) = delete;
    SDLScreenDevice& operator=(const SDLScreenDevice&) = delete;

    bool open() override;
    void run(UIApplication& application) override;

private:
    void handle(const SDL_Event& event, UIWindow* window);
    void draw(const UIWindow& window);
    // Copies the rectangles of the renderer's pixels into the window's
    // surface, at the screen's place in it.
    void copyToSurface(SDL_Surface* surface, const std::vector<UIPixelRect>& rects);
    void fitFrame(const SDL_Rect& area);
    // A window made smaller than its minimum size (by a window system that
    // ignores the size hints) is put back to it.
    void keepMinimumSize();
    // Lays the screen into the window's drawable of the size in pixels.
    void place(int pixelWidth, int pixelHeight);

    std::optional<double> forcedScale_;
    CGSize points_{320, 568};
    double scale_ = 2; // window units per point
    ScreenPlacement placement_;
    SDL_Window* sdlWindow_ = nullptr;
    std::shared_ptr<SDLAudioOutput> audio_;
    std::uint32_t wakeEvent_ = 0;
    std::thread::id mainThread_;
    bool quit_ = false;
    bool dirty_ = true;
    SDLTouchInput input_;
    std::int64_t frameMicros_ = 16667;
    UIWindowRenderer renderer_;
    // The window's surface must be given the whole picture and the bars:
    // it is new, or the window system lost what it showed.
    bool showWhole_ = true;
    const SDL_Surface* shownSurface_ = nullptr;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
};
