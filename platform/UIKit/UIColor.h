/*
 * Holds an immutable colour whose four components are stored as given, with no clamping. Each
 * factory call makes a new shared const object, so two whiteColor calls give equal colours that a
 * pointer comparison tells apart.
 */
#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

#include <memory>

// A colour: red, green, blue and alpha, each 0 to 1.
class UIColor : public NSObject {
public:
    UIColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
        : red_(red), green_(green), blue_(blue), alpha_(alpha)
    {
    }
    static std::shared_ptr<const UIColor> colorWithRed(CGFloat red, CGFloat green, CGFloat blue,
                                                       CGFloat alpha)
    {
        return std::make_shared<const UIColor>(red, green, blue, alpha);
    }
    static std::shared_ptr<const UIColor> whiteColor() { return colorWithRed(1, 1, 1, 1); }
    static std::shared_ptr<const UIColor> blackColor() { return colorWithRed(0, 0, 0, 1); }
    static std::shared_ptr<const UIColor> clearColor() { return colorWithRed(0, 0, 0, 0); }

    CGFloat red() const { return red_; }
    CGFloat green() const { return green_; }
    CGFloat blue() const { return blue_; }
    CGFloat alpha() const { return alpha_; }

private:
    CGFloat red_, green_, blue_, alpha_;
};
using UIColorPtr = std::shared_ptr<const UIColor>;
