/*
 * Builds a grid of photo thumbnails under a title bar and turns touches into scrolling or picks.
 * make sets the handlers and then calls build. build lays the cells out in content_, inside the
 * clipping grid_, and starts a thumbnail loader whose callback reaches thumbnailReady. Scrolling
 * moves content_ by offset_, which stays between 0 and maximumContentOffset, and cellAt maps
 * points back to cells with the same offset. The touch handlers share touching_, dragging_,
 * touchStart_ and offsetAtStart_; while picking_ is set, taps neither highlight nor pick until
 * endPick.
 */
#include "UIKit/UIImagePickerGridView.h"

#include <algorithm>
#include <cmath>

namespace {
// A finger that moves further than this is scrolling, not tapping.
constexpr CGFloat kDragThreshold = 8;
// Thumbnails are made for screens of two pixels a point.
constexpr double kThumbnailScale = 2;

UIColorPtr grey(double level) { return UIColor::colorWithRed(level, level, level, 1); }
} // namespace

UIImagePickerGridView::UIImagePickerGridView(CGRect frame) : UIView(frame) {}

std::shared_ptr<UIImagePickerGridView> UIImagePickerGridView::make(CGRect frame,
                                                                   std::vector<std::string> names,
                                                                   std::vector<std::string> paths,
                                                                   PickHandler pick, CancelHandler cancel)
{
    // build calls shared_from_this, so the view must already be owned by a shared_ptr before build
    // runs.
    auto view = std::make_shared<UIImagePickerGridView>(frame);
    view->pick_ = std::move(pick);
    view->cancel_ = std::move(cancel);
    view->build(std::move(names), std::move(paths));
    return view;
}

CGFloat UIImagePickerGridView::cellSide() const
{
    // Four cells share the width less the three gaps between them: a width of 320 gives (320 - 6)
    // / 4 = 78.5.
    return (bounds().size.width - kGap * (kColumns - 1)) / kColumns;
}

CGFloat UIImagePickerGridView::gridHeight() const
{
    // Zero rather than negative when the frame is shorter than the bar.
    return std::max<CGFloat>(0, bounds().size.height - kBarHeight);
}

