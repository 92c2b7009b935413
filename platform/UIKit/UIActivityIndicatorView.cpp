/*
 * Builds the ring of dots once, then animates by changing each dot's alpha. The lead dot moves one
 * place per step, and each step schedules the next on the main run loop. A generation counter,
 * raised by every start and stop, lets a step scheduled before either one see that it is out of
 * date and end its chain.
 */
#include "UIKit/UIActivityIndicatorView.h"

#include "Foundation/NSRunLoop.h"

#include <cmath>

namespace {
constexpr CGFloat kDotSide = 5;
constexpr CGFloat kRingRadius = 11;
} // namespace

UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame) : UIView(frame) {}

std::shared_ptr<UIActivityIndicatorView> UIActivityIndicatorView::makeAt(CGPoint center)
{
    auto view = std::make_shared<UIActivityIndicatorView>(
        CGRectMake(center.x - kSide / 2, center.y - kSide / 2, kSide, kSide));
    view->build();
    return view;
}

void UIActivityIndicatorView::build()
{
    setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.55));
    setUserInteractionEnabled(false);
    setHidden(true);
    for (int i = 0; i < kDots; ++i) {
        // Dot 0 sits at the top of the ring and the rest follow clockwise. For i = 0, x = 20 + 0 -
        // 2.5 = 17.5 and y = 20 - 11 - 2.5 = 6.5, the dot's top-left corner.
        const double angle = 2 * M_PI * i / kDots;
        const CGFloat x = kSide / 2 + kRingRadius * std::sin(angle) - kDotSide / 2;
        const CGFloat y = kSide / 2 - kRingRadius * std::cos(angle) - kDotSide / 2;
        auto dot = UIView::viewWithFrame(CGRectMake(x, y, kDotSide, kDotSide));
        dot->setBackgroundColor(UIColor::whiteColor());
        dot->setUserInteractionEnabled(false);
        addSubview(dot);
        dots_.push_back(std::move(dot));
    }
    showStep();
}

// The leading dot is whole, the ones behind it fade.
void UIActivityIndicatorView::showStep()
{
    for (int i = 0; i < kDots; ++i) {
        // This is how many steps the dot trails the lead, wrapped round the ring. With lead 2, dot
        // 0 is 2 behind (alpha about 0.77) and dot 3 is 7 behind, the faintest at 0.2.
        const int behind = (lead_ - i + kDots) % kDots;
        dots_[static_cast<std::size_t>(i)]->setAlpha(1.0 - 0.8 * behind / (kDots - 1));
    }
}

void UIActivityIndicatorView::startAnimating()
{
    setHidden(false);
    if (animating_)
        return;
    animating_ = true;
    ++generation_;
    scheduleStep();
}

void UIActivityIndicatorView::stopAnimating()
{
    animating_ = false;
    ++generation_;
    setHidden(true);
}

void UIActivityIndicatorView::scheduleStep()
{
    // The pointer is weak so that a pending step never keeps a discarded spinner alive.
    const std::weak_ptr<UIActivityIndicatorView> weak = self<UIActivityIndicatorView>();
    NSRunLoop::mainRunLoop().schedule(kStepSeconds, [weak, generation = generation_] {
        const auto view = weak.lock();
        if (!view || !view->animating_ || view->generation_ != generation)
            return;
        view->lead_ = (view->lead_ + 1) % kDots;
        view->showStep();
        view->scheduleStep();
    });
}
