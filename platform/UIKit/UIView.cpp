/*
 * Implements view geometry, the subview tree, hit testing and the static animation transactions.
 * Each animatable setter first reads the value shown now and then stores the model value.
 * `changed` then either drops running animations of that property, when no transaction is open, or
 * records the first change in the innermost open transaction. `commitAnimations` turns each
 * recorded change into an Animation from that shown value to the current model value.
 * `presentedValue` interpolates along it using the main run loop's clock in microseconds.
 * Transactions form a stack, and only the innermost one receives changes and settings.
 */
#include "UIKit/UIView.h"

#include "Foundation/NSRunLoop.h"
#include "UIKit/UIViewController.h"

#include <algorithm>
#include <cmath>

namespace {
using Values = std::array<double, 6>;

// The view is held weakly so an open transaction does not keep a view alive; `from` is what was
// shown at the first change.
struct Change {
    std::weak_ptr<UIView> view;
    UIViewAnimatedProperty property;
    Values from;
};

struct Transaction {
    std::optional<std::string> id;
    void* context = nullptr;
    double duration = 0.2;
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    std::shared_ptr<NSObject> delegate;
    UIView::DidStop didStop;
    std::vector<Change> changes;
};

// This is a function-local static stack: nested `beginAnimations` calls push, and
// `commitAnimations` pops the innermost.
std::vector<Transaction>& openTransactions()
{
    static std::vector<Transaction> open;
    return open;
}

// Every animation start and duration is in these microseconds.
std::int64_t now() { return NSRunLoop::mainRunLoop().currentMicros(); }

// Cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
double bezier(double x1, double y1, double x2, double y2, double t)
{
    // Gives one coordinate of a cubic Bezier whose endpoints are 0 and 1.
    const auto component = [](double p1, double p2, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // Bisection finds the parameter s where the curve's x equals t; 40 halvings narrow s to within
    // 2^-40. Then y is taken at that s.
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (component(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return component(y1, y2, s);
}
} // namespace

double UIViewAnimationCurveValue(UIViewAnimationCurve curve, double t)
{
    // Clamping makes a fraction past the end give the final value.
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case UIViewAnimationCurve::EaseInOut:
        return bezier(0.42, 0, 0.58, 1, t);
    case UIViewAnimationCurve::EaseIn:
        return bezier(0.42, 0, 1, 1, t);
    case UIViewAnimationCurve::EaseOut:
        return bezier(0, 0, 0.58, 1, t);
    case UIViewAnimationCurve::Linear:
        return t;
    }
    return t;
}

UIView::UIView() = default;

UIView::UIView(CGRect frame) { setFrame(frame); }

std::shared_ptr<UIView> UIView::viewWithFrame(CGRect frame) { return std::make_shared<UIView>(frame); }

CGRect UIView::frame() const
{
    // The frame is derived from centre and size, and the transform is ignored. For example, centre
    // (50,40) and size 100 x 20 give origin (0,30).
    return CGRectMake(center_.x - size_.width / 2, center_.y - size_.height / 2, size_.width, size_.height);
}

void UIView::setFrame(CGRect frame)
{
    // The centre and the size are recorded as two separate changes, so each gets its own
    // animation.
    setCenter(CGPointMake(frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2));
    const Values before = presentedValue(UIViewAnimatedProperty::BoundsSize);
    size_ = frame.size;
    changed(UIViewAnimatedProperty::BoundsSize, before);
}

void UIView::setCenter(CGPoint center)
{
    const Values before = presentedValue(UIViewAnimatedProperty::Center);
    center_ = center;
    changed(UIViewAnimatedProperty::Center, before);
}

void UIView::setAlpha(CGFloat alpha)
{
    const Values before = presentedValue(UIViewAnimatedProperty::Alpha);
    alpha_ = alpha;
    changed(UIViewAnimatedProperty::Alpha, before);
}

void UIView::setTransform(CGAffineTransform transform)
{
    const Values before = presentedValue(UIViewAnimatedProperty::Transform);
    transform_ = transform;
    changed(UIViewAnimatedProperty::Transform, before);
}

// Each property is packed into six doubles, with unused slots left zero: alpha uses slot 0, centre
// and size use 0 to 1, and the transform uses all six.
Values UIView::modelValue(UIViewAnimatedProperty property) const
{
    switch (property) {
    case UIViewAnimatedProperty::Alpha:
        return {alpha_};
    case UIViewAnimatedProperty::Center:
        return {center_.x, center_.y};
    case UIViewAnimatedProperty::BoundsSize:
        return {size_.width, size_.height};
    case UIViewAnimatedProperty::Transform:
        return {transform_.a, transform_.b, transform_.c, transform_.d, transform_.tx, transform_.ty};
    }
    return {};
}

Values UIView::presentedValue(UIViewAnimatedProperty property) const
{
    // Animations are checked newest first, and ended ones are skipped so the model value shows
    // once they are over. For example, with start 0, duration 200000 and t 100000 the fraction is
    // 0.5; EaseInOut is symmetric and gives 0.5, so alpha going from 0 to 1 shows 0.5.
    const std::int64_t t = now();
    for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
        if (it->property != property || t >= it->start + it->duration)
            continue;
        const double fraction = it->duration > 0
            ? static_cast<double>(t - it->start) / static_cast<double>(it->duration)
            : 1.0;
        const double eased = UIViewAnimationCurveValue(it->curve, fraction);
        Values value{};
        for (std::size_t i = 0; i < value.size(); ++i)
            value[i] = it->from[i] + (it->to[i] - it->from[i]) * eased;
        return value;
    }
    return modelValue(property);
}

void UIView::changed(UIViewAnimatedProperty property, const Values& before)
{
    // With no transaction open, the presented value jumps straight to the model value.
    auto& open = openTransactions();
    const auto sameProperty = [property](const Animation& a) { return a.property == property; };
    if (open.empty()) {
        animations_.erase(std::remove_if(animations_.begin(), animations_.end(), sameProperty),
                          animations_.end());
        return;
    }
    auto& changes = open.back().changes;
    const auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!self)
        return; // still being made: nothing is shown yet
    for (const auto& change : changes)
        if (change.view.lock() == self && change.property == property)
            return; // the first change in a transaction keeps the start value
    // `before` is the value being shown, so a change in the middle of an animation starts the new
    // one from that point.
    changes.push_back(Change{self, property, before});
}