void UIImagePickerGridView::build(std::vector<std::string> names, std::vector<std::string> paths)
{
    const CGFloat width = bounds().size.width;
    setBackgroundColor(UIColor::whiteColor());

    grid_ = UIView::viewWithFrame(CGRectMake(0, kBarHeight, width, gridHeight()));
    grid_->setClipsToBounds(true);
    grid_->setUserInteractionEnabled(false); // touches land on this view
    addSubview(grid_);
    const CGFloat side = cellSide();
    // Rows rounded up: 9 photos make (9 + 3) / 4 = 3 rows.
    const std::size_t rows = (names.size() + kColumns - 1) / kColumns;
    // Rows, the gaps between them, and one gap above the first row. With side 78.5 and 3 rows this
    // is 235.5 + 4 + 2 = 241.5. content_ is never shorter than the grid, so maximumContentOffset
    // is 0 when everything fits.
    const CGFloat contentHeight = rows == 0 ? 0 : rows * side + (rows - 1) * kGap + kGap;
    content_ = UIView::viewWithFrame(CGRectMake(0, 0, width, std::max(contentHeight, gridHeight())));
    grid_->addSubview(content_);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Columns start flush at x = 0, while rows start one gap down. Index 5 (column 1, row 1)
        // lands at x = 80.5, y = 82.5.
        const CGFloat x = (i % kColumns) * (side + kGap);
        const CGFloat y = kGap + (i / kColumns) * (side + kGap);
        Cell cell;
        cell.view = std::make_shared<UIImageView>(CGRectMake(x, y, side, side));
        cell.view->setContentMode(UIViewContentMode::ScaleAspectFill);
        cell.view->setClipsToBounds(true);
        cell.view->setBackgroundColor(grey(0.92));
        cell.view->setName(names[i]);
        cell.label = std::make_shared<UILabel>(CGRectMake(4, 4, side - 8, side - 8));
        // Stays hidden until thumbnailReady finds the photo unreadable.
        cell.label->setText(std::string(kUnreadableText) + "\n" + names[i]);
        cell.label->setFontSize(10);
        cell.label->setTextAlignment(NSTextAlignment::Center);
        cell.label->setTextColor(grey(0.3));
        cell.label->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
        cell.label->setHidden(true);
        cell.view->addSubview(cell.label);
        // Shown and hidden only by setHighlighted.
        cell.shade = UIView::viewWithFrame(CGRectMake(0, 0, side, side));
        cell.shade->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.35));
        cell.shade->setUserInteractionEnabled(false);
        cell.shade->setHidden(true);
        cell.view->addSubview(cell.shade);
        content_->addSubview(cell.view);
        cells_.push_back(std::move(cell));
    }
    if (names.empty()) {
        // Added to grid_ rather than content_, so it does not scroll.
        auto empty = std::make_shared<UILabel>(CGRectMake(0, gridHeight() / 2 - 20, width, 40));
        empty->setText(kEmptyText);
        empty->setTextAlignment(NSTextAlignment::Center);
        empty->setTextColor(grey(0.5));
        grid_->addSubview(empty);
    }

    // Centred for a cell's size; a pick moves this one spinner into the picked cell.
    spinner_ = UIActivityIndicatorView::makeAt(CGPointMake(side / 2, side / 2));

    auto bar = UIView::viewWithFrame(CGRectMake(0, 0, width, kBarHeight));
    bar->setBackgroundColor(grey(0.97));
    bar->setUserInteractionEnabled(true);
    auto rule = UIView::viewWithFrame(CGRectMake(0, kBarHeight - 0.5, width, 0.5));
    rule->setBackgroundColor(grey(0.7));
    bar->addSubview(rule);
    auto title = std::make_shared<UILabel>(CGRectMake(0, 20, width, kBarHeight - 20));
    title->setText(kTitle);
    title->setBold(true);
    title->setTextAlignment(NSTextAlignment::Center);
    bar->addSubview(title);
    auto cancel = std::make_shared<UIButton>(CGRectMake(width - 100, 20, 96, kBarHeight - 20));
    cancel->setTitle(kCancelTitle, UIControlStateNormal);
    cancel->addTarget(std::static_pointer_cast<UIImagePickerGridView>(shared_from_this()),
                      &UIImagePickerGridView::cancelTapped, UIControlEventTouchUpInside);
    bar->addSubview(cancel);
    addSubview(bar);

    // Thumbnails are requested at twice the cell side: 78.5 points gives 157 pixels.
    const int pixels = static_cast<int>(std::lround(side * kThumbnailScale));
    // The loader's callback holds only a weak pointer, so it does not keep the view alive, and
    // once the view is gone the lock fails and the result is dropped.
    std::weak_ptr<UIImagePickerGridView> weak = std::static_pointer_cast<UIImagePickerGridView>(
        shared_from_this());
    loader_ = std::make_unique<UIPhotoThumbnailLoader>(
        std::move(paths), pixels, kThumbnailScale, [weak](std::size_t index, UIImagePtr thumbnail) {
            if (const auto self = weak.lock())
                self->thumbnailReady(index, std::move(thumbnail));
        });
}

void UIImagePickerGridView::thumbnailReady(std::size_t index, UIImagePtr thumbnail)
{
    // Results for indices past the last cell are ignored.
    if (index >= cells_.size())
        return;
    Cell& cell = cells_[index];
    // A null thumbnail marks the cell unreadable. Highlighting and picking both require Ready, so
    // such a cell never takes either.
    if (thumbnail) {
        cell.state = CellState::Ready;
        cell.view->setImage(std::move(thumbnail));
    } else {
        cell.state = CellState::Unreadable;
        cell.view->setBackgroundColor(grey(0.8));
        cell.label->setHidden(false);
    }
}

void UIImagePickerGridView::setHighlighted(std::optional<std::size_t> index)
{
    // At most one shade is visible. Any index given must name an existing cell, since cells_ is
    // indexed unchecked.
    if (highlighted_)
        cells_[*highlighted_].shade->setHidden(true);
    highlighted_ = index;
    if (highlighted_)
        cells_[*highlighted_].shade->setHidden(false);
}

void UIImagePickerGridView::endPick()
{
    picking_.reset();
    spinner_->stopAnimating();
    spinner_->removeFromSuperview();
    setHighlighted(std::nullopt);
}

void UIImagePickerGridView::cancelTapped(UIControl&)
{
    if (cancel_)
        cancel_();
}

CGFloat UIImagePickerGridView::maximumContentOffset() const
{
    // Content 241.5 high in a grid 416 high gives 0, so nothing scrolls.
    return std::max<CGFloat>(0, content_->bounds().size.height - gridHeight());
}

void UIImagePickerGridView::applyOffset()
{
    const CGSize size = content_->bounds().size;
    // Scrolls by moving content_'s centre. For a height of 500 and an offset of 30, the centre is
    // at 220, which puts the content's top at -30.
    content_->setCenter(CGPointMake(size.width / 2, size.height / 2 - offset_));
}

