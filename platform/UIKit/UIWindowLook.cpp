#include "UIKit/UIWindowLook.h"

#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIRendering.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

namespace {
// Pixels around what a part paints that its drawing may still touch: the
// smoothed edges of shapes and text, and the reach of a picture's filter
// past its edge when the picture is enlarged or turned (up to about half a
// picture pixel, a point at most).
int marginPixels(double scale) { return 2 + static_cast<int>(std::ceil(scale)); }

// Texts are laid out once per text, style, width and scale: the walk runs
// at every frame and laying out is the dearest part of it.
const UITextExtent& textExtent(const std::string& text, double size, bool bold, double width,
                               NSTextAlignment alignment, double scale)
{
    using Key = std::tuple<std::string, double, bool, double, int, double>;
    thread_local std::map<Key, UITextExtent> measured;
    Key key{text, size, bold, width, static_cast<int>(alignment), scale};
    if (const auto found = measured.find(key); found != measured.end())
        return found->second;
    // Texts that come and go (a counter) must not fill memory.
    if (measured.size() >= 1024)
        measured.clear();
    return measured.emplace(std::move(key), UITextExtentAtScale(text, size, bold, width, alignment, scale))
        .first->second;
}

void pushColor(std::vector<double>& numbers, const UIColorPtr& color)
{
    if (!color) {
        numbers.push_back(-1);
        return;
    }
    numbers.insert(numbers.end(), {color->red(), color->green(), color->blue(), color->alpha()});
}

void pushTransform(std::vector<double>& numbers, const CGAffineTransform& t)
{
    numbers.insert(numbers.end(), {t.a, t.b, t.c, t.d, t.tx, t.ty});
}

void pushRect(std::vector<double>& numbers, const CGRect& r)
{
    numbers.insert(numbers.end(), {r.origin.x, r.origin.y, r.size.width, r.size.height});
}

CGRect unionRect(const CGRect& a, const CGRect& b)
{
    const double left = std::min(a.origin.x, b.origin.x), top = std::min(a.origin.y, b.origin.y);
    const double right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double bottom = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return CGRectMake(left, top, right - left, bottom - top);
}

// Nothing when the two do not meet.
std::optional<CGRect> intersection(const CGRect& a, const CGRect& b)
{
    const double left = std::max(a.origin.x, b.origin.x), top = std::max(a.origin.y, b.origin.y);
    const double right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (!(right > left && bottom > top))
        return std::nullopt;
    return CGRectMake(left, top, right - left, bottom - top);
}

CGRect grown(const CGRect& r, double by)
{
    return CGRectMake(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by);
}

// The whole pixels holding the rectangle of device coordinates, and the
// margin around them; empty for a rectangle too large to name in pixels.
UIPixelRect pixelsAround(const CGRect& r, int margin, const UIPixelRect& picture)
{
    const double left = std::floor(r.origin.x) - margin, top = std::floor(r.origin.y) - margin;
    const double right = std::ceil(r.origin.x + r.size.width) + margin;
    const double bottom = std::ceil(r.origin.y + r.size.height) + margin;
    // Clamped to the picture first: a view far off screen stays in range.
    const double l = std::clamp(left, 0.0, static_cast<double>(picture.width));
    const double t = std::clamp(top, 0.0, static_cast<double>(picture.height));
    const double rr = std::clamp(right, 0.0, static_cast<double>(picture.width));
    const double b = std::clamp(bottom, 0.0, static_cast<double>(picture.height));
    if (!(rr > l && b > t))
        return {};
    return {static_cast<int>(l), static_cast<int>(t), static_cast<int>(rr - l), static_cast<int>(b - t)};
}

// Merges rectangles that overlap or nearly touch, and the cheapest pairs
// while there are many: each rectangle is drawn, compared and shown on its
// own.
std::vector<UIPixelRect> merged(std::vector<UIPixelRect> rects)
{
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const UIPixelRect& r) { return r.isEmpty(); }),
                rects.end());
    constexpr std::size_t kMany = 64, kMost = 8;
    if (rects.size() > kMany) {
        UIPixelRect all;
        for (const auto& r : rects)
            all = UIPixelRectUnion(all, r);
        return {all};
    }
    for (;;) {
        // The pair whose union adds the fewest pixels to the two.
        std::int64_t bestCost = 0;
        std::size_t bestI = 0, bestJ = 0;
        bool found = false;
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const std::int64_t cost = UIPixelRectUnion(rects[i], rects[j]).area() - rects[i].area()
                    - rects[j].area() + UIPixelRectIntersection(rects[i], rects[j]).area();
                if (!found || cost < bestCost) {
                    bestCost = cost;
                    bestI = i;
                    bestJ = j;
                    found = true;
                }
            }
        // Overlapping or close ones always; others only while there are
        // too many to draw one by one.
        const std::int64_t smaller = found ? std::min(rects[bestI].area(), rects[bestJ].area()) : 0;
        if (!found || (bestCost > smaller / 4 && rects.size() <= kMost))
            break;
        rects[bestI] = UIPixelRectUnion(rects[bestI], rects[bestJ]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
    return rects;
}
} // namespace

