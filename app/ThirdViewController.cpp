#include "ThirdViewController.h"

bool ThirdViewController::setOutlet(const std::string& name, const UIViewPtr& view)
{
    auto imageViewOutlet = std::dynamic_pointer_cast<UIImageView>(view);
    if (name != "imageView" || !imageViewOutlet)
        return false;
    imageView = std::move(imageViewOutlet);
    return true;
}

void ThirdViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    if (!imageView)
        return;
    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setImage(executedTavroImage());
}

void ThirdViewController::setOriginalImage(UIImagePtr image)
{
    std::lock_guard<std::mutex> lock(lock_);
    originalImage_ = std::move(image);
}

UIImagePtr ThirdViewController::originalImage() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return originalImage_;
}

void ThirdViewController::setExecutedTavroImage(UIImagePtr image)
{
    std::lock_guard<std::mutex> lock(lock_);
    executedTavroImage_ = std::move(image);
}

UIImagePtr ThirdViewController::executedTavroImage() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return executedTavroImage_;
}
