#include "UIKit/UIImagePickerController.h"

#include "ImageIO/ImageIO.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIScreen.h"

#include <algorithm>
#include <filesystem>

const char* const UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker)
{
    if (const auto presenter = picker.presentingViewController())
        presenter->dismissViewControllerAnimated(true, nullptr);
}

UIImagePickerController::UIImagePickerController()
    : folder_(UIPhotoLibraryDirectory()), names_(UIPhotoLibraryPhotoNames())
{
}

std::string UIImagePickerController::photoPath(const std::string& name) const
{
    return (std::filesystem::path(folder_) / name).string();
}

bool UIImagePickerController::pickPhotoAtIndex(std::size_t index)
{
    if (index >= names_.size()) {
        refuse("#" + std::to_string(index + 1), "the library has " + std::to_string(names_.size()) + " photos");
        return false;
    }
    return pickPhotoNamed(names_[index]);
}

bool UIImagePickerController::pickPhotoNamed(const std::string& name)
{
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
        refuse(name, "not a photo of the library");
        return false;
    }
    UIImagePtr photo;
    try {
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        photo = ImageIO::readImage(photoPath(name), options);
    } catch (const ImageIOError& error) {
        refuse(name, error.reason());
        return false;
    }
    // The screens divide by the photo's size; an empty picture goes no
    // further than here.
    if (!photo || photo->size().width < 1 || photo->size().height < 1) {
        refuse(name, "the picture has no pixels");
        return false;
    }
    const auto delegate = delegate_.lock();
    if (!delegate)
        return false;
    delegate->imagePickerController_didFinishPickingMediaWithInfo(
        *this, UIImagePickerInfo{{UIImagePickerControllerOriginalImage, photo}});
    return true;
}

void UIImagePickerController::cancel()
{
    if (const auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidCancel(*this);
    else if (const auto presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true, nullptr);
}

void UIImagePickerController::refuse(const std::string& name, const std::string& reason)
{
    UIAlertView::initWithTitle(kUnreadableTitle, name + "\n" + reason, nullptr, "OK", {})->show();
}

void UIImagePickerController::loadView()
{
    const CGRect bounds = UIScreen::mainScreen().bounds();
    auto root = UIView::viewWithFrame(bounds);
    root->setBackgroundColor(UIColor::whiteColor());
    auto heading = std::make_shared<UILabel>(CGRectMake(0, 20, bounds.size.width, 44));
    heading->setText("写真");
    heading->setBold(true);
    heading->setTextAlignment(NSTextAlignment::Center);
    root->addSubview(heading);
    CGFloat y = 70;
    for (const auto& name : names_) {
        if (y + 40 > bounds.size.height)
            break;
        auto row = std::make_shared<UILabel>(CGRectMake(16, y, bounds.size.width - 32, 40));
        row->setText(name);
        root->addSubview(row);
        y += 40;
    }
    setView(root);
}
