/*
 * Plays frame animations from the main run loop's clock: startAnimating records the start time,
 * and isAnimating and displayedImage work from the time elapsed since then, so no timer advances
 * the frames. When the repeats run out, the still image shows again.
 */
#include "UIKit/UIImageView.h"

#include "Foundation/NSRunLoop.h"

#include <cmath>

UIImageView::UIImageView() { setUserInteractionEnabled(false); }

UIImageView::UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }

void UIImageView::startAnimating()
{
    // Refusing an empty list lets displayedImage divide by the frame count.
    if (animationImages_.empty())
        return;
    started_ = true;
    startedAt_ = NSRunLoop::mainRunLoop().currentMicros();
}

void UIImageView::stopAnimating() { started_ = false; }

bool UIImageView::isAnimating() const
{
    if (!started_ || animationImages_.empty())
        return false;
    if (animationRepeatCount_ <= 0)
        return true;
    const double elapsed = static_cast<double>(NSRunLoop::mainRunLoop().currentMicros() - startedAt_) / 1e6;
    // Example: a 2 s duration with 3 repeats ends the animation 6 s after the start.
    return elapsed < animationDuration_ * animationRepeatCount_;
}

UIImagePtr UIImageView::displayedImage() const
{
    if (!isAnimating())
        return image_;
    const double count = static_cast<double>(animationImages_.size());
    // Example: 4 frames over 2 s show 0.5 s each, so 1.2 s in gives frame 2; with no duration,
    // frames run at 30 per second.
    const double perFrame = animationDuration_ > 0 ? animationDuration_ / count : 1.0 / 30.0;
    const double elapsed = static_cast<double>(NSRunLoop::mainRunLoop().currentMicros() - startedAt_) / 1e6;
    // A small allowance keeps a frame boundary that falls on an exact event
    // time on the later frame despite rounding.
    const auto index = static_cast<std::size_t>(std::floor(elapsed / perFrame + 1e-9))
        % animationImages_.size();
    return animationImages_[index];
}