bool UIWindowLook::Part::looksLike(const Part& other) const
{
    if (owner != other.owner || area != other.area || numbers != other.numbers || texts != other.texts
        || images.size() != other.images.size())
        return false;
    for (std::size_t i = 0; i < images.size(); ++i)
        if (images[i].owner_before(other.images[i]) || other.images[i].owner_before(images[i]))
            return false;
    return true;
}

struct UIWindowLook::Walk {
    UIWindowLook& look;
    int margin;

    // What encloses a view: the groups it is drawn in (their opacity) and
    // the clips it is drawn under (their place), outermost first, the
    // clips' device rectangle, and the pixels of each group.
    struct Enclosure {
        std::vector<double> numbers;
        std::optional<CGRect> clip;
        std::vector<UIPixelRect> groups;
    };

    // The pixels a group begun under the enclosure's clips takes (the
    // drawing library makes it as large as the clip).
    UIPixelRect groupPixels(const Enclosure& enclosure) const
    {
        return enclosure.clip ? pixelsAround(*enclosure.clip, margin, look.picture_) : look.picture_;
    }

    // The view and its subviews, as the drawing draws them (drawView).
    void addView(const UIView& view, const CGAffineTransform& parentToDevice, const Enclosure& enclosure)
    {
        const double alpha = std::clamp(view.presentedAlpha(), 0.0, 1.0);
        if (view.isHidden() || alpha <= 0 || dynamic_cast<const UIAlertView*>(&view))
            return;
        const CGPoint center = view.presentedCenter();
        const CGSize size = view.presentedSize();
        // Its top left to its centre, turned, then to the centre's place.
        const CGAffineTransform toDevice = CGAffineTransformConcat(
            CGAffineTransformConcat(
                CGAffineTransformConcat(CGAffineTransformMakeTranslation(-size.width / 2, -size.height / 2),
                                        view.presentedTransform()),
                CGAffineTransformMakeTranslation(center.x, center.y)),
            parentToDevice);
        Part part;
        part.owner = &view;
        auto& n = part.numbers;
        n = enclosure.numbers;
        pushTransform(n, toDevice);
        n.insert(n.end(), {size.width, size.height, alpha, view.clipsToBounds() ? 1.0 : 0.0,
                           view.layer().masksToBounds ? 1.0 : 0.0, static_cast<double>(view.contentMode())});
        pushColor(n, view.backgroundColor());
        CGRect extent = CGRectMake(0, 0, size.width, size.height);
        const auto& layer = view.layer();
        n.push_back(layer.shadowOpacity);
        if (layer.shadowOpacity > 0) {
            n.insert(n.end(), {layer.shadowRadius, layer.shadowOffset.width, layer.shadowOffset.height});
            pushColor(n, layer.shadowColor);
            extent = grown(extent, std::max<double>(layer.shadowRadius, 1)
                                       + std::max(std::abs(layer.shadowOffset.width),
                                                  std::abs(layer.shadowOffset.height)));
        }
        const double textScale = std::hypot(toDevice.a, toDevice.b);
        if (const auto* imageView = dynamic_cast<const UIImageView*>(&view)) {
            const auto image = imageView->displayedImage();
            part.images.emplace_back(image);
            // A picture at its own size may reach past the view.
            if (image && view.contentMode() == UIViewContentMode::Center) {
                const CGSize own = image->size();
                extent = unionRect(extent, CGRectMake((size.width - own.width) / 2, (size.height - own.height) / 2,
                                                      own.width, own.height));
            }
        } else if (const auto* button = dynamic_cast<const UIButton*>(&view)) {
            part.images.emplace_back(button->currentBackgroundImage());
            part.images.emplace_back(button->currentImage());
            const std::string title = button->currentTitle();
            n.insert(n.end(), {button->isHighlighted() ? 1.0 : 0.0, button->drawsDisabledFaded() ? 1.0 : 0.0});
            if (!title.empty()) {
                const auto& text = textExtent(title, 17, false, size.width, NSTextAlignment::Center, textScale);
                extent = unionRect(extent, grown(CGRectMake(text.ink.origin.x,
                                                            text.ink.origin.y + (size.height - text.height) / 2,
                                                            text.ink.size.width, text.ink.size.height),
                                                 1));
            }
            part.texts.push_back(title);
        } else if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
            n.insert(n.end(), {label->fontSize(), label->isBold() ? 1.0 : 0.0,
                               static_cast<double>(label->textAlignment()),
                               static_cast<double>(label->lineBreakMode())});
            pushColor(n, label->textColor());
            if (!label->text().empty()) {
                const auto& text = textExtent(label->text(), label->fontSize(), label->isBold(), size.width,
                                              label->textAlignment(), textScale);
                const double top = std::max(0.0, (size.height - text.height) / 2);
                extent = unionRect(extent, grown(CGRectMake(text.ink.origin.x, text.ink.origin.y + top,
                                                            text.ink.size.width, text.ink.size.height),
                                                 1));
            }
            part.texts.push_back(label->text());
        }
        std::optional<CGRect> shown = CGRectApplyAffineTransform(extent, toDevice);
        if (enclosure.clip)
            shown = intersection(*shown, *enclosure.clip);
        if (shown)
            part.area = pixelsAround(*shown, margin, look.picture_);
        // A picture drawn turned is sampled from where its group begins,
        // and a group drawn in part begins elsewhere than the whole one: a
        // change in part of such a group redraws all of it.
        const bool upright = toDevice.b == 0 && toDevice.c == 0 && toDevice.a > 0 && toDevice.d > 0;
        const bool showsPicture = std::any_of(part.images.begin(), part.images.end(),
                                              [](const std::weak_ptr<UIImage>& image) { return !image.expired(); });
        if (showsPicture && !upright) {
            part.groups = enclosure.groups;
            if (alpha < 1 && view.subviews().empty())
                part.groups.push_back(part.area);
            const auto* button = dynamic_cast<const UIButton*>(&view);
            if (button && button->drawsDisabledFaded())
                part.groups.push_back(groupPixels(enclosure));
        }
        look.parts_.push_back(std::move(part));

