#pragma once

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPhotoThumbnails.h"
#include "UIKit/UIView.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

// The photo picker as a phone draws it: a bar with the title "写真" and the
// cancel button "キャンセル", and under it a grid of square thumbnails, four
// to a row, that scrolls when a finger drags it (or the mouse wheel turns
// over it). The thumbnails are made on a thread of their own and appear as
// they are ready. A photo that cannot be decoded shows as a grey square
// that says so ("開けません" and the file's name, its last line ended with
// "…" when the name is longer than the square holds) and cannot be picked.
// A finger on a thumbnail that is ready darkens it at once; lifted there,
// it picks the photo, and while the picked photo is being read a spinner
// turns on the darkened thumbnail and the other thumbnails take no taps
// (the grid still scrolls and the cancel button still works).
class UIImagePickerGridView : public UIView {
public:
    enum class CellState { Loading, Ready, Unreadable };
    // Asked to pick the photo; true when its reading has begun, and the
    // cell then shows the spinner until endPick.
    using PickHandler = std::function<bool(std::size_t index)>;
    using CancelHandler = std::function<void()>;

    static constexpr CGFloat kBarHeight = 64;
    static constexpr int kColumns = 4;
    static constexpr CGFloat kGap = 2;
    static constexpr const char* kTitle = "写真";
    static constexpr const char* kCancelTitle = "キャンセル";
    static constexpr const char* kUnreadableText = "開けません";
    static constexpr const char* kEmptyText = "写真がありません";

    // A view of the frame for the photos (names as shown, paths to read);
    // thumbnails start loading at once.
    static std::shared_ptr<UIImagePickerGridView> make(CGRect frame, std::vector<std::string> names,
                                                       std::vector<std::string> paths, PickHandler pick,
                                                       CancelHandler cancel);

    std::size_t photoCount() const { return cells_.size(); }
    CellState cellState(std::size_t index) const { return cells_.at(index).state; }
    // The cell's frame in the window's coordinates, as now scrolled.
    CGRect cellFrameInWindow(std::size_t index) const;
    CGFloat contentOffset() const { return offset_; }
    // The cell darkened under a finger or for a pick being read, if any.
    std::optional<std::size_t> highlightedCell() const { return highlighted_; }
    // The cell whose photo is being read (its spinner turns), if any.
    std::optional<std::size_t> pickingCell() const { return picking_; }
    // The pick is over (picked, refused or dropped): the spinner stops and
    // the cell is shown as before.
    void endPick();
    CGFloat maximumContentOffset() const;
    bool scrollContentBy(CGFloat dy) override;

    // The grid takes the touches that land on it: a drag scrolls, a tap
    // picks.
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;

    explicit UIImagePickerGridView(CGRect frame);

private:
    struct Cell {
        std::shared_ptr<UIImageView> view;
        std::shared_ptr<UILabel> label;
        std::shared_ptr<UIView> shade; // darkens the cell while highlighted
        CellState state = CellState::Loading;
    };

    void build(std::vector<std::string> names, std::vector<std::string> paths);
    void thumbnailReady(std::size_t index, UIImagePtr thumbnail);
    void cancelTapped(UIControl& sender);
    CGFloat cellSide() const;
    CGFloat gridHeight() const;
    // The cell under a point of the grid area (its own coordinates), if any.
    std::optional<std::size_t> cellAt(CGPoint pointInGrid) const;
    void applyOffset();
    void setHighlighted(std::optional<std::size_t> index);

    PickHandler pick_;
    CancelHandler cancel_;
    std::shared_ptr<UIView> grid_;    // the visible area under the bar
    std::shared_ptr<UIView> content_; // all the cells; moved to scroll
    std::vector<Cell> cells_;
    std::unique_ptr<UIPhotoThumbnailLoader> loader_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
    std::optional<std::size_t> highlighted_;
    std::optional<std::size_t> picking_;
    CGFloat offset_ = 0;
    bool touching_ = false;
    bool dragging_ = false;
    CGPoint touchStart_{0, 0};
    CGFloat offsetAtStart_ = 0;
};
using UIImagePickerGridViewPtr = std::shared_ptr<UIImagePickerGridView>;
