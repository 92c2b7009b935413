#pragma once

#include "UIKit/UIView.h"

#include <memory>
#include <vector>

// The spinner a phone shows while it works on something: eight white dots
// in a ring on a dark rounded-off square, the brightest one stepping round
// twelve times a second on the main run loop while it animates. Hidden
// while stopped. Main thread only.
class UIActivityIndicatorView : public UIView {
public:
    static constexpr int kDots = 8;
    static constexpr double kStepSeconds = 1.0 / 12;
    static constexpr CGFloat kSide = 40;

    // A stopped spinner of kSide x kSide points centred on the point.
    static std::shared_ptr<UIActivityIndicatorView> makeAt(CGPoint center);

    // Shows the spinner and starts its steps.
    void startAnimating();
    // Hides it; the step already scheduled does nothing.
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The dot drawn brightest now (0 to kDots - 1).
    int leadingDot() const { return lead_; }

    explicit UIActivityIndicatorView(CGRect frame);

private:
    void build();
    void showStep();
    void scheduleStep();

    std::vector<std::shared_ptr<UIView>> dots_;
    bool animating_ = false;
    int lead_ = 0;
    // Ties each scheduled step to the start that scheduled it, so a stop
    // and a new start never leave two chains of steps running.
    unsigned generation_ = 0;
};
using UIActivityIndicatorViewPtr = std::shared_ptr<UIActivityIndicatorView>;