        if (view.subviews().empty())
            return;
        Enclosure inner = enclosure;
        if (alpha < 1) {
            inner.numbers.insert(inner.numbers.end(), {1.0, alpha});
            inner.groups.push_back(groupPixels(enclosure));
        }
        if (view.clipsToBounds() || view.layer().masksToBounds) {
            inner.numbers.push_back(2.0);
            pushTransform(inner.numbers, toDevice);
            inner.numbers.insert(inner.numbers.end(), {size.width, size.height});
            const CGRect bounds = CGRectApplyAffineTransform(CGRectMake(0, 0, size.width, size.height), toDevice);
            inner.clip = inner.clip ? intersection(*inner.clip, bounds) : bounds;
            // Nothing of the subviews shows.
            if (!inner.clip)
                inner.clip = CGRectMake(0, 0, 0, 0);
        }
        for (const auto& child : view.subviews())
            addView(*child, toDevice, inner);
    }

    // The alert covers the picture (drawAlert).
    void addAlert(const UIAlertView& alert, CGSize screen)
    {
        Part part;
        part.owner = &alert;
        part.area = look.picture_;
        const auto layout = alert.layoutForScreen(screen);
        auto& n = part.numbers;
        for (const CGRect& r : {layout.box, layout.title, layout.message})
            pushRect(n, r);
        for (const CGRect& r : layout.buttons)
            pushRect(n, r);
        const auto title = alert.titleLabel();
        const auto message = alert.messageLabel();
        n.insert(n.end(), {layout.messageOffset, layout.maximumMessageOffset, alert.isDraggingMessage() ? 1.0 : 0.0,
                           static_cast<double>(alert.cancelButtonIndex()), title->fontSize(),
                           static_cast<double>(title->textAlignment()), message->fontSize(),
                           static_cast<double>(message->textAlignment())});
        part.texts = {title->text(), message->text()};
        for (long i = 0; i < alert.numberOfButtons(); ++i)
            part.texts.push_back(alert.buttonTitleAtIndex(i));
        look.parts_.push_back(std::move(part));
    }
};

