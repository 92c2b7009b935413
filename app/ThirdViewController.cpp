#include "ThirdViewController.h"

void ThirdViewController::setOriginalImage(UIImagePtr image)
{
    std::lock_guard<std::mutex> lock(imagesMutex_);
    originalImage_ = std::move(image);
}

UIImagePtr ThirdViewController::originalImage() const
{
    std::lock_guard<std::mutex> lock(imagesMutex_);
    return originalImage_;
}

void ThirdViewController::setExecutedTavroImage(UIImagePtr image)
{
    std::lock_guard<std::mutex> lock(imagesMutex_);
    executedTavroImage_ = std::move(image);
}

UIImagePtr ThirdViewController::executedTavroImage() const
{
    std::lock_guard<std::mutex> lock(imagesMutex_);
    return executedTavroImage_;
}

bool ThirdViewController::setOutlet(const std::string& name, const UIViewPtr& view)
{
    if (name == "imageView") {
        imageView_ = std::dynamic_pointer_cast<UIImageView>(view);
        return imageView_ != nullptr;
    }
    return false;
}

void ThirdViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    if (!imageView_)
        imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    const auto executed = executedTavroImage();
    imageView_->setImage(executed ? executed : originalImage());
}

void ThirdViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }
