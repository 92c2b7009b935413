#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

#include <cstdint>
#include <vector>

// A view that shows a picture, or plays a list of pictures as frames.
// It takes no touches unless told to.
class UIImageView : public UIView {
public:
    UIImageView();
    explicit UIImageView(CGRect frame);

    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }

    const std::vector<UIImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<UIImagePtr> images) { animationImages_ = std::move(images); }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
    int animationRepeatCount() const { return animationRepeatCount_; }
    // 0 repeats for ever.
    void setAnimationRepeatCount(int count) { animationRepeatCount_ = count; }

    // Frame i shows for duration / frame count; afterwards the view shows
    // its image again.
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The picture shown at this moment.
    UIImagePtr displayedImage() const;

private:
    UIImagePtr image_;
    std::vector<UIImagePtr> animationImages_;
    double animationDuration_ = 0;
    int animationRepeatCount_ = 0;
    bool started_ = false;
    std::int64_t startedAt_ = 0;
};
using UIImageViewPtr = std::shared_ptr<UIImageView>;
