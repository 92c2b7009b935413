#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

#include <mutex>
#include <string>

// The result screen: shows the converted photo, or the picked photo when
// the conversion gave nothing.
class ThirdViewController : public UIViewController {
public:
    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;

    // Set by the photo-choice screen before the view loads. The picked
    // photo, and its conversion result (nil when the conversion gave
    // nothing or timed out). Safe from any thread.
    void setOriginalImage(UIImagePtr image);
    UIImagePtr originalImage() const;
    void setExecutedTavroImage(UIImagePtr image);
    UIImagePtr executedTavroImage() const;

    UIImageViewPtr imageView() const { return imageView_; }

private:
    UIImageViewPtr imageView_;

    mutable std::mutex imagesMutex_;
    UIImagePtr originalImage_;
    UIImagePtr executedTavroImage_;
};
