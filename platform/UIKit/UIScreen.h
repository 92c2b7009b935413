#pragma once

#include "CoreGraphics/CGGeometry.h"

// The main screen. Its size in points is a setting: 320 wide, and 568 high
// unless the environment variable TAVRO_SCREEN_HEIGHT or setBounds says
// otherwise (the phones the layouts were made for are 480 and 568 high).
class UIScreen {
public:
    static UIScreen& mainScreen();

    CGRect bounds() const;
    void setBounds(CGRect bounds);

private:
    UIScreen();
    CGRect bounds_;
};