UIWindowLook UIWindowLook::of(const UIWindow& window, double scale, int width, int height)
{
    UIWindowLook look;
    look.picture_ = {0, 0, std::max(0, width), std::max(0, height)};
    look.scale_ = scale;
    // A transition changes the whole picture at every frame.
    if (window.transition()) {
        look.moving_ = true;
        return look;
    }
    Walk walk{look, marginPixels(scale)};
    const CGAffineTransform device = CGAffineTransformMakeScale(scale, scale);
    for (const auto& view : window.subviews())
        walk.addView(*view, device, {});
    if (const auto alert = UIApplication::sharedApplication()->visibleAlert())
        walk.addAlert(*alert, window.bounds().size);
    return look;
}

std::vector<UIPixelRect> UIWindowLook::changedSince(const UIWindowLook& before) const
{
    if (moving_ || before.moving_ || picture_ != before.picture_ || scale_ != before.scale_) {
        if (picture_.isEmpty())
            return {};
        return {picture_};
    }
    std::vector<UIPixelRect> rects;
    const auto changed = [&rects](const Part& then, const Part& now) {
        if (!now.looksLike(then)) {
            rects.push_back(then.area);
            rects.push_back(now.area);
        }
    };
    const bool sameParts = parts_.size() == before.parts_.size()
        && std::equal(parts_.begin(), parts_.end(), before.parts_.begin(),
                      [](const Part& a, const Part& b) { return a.owner == b.owner; });
    if (sameParts) {
        for (std::size_t i = 0; i < parts_.size(); ++i)
            changed(before.parts_[i], parts_[i]);
        return wholeGroups(merged(std::move(rects)));
    }
    // Parts came or went: those still there are matched by their owner;
    // one drawn in another order may change what covers what.
    std::unordered_map<const void*, std::size_t> earlier;
    for (std::size_t i = 0; i < before.parts_.size(); ++i)
        earlier.emplace(before.parts_[i].owner, i);
    std::vector<bool> kept(before.parts_.size(), false);
    std::size_t lastKept = 0;
    bool anyKept = false;
    for (const Part& part : parts_) {
        const auto found = earlier.find(part.owner);
        if (found == earlier.end() || kept[found->second]) {
            rects.push_back(part.area);
            continue;
        }
        if (anyKept && found->second < lastKept)
            return {picture_};
        anyKept = true;
        lastKept = found->second;
        kept[found->second] = true;
        changed(before.parts_[found->second], part);
    }
    for (std::size_t i = 0; i < before.parts_.size(); ++i)
        if (!kept[i])
            rects.push_back(before.parts_[i].area);
    return wholeGroups(merged(std::move(rects)));
}

std::vector<UIPixelRect> UIWindowLook::wholeGroups(std::vector<UIPixelRect> rects) const
{
    for (bool grew = true; grew;) {
        grew = false;
        for (const Part& part : parts_)
            for (const UIPixelRect& group : part.groups)
                for (UIPixelRect& r : rects)
                    if (!UIPixelRectIntersection(r, group).isEmpty() && UIPixelRectIntersection(r, group) != group) {
                        r = UIPixelRectUnion(r, group);
                        grew = true;
                    }
        if (grew)
            rects = merged(std::move(rects));
    }
    return rects;
}
