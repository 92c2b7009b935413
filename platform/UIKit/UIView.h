#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIResponder.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIViewController;

enum class UIViewContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Center };
enum class UIViewAnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The animatable properties of a view.
enum class UIViewAnimatedProperty { Alpha, Center, BoundsSize, Transform };

// Layer look used by the drawing (a subset of the platform's layer).
struct UIViewLayerLook {
    bool masksToBounds = false;
    CGSize shadowOffset{0, -3};
    CGFloat shadowOpacity = 0;
    CGFloat shadowRadius = 3;
    UIColorPtr shadowColor;
};

// A rectangle on screen with subviews. Geometry is kept as the platform
// keeps it: centre and bounds size in the superview's coordinates, and a
// transform about the centre.
//
// Animation transactions (beginAnimations .. commitAnimations) are static
// and main-thread only. A property changed inside a transaction takes its
// new (model) value at once, so reading it back gives the new value, while
// the presented value (what is drawn) moves from where it was shown to the
// new value over the duration. A change outside any transaction ends any
// running animation of that property.
class UIView : public UIResponder {
public:
    UIView();
    explicit UIView(CGRect frame);
    static std::shared_ptr<UIView> viewWithFrame(CGRect frame);

    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return CGRect{{0, 0}, size_}; }
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center);
    CGFloat alpha() const { return alpha_; }
    void setAlpha(CGFloat alpha);
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform transform);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    UIColorPtr backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColorPtr color) { backgroundColor_ = std::move(color); }
    bool isUserInteractionEnabled() const { return userInteraction_; }
    void setUserInteractionEnabled(bool enabled) { userInteraction_ = enabled; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool value) { clipsToBounds_ = value; }
    UIViewLayerLook& layer() { return layer_; }
    const UIViewLayerLook& layer() const { return layer_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // What is shown at this moment, animations included.
    CGFloat presentedAlpha() const;
    CGPoint presentedCenter() const;
    CGSize presentedSize() const;
    CGAffineTransform presentedTransform() const;
    bool hasRunningAnimations() const;

    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::ptrdiff_t index);
    void removeFromSuperview();

    // The deepest visible, interactive descendant (or this view) under the
    // point, given in this view's coordinates; nil when none. Hidden views,
    // alpha below 0.01 and interaction off pass the touch by. Model values
    // are used, not animated ones.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point);
    bool pointInside(CGPoint point) const;
    // Converts a point from the window's coordinates (transforms ignored).
    CGPoint convertPointFromWindow(CGPoint point) const;

    // A view whose content scrolls moves it up by dy points (down when
    // negative), as a finger or the mouse wheel asks, and answers true; a
    // view that does not scroll answers false.
    virtual bool scrollContentBy(CGFloat dy) { return false; }

    std::shared_ptr<UIResponder> nextResponder() const override;
    // A storyboard's delegate=owner: a view with a delegate takes the
    // screen as its delegate. False for a view without one, or a screen
    // that is not the kind of delegate it takes.
    virtual bool connectDelegate(const std::shared_ptr<NSObject>& owner) { return false; }
    void setViewController(const std::shared_ptr<UIViewController>& controller);

    // Animation transactions.
    static void beginAnimations(std::optional<std::string> animationID, void* context);
    static void setAnimationDuration(double seconds);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationDelegate(std::shared_ptr<NSObject> delegate);
    // The did-stop selector: a member of the delegate's class taking the
    // animation id (nil for none), whether it finished and the context.
    using DidStop = std::function<void(NSObject& delegate, const std::optional<std::string>&, bool finished,
                                       void* context)>;
    static void setAnimationDidStop(DidStop didStop);
    template <class T>
    static void setAnimationDidStopSelector(void (T::*selector)(const std::optional<std::string>&, bool,
                                                                void*))
    {
        setAnimationDidStop([selector](NSObject& delegate, const std::optional<std::string>& id,
                                       bool finished, void* context) {
            if (auto* target = dynamic_cast<T*>(&delegate))
                (target->*selector)(id, finished, context);
        });
    }
    static void commitAnimations();
    static bool areAnimationsOpen();

    struct Animation {
        UIViewAnimatedProperty property;
        std::array<double, 6> from{};
        std::array<double, 6> to{};
        std::int64_t start = 0;
        std::int64_t duration = 0;
        UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    };
    void addAnimation(const Animation& animation);

private:
    std::array<double, 6> modelValue(UIViewAnimatedProperty property) const;
    std::array<double, 6> presentedValue(UIViewAnimatedProperty property) const;
    void changed(UIViewAnimatedProperty property, const std::array<double, 6>& before);

    CGPoint center_{0, 0};
    CGSize size_{0, 0};
    CGFloat alpha_ = 1;
    CGAffineTransform transform_{};
    bool hidden_ = false;
    UIColorPtr backgroundColor_;
    bool userInteraction_ = true;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool clipsToBounds_ = false;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    UIViewLayerLook layer_;
    std::string name_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::weak_ptr<UIView> superview_;
    std::weak_ptr<UIViewController> controller_;
    std::vector<Animation> animations_;
};
using UIViewPtr = std::shared_ptr<UIView>;

// The value of an animation curve at the fraction t (0 to 1) of its time.
double UIViewAnimationCurveValue(UIViewAnimationCurve curve, double t);