void UIView::addAnimation(const Animation& animation)
{
    // An animation of the same property is replaced, and ended ones are pruned so the list does
    // not grow.
    const std::int64_t t = now();
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const Animation& a) {
                                         return a.property == animation.property || t >= a.start + a.duration;
                                     }),
                      animations_.end());
    animations_.push_back(animation);
}

CGFloat UIView::presentedAlpha() const { return presentedValue(UIViewAnimatedProperty::Alpha)[0]; }

CGPoint UIView::presentedCenter() const
{
    const Values v = presentedValue(UIViewAnimatedProperty::Center);
    return CGPointMake(v[0], v[1]);
}

CGSize UIView::presentedSize() const
{
    const Values v = presentedValue(UIViewAnimatedProperty::BoundsSize);
    return CGSizeMake(v[0], v[1]);
}

CGAffineTransform UIView::presentedTransform() const
{
    const Values v = presentedValue(UIViewAnimatedProperty::Transform);
    return CGAffineTransform{v[0], v[1], v[2], v[3], v[4], v[5]};
}

bool UIView::hasRunningAnimations() const
{
    const std::int64_t t = now();
    return std::any_of(animations_.begin(), animations_.end(),
                       [t](const Animation& a) { return t < a.start + a.duration; });
}

void UIView::addSubview(const std::shared_ptr<UIView>& view)
{
    // Appending makes the view frontmost, and `hitTest` visits subviews in reverse to match.
    insertSubviewAtIndex(view, static_cast<std::ptrdiff_t>(subviews_.size()));
}

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::ptrdiff_t index)
{
    if (!view || view.get() == this)
        return;
    // The parameter may refer to an element of the old parent's list, which `removeFromSuperview`
    // erases; the copy keeps the view alive through that.
    const auto keep = view;
    view->removeFromSuperview();
    // A negative index becomes 0 and one past the end appends. If the view was already a subview
    // here, the index counts after its removal.
    index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(subviews_.size()));
    subviews_.insert(subviews_.begin() + index, keep);
    // The parent owns its children through `subviews_` and each child points back weakly, so no
    // ownership cycle forms.
    keep->superview_ = std::static_pointer_cast<UIView>(shared_from_this());
}

void UIView::removeFromSuperview()
{
    const auto parent = superview_.lock();
    if (!parent)
        return;
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [this](const std::shared_ptr<UIView>& v) { return v.get() == this; }),
                   siblings.end());
    superview_.reset();
}

