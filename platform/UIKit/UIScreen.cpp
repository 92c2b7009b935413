/*
 * Holds the main screen's bounds: 320 by 568 points unless the environment or setBounds changes
 * the height.
 */
#include "UIKit/UIScreen.h"

#include <cstdlib>

UIScreen::UIScreen() : bounds_(CGRectMake(0, 0, 320, 568))
{
    if (const char* text = std::getenv("TAVRO_SCREEN_HEIGHT"); text && *text) {
        char* end = nullptr;
        const double height = std::strtod(text, &end);
        // The whole string must be a number: "480" sets the height to 480, while "480pt", 0 or
        // 20000 keep 568.
        if (*end == '\0' && height > 0 && height < 10000)
            bounds_.size.height = height;
    }
}

UIScreen& UIScreen::mainScreen()
{
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const { return bounds_; }

void UIScreen::setBounds(CGRect bounds) { bounds_ = bounds; }
