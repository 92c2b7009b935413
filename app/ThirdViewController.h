#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

#include <mutex>
#include <string>

// The result screen: shows the converted photo. The photo-choice screen
// hands it the picked photo and the conversion's result (nil when there is
// none) before its view loads.
class ThirdViewController : public UIViewController {
public:
    void viewDidLoad() override;
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;

    void setOriginalImage(UIImagePtr image);
    UIImagePtr originalImage() const;
    void setExecutedTavroImage(UIImagePtr image);
    UIImagePtr executedTavroImage() const;

private:
    mutable std::mutex lock_;
    UIImagePtr originalImage_;
    UIImagePtr executedTavroImage_;
    UIImageViewPtr imageView;
};