bool UIView::pointInside(CGPoint point) const
{
    // The test is half-open: a point at x equal to the width is outside.
    return point.x >= 0 && point.y >= 0 && point.x < size_.width && point.y < size_.height;
}

std::shared_ptr<UIView> UIView::hitTest(CGPoint point)
{
    // This view is tested before its subviews, so a hidden or non-interactive parent hides its
    // whole subtree from touches.
    if (hidden_ || alpha_ < 0.01 || !userInteraction_ || !pointInside(point))
        return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const CGRect f = (*it)->frame();
        // The point is moved into the subview's coordinates using the model frame.
        if (auto hit = (*it)->hitTest(CGPointMake(point.x - f.origin.x, point.y - f.origin.y)))
            return hit;
    }
    // When no subview takes the point, this view is the hit.
    return std::static_pointer_cast<UIView>(shared_from_this());
}

CGPoint UIView::convertPointFromWindow(CGPoint point) const
{
    CGPoint local = point;
    // Each view's frame origin is subtracted except the root's. For example, a view at (10,20) in
    // a root turns window point (15,25) into (5,5).
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        const CGRect f = v->frame();
        if (v->superview_.expired())
            break;
        local.x -= f.origin.x;
        local.y -= f.origin.y;
    }
    return local;
}

std::shared_ptr<UIResponder> UIView::nextResponder() const
{
    // A controller's view hands events to its controller first, and the controller in turn returns
    // the view's superview.
    if (const auto controller = controller_.lock())
        return controller;
    return superview_.lock();
}

void UIView::setViewController(const std::shared_ptr<UIViewController>& controller)
{
    controller_ = controller;
}

void UIView::beginAnimations(std::optional<std::string> animationID, void* context)
{
    Transaction transaction;
    transaction.id = std::move(animationID);
    transaction.context = context;
    openTransactions().push_back(std::move(transaction));
}

void UIView::setAnimationDuration(double seconds)
{
    // Settings affect only the innermost open transaction and are ignored when none is open; a
    // negative duration becomes 0.
    if (!openTransactions().empty())
        openTransactions().back().duration = std::max(seconds, 0.0);
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve)
{
    if (!openTransactions().empty())
        openTransactions().back().curve = curve;
}

void UIView::setAnimationDelegate(std::shared_ptr<NSObject> delegate)
{
    if (!openTransactions().empty())
        openTransactions().back().delegate = std::move(delegate);
}

void UIView::setAnimationDidStop(DidStop didStop)
{
    if (!openTransactions().empty())
        openTransactions().back().didStop = std::move(didStop);
}

bool UIView::areAnimationsOpen() { return !openTransactions().empty(); }

// Each change becomes an animation from the value shown before it to the
// model value; the did-stop callback is due when the duration is over, and
// the run loop holds the delegate until then.
void UIView::commitAnimations()
{
    auto& open = openTransactions();
    if (open.empty())
        return;
    // The transaction is moved out before the pop so its contents survive.
    Transaction transaction = std::move(open.back());
    open.pop_back();
    const std::int64_t start = now();
    // Seconds become microseconds, so 0.2 gives 200000. A zero duration yields an animation that
    // is already over, so the new value shows at once.
    const auto duration = static_cast<std::int64_t>(std::llround(transaction.duration * 1e6));
    for (const auto& change : transaction.changes) {
        const auto view = change.view.lock();
        if (!view)
            continue;
        Animation animation;
        animation.property = change.property;
        animation.from = change.from;
        // `to` is the model value at commit time, so several changes of one property in a
        // transaction animate from the first shown value to the last value set.
        animation.to = view->modelValue(change.property);
        animation.start = start;
        animation.duration = duration;
        animation.curve = transaction.curve;
        view->addAnimation(animation);
    }
    // The callback is scheduled only when both a delegate and a did-stop function are set.
    if (!transaction.delegate || !transaction.didStop)
        return;
    // The lambda holds a copy of the delegate's shared pointer, keeping it alive until the call,
    // and it always passes true for finished.
    NSRunLoop::mainRunLoop().scheduleAtMicros(
        start + duration,
        [delegate = transaction.delegate, didStop = transaction.didStop, id = transaction.id,
         context = transaction.context] { didStop(*delegate, id, true, context); });
}