bool UIImagePickerGridView::scrollContentBy(CGFloat dy)
{
    // Also used for wheel scrolling; it always reports the scroll as taken.
    offset_ = std::clamp<CGFloat>(offset_ + dy, 0, maximumContentOffset());
    applyOffset();
    return true;
}

CGRect UIImagePickerGridView::cellFrameInWindow(std::size_t index) const
{
    // at() rejects a bad index. The result adds this view's origin, the bar and the cell's place
    // in content_, less the scroll.
    const CGRect f = cells_.at(index).view->frame();
    const CGRect own = frame();
    return CGRectMake(own.origin.x + f.origin.x, own.origin.y + kBarHeight + f.origin.y - offset_,
                      f.size.width, f.size.height);
}

std::optional<std::size_t> UIImagePickerGridView::cellAt(CGPoint p) const
{
    const CGFloat side = cellSide();
    // Moves into content coordinates by adding the offset and removing the top gap. The check on
    // p.y rejects points outside the visible grid.
    const CGFloat x = p.x, y = p.y + offset_ - kGap;
    if (x < 0 || y < 0 || p.y < 0 || p.y >= gridHeight())
        return std::nullopt;
    const auto column = static_cast<std::size_t>(x / (side + kGap));
    const auto row = static_cast<std::size_t>(y / (side + kGap));
    // The gaps between cells belong to no photo.
    if (column >= static_cast<std::size_t>(kColumns) || x - column * (side + kGap) > side
        || y - row * (side + kGap) > side)
        return std::nullopt;
    // A point in the empty part of a partial last row gives an index past the last cell.
    const std::size_t index = row * kColumns + column;
    if (index >= cells_.size())
        return std::nullopt;
    return index;
}

void UIImagePickerGridView::touchesBegan(const UITouchSet& touches, const UIEvent&)
{
    if (touches.empty())
        return;
    touching_ = true;
    dragging_ = false;
    // The start point and offset are kept so a drag scrolls relative to where it began.
    touchStart_ = touches.front()->locationInWindow();
    offsetAtStart_ = offset_;
    // The thumbnail under the finger answers before the finger lifts.
    if (picking_)
        return;
    const CGPoint local = convertPointFromWindow(touchStart_);
    // Touches come in window coordinates; cellAt wants grid coordinates below the bar.
    const auto index = cellAt(CGPointMake(local.x, local.y - kBarHeight));
    if (index && cells_[*index].state == CellState::Ready)
        setHighlighted(index);
}

void UIImagePickerGridView::touchesMoved(const UITouchSet& touches, const UIEvent&)
{
    if (!touching_ || touches.empty())
        return;
    const CGPoint at = touches.front()->locationInWindow();
    const CGFloat dy = at.y - touchStart_.y;
    // Movement in any direction past the threshold makes this touch a drag for good. A press
    // highlight is cleared, but a pick's highlight is kept.
    if (!dragging_ && std::hypot(at.x - touchStart_.x, dy) > kDragThreshold) {
        dragging_ = true;
        if (!picking_)
            setHighlighted(std::nullopt);
    }
    if (dragging_) {
        // The content follows the finger: starting at offset 100, moving down 30 gives 70.
        offset_ = std::clamp<CGFloat>(offsetAtStart_ - dy, 0, maximumContentOffset());
        applyOffset();
    }
}

void UIImagePickerGridView::touchesEnded(const UITouchSet& touches, const UIEvent&)
{
    // Decided before the flags are reset below.
    const bool tap = touching_ && !dragging_;
    touching_ = false;
    dragging_ = false;
    if (picking_)
        return;
    setHighlighted(std::nullopt);
    if (!tap || touches.empty())
        return;
    const CGPoint local = convertPointFromWindow(touches.front()->locationInWindow());
    const auto index = cellAt(CGPointMake(local.x, local.y - kBarHeight));
    // The lift point is checked again, so a short move that ends on another ready cell picks that
    // cell.
    if (!index || cells_[*index].state != CellState::Ready || !pick_)
        return;
    // Shown before the pick starts, so that a pick that ends at once (a
    // refusal) takes the highlight and spinner away again.
    setHighlighted(index);
    picking_ = index;
    cells_[*index].view->addSubview(spinner_);
    spinner_->startAnimating();
    // If the handler refuses and has not already ended the pick itself (picking_ still names this
    // cell), the pick is ended here.
    if (!pick_(*index) && picking_ == index)
        endPick();
}

void UIImagePickerGridView::touchesCancelled(const UITouchSet&, const UIEvent&)
{
    // A cancelled touch never picks. The highlight is kept only when it belongs to a pick.
    touching_ = false;
    dragging_ = false;
    if (!picking_)
        setHighlighted(std::nullopt);
}
