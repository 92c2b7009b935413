#include "UIKit/UIImagePickerController.h"

#include "ImageIO/ImageIO.h"
#include "ImageIO/MemoryShortage.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIRendering.h"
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
        refuse("#" + std::to_string(index + 1),
               "the library has " + std::to_string(names_.size()) + " photos");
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
    return pickFile(name, photoPath(name));
}

bool UIImagePickerController::pickPhotoFile(const std::string& path)
{
    return pickFile(std::filesystem::path(path).filename().string(), path);
}

bool UIImagePickerController::pickFile(const std::string& name, const std::string& path)
{
    UIImagePtr photo;
    try {
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        options.keepFree = kUITextLibraryHeadroom;
        photo = ImageIO::readImage(path, options);
    } catch (const ImageIOError& error) {
        refuse(name, error.reason());
        return false;
    } catch (const std::exception& error) {
        // A photo too large for the memory left is refused as a damaged one
        // is, and the app goes on; the same photo may fit later.
        if (!ImageIO::meansOutOfMemory(error))
            throw;
        refuse(name, ImageIO::kMemoryRanOut);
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

bool UIImagePickerController::acceptDroppedFile(const std::string& path)
{
    pickPhotoFile(path);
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

// The picker as the phone draws it: the grid of the library's thumbnails,
// whose taps and cancel button come back to this model.
void UIImagePickerController::loadView()
{
    std::vector<std::string> paths;
    for (const auto& name : names_)
        paths.push_back(photoPath(name));
    const std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    setView(UIImagePickerGridView::make(
        UIScreen::mainScreen().bounds(), names_, std::move(paths),
        [weak](std::size_t index) {
            if (const auto picker = weak.lock())
                picker->pickPhotoAtIndex(index);
        },
        [weak] {
            if (const auto picker = weak.lock())
                picker->cancel();
        }));
}
