#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIPixelRect.h"
#include "UIKit/UIWindow.h"

#include <memory>
#include <string>
#include <vector>

// What decides the pixels of the window's picture at one moment, part by
// part (each view drawn, the alert shown), without drawing anything: where
// each part lies on the picture and everything about it that the drawing
// reads (its place and turn, size, opacity and those of the groups it is
// drawn in, the clips it is drawn under, colours, pictures, texts, ...).
// Two looks of the same window tell which rectangles of the picture may
// have changed between them; everything else is the same pixels. It costs
// a walk over the views: a window at rest can be asked every frame.
class UIWindowLook {
public:
    UIWindowLook() = default;

    // The look of the window at this moment on the main run loop's clock,
    // drawn at the scale into a picture of width x height pixels. Main
    // thread.
    static UIWindowLook of(const UIWindow& window, double scale, int width, int height);

    // The rectangles of the picture whose pixels may differ between the
    // window as it looked in `before` and as it looks now: around each part
    // that came, went or looks otherwise, before and now; the whole picture
    // when the picture's size or scale changed or a transition ran in
    // either. Few rectangles, the overlapping ones merged; none when
    // nothing changed.
    std::vector<UIPixelRect> changedSince(const UIWindowLook& before) const;

    // How many parts the picture is made of.
    std::size_t partCount() const { return parts_.size(); }

private:
    struct Part {
        const void* owner = nullptr; // the view or the alert
        UIPixelRect area;            // the pixels it may paint
        std::vector<double> numbers;
        std::vector<std::string> texts;
        // Pictures by identity: the reference keeps the picture's address
        // from naming another one.
        std::vector<std::weak_ptr<UIImage>> images;
        // For a picture drawn turned (whose pixels depend on where the
        // group it is drawn in begins): the pixels of each such group.
        std::vector<UIPixelRect> groups;

        bool looksLike(const Part& other) const;
    };
    struct Walk;

    // The rectangles grown so that each one that touches a group of a
    // turned picture holds all of it (each rectangle is drawn on its own).
    std::vector<UIPixelRect> wholeGroups(std::vector<UIPixelRect> rects) const;

    UIPixelRect picture_;
    double scale_ = 0;
    bool moving_ = false; // a transition runs: every pixel may change
    std::vector<Part> parts_;
};
