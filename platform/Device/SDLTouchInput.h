#pragma once

#include "UIKit/UIWindow.h"

#include <SDL.h>

// Turns the window system's pointer events into the phone's input for the
// window: the primary mouse button and one finger at a time are a touch
// (down, moves while down, up), the wheel scrolls what lies under the
// pointer, the arrow keys up and down, the page keys, Home and End go to
// the window, and a dropped file goes to the screen in front. Coordinates
// arrive in window units (fingers as fractions of the window); the screen
// lies at an origin in those units and at a scale of units per point, so
// a unit (x, y) is the point ((x - originX) / scale, (y - originY) / scale).
class SDLTouchInput {
public:
    explicit SDLTouchInput(double scale) : scale_(scale) {}

    // Where the screen now lies in the window; requires a positive scale.
    void setPlacement(double originX, double originY, double scale)
    {
        originX_ = originX;
        originY_ = originY;
        scale_ = scale;
    }

    // Hands the event to the window; answers whether it was input the
    // window may now look different after. The window is width x height
    // units; (pointerX, pointerY) is where the mouse is, for the wheel.
    bool handle(const SDL_Event& event, UIWindow& window, int width, int height, int pointerX, int pointerY);

private:
    CGPoint pointAt(double x, double y) const
    {
        return CGPointMake((x - originX_) / scale_, (y - originY_) / scale_);
    }

    double originX_ = 0;
    double originY_ = 0;
    double scale_;
    bool fingerDown_ = false;
    SDL_FingerID finger_ = 0;
};
