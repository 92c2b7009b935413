/*
 * The photo picker's controller. A pick, whether from a synchronous call, a dropped file or a
 * tapped thumbnail, ends in one Outcome: a picture, a refusal text or a captured exception.
 * finishPick turns that Outcome into a delegate call or an alert. A tap decodes on a global-queue
 * worker and posts the Outcome back to the main queue. There, pickRead accepts it only if its
 * PendingPick token is still pending_, so a cancel drops it.
 */
#include "UIKit/UIImagePickerController.h"

#include "Dispatch/Dispatch.h"
#include "ImageIO/ImageIO.h"
#include "ImageIO/MemoryShortage.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIPhotoLibrary.h"
#include "UIKit/UIScreen.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

const char* const UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker)
{
    // The default cancel dismisses through the presenter. A picker that was never presented just
    // stays.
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
        // The alert counts from 1: index 4 in a three-photo library reads "#5" and "the library
        // has 3 photos".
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
    // The alert names only the file's last path component.
    return pickFile(std::filesystem::path(path).filename().string(), path);
}

UIImagePickerController::Outcome UIImagePickerController::decodeFile(const Decode& decode,
                                                                      const std::string& path)
{
    Outcome outcome;
    try {
        // With no replacement decode set, ImageIO reads the file with transparency flattened.
        if (decode) {
            outcome.photo = decode(path);
        } else {
            ImageIO::DecodeOptions options;
            options.flattenAlpha = true;
            outcome.photo = ImageIO::readImage(path, options);
        }
    } catch (const ImageIOError& error) {
        // Reading failures with a reason become refusals; exceptions of other types are not
        // caught.
        outcome.refusal = error.reason();
    } catch (const std::exception& error) {
        // A photo too large for the memory left is refused as a damaged one
        // is, and the app goes on; the same photo may fit later.
        if (ImageIO::meansOutOfMemory(error))
            outcome.refusal = ImageIO::kMemoryRanOut;
        else
            outcome.error = std::current_exception();
    }
    return outcome;
}

bool UIImagePickerController::pickFile(const std::string& name, const std::string& path)
{
    return finishPick(name, decodeFile(decode_, path));
}

bool UIImagePickerController::finishPick(const std::string& name, const Outcome& outcome)
{
    // An error that is not a refusal propagates to the caller, with no alert.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if (!outcome.refusal.empty()) {
        refuse(name, outcome.refusal);
        return false;
    }
    const UIImagePtr& photo = outcome.photo;
    // The screens divide by the photo's size; an empty picture goes no
    // further than here.
    if (!photo || photo->size().width < 1 || photo->size().height < 1) {
        refuse(name, "the picture has no pixels");
        return false;
    }
    const auto delegate = delegate_.lock();
    // Without a delegate the pick fails silently: no alert, and false.
    if (!delegate)
        return false;
    delegate->imagePickerController_didFinishPickingMediaWithInfo(
        *this, UIImagePickerInfo{{UIImagePickerControllerOriginalImage, photo}});
    return true;
}

bool UIImagePickerController::beginPickAtIndex(std::size_t index)
{
    // Only one read can be in flight, so a second tap during a read does nothing.
    if (pending_)
        return false;
    if (index >= names_.size()) {
        // Reuses the synchronous path only for its alert.
        pickPhotoAtIndex(index); // refused with the alert
        return false;
    }
    const std::string name = names_[index];
    // A fresh token for each pick, compared by pointer in pickRead.
    auto pick = std::make_shared<PendingPick>();
    // The lambdas hold the picker weakly, so a picker destroyed while a read is running just drops
    // the outcome.
    const std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    try {
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [weak, pick, name, path = photoPath(name), decode = decode_] {
                           Outcome outcome = decodeFile(decode, path);
                           // Should even this post fail for want of memory,
                           // the pick stays pending: the spinner turns until
                           // the user cancels.
                           try {
                               dispatch_async(dispatch_get_main_queue(),
                                              [weak, pick, name, outcome = std::move(outcome)] {
                                                  if (const auto picker = weak.lock())
                                                      picker->pickRead(pick, name, outcome);
                                              });
                           } catch (const std::exception&) {
                           }
                       });
    } catch (const std::exception& error) {
        // No worker could be started: memory ran short.
        if (!ImageIO::meansOutOfMemory(error) && !dynamic_cast<const std::system_error*>(&error))
            throw;
        refuse(name, ImageIO::kMemoryRanOut);
        return false;
    }
    // pending_ is set only after the task was queued, so a failed dispatch leaves no pick pending.
    pending_ = std::move(pick);
    return true;
}

void UIImagePickerController::pickRead(const std::shared_ptr<PendingPick>& pick, const std::string& name,
                                       const Outcome& outcome)
{
    // A cancel resets pending_, and a later tap replaces it, so an outcome from an earlier pick
    // never matches and is dropped.
    if (pending_ != pick)
        return; // dropped by a cancel
    pending_.reset();
    // The spinner is stopped only when the view is loaded and is the grid.
    if (const auto grid = isViewLoaded() ? std::dynamic_pointer_cast<UIImagePickerGridView>(view()) : nullptr)
        grid->endPick();
    finishPick(name, outcome);
}

bool UIImagePickerController::acceptDroppedFile(const std::string& path)
{
    // The drop is reported as taken even when the file is refused; the alert gives the refusal.
    pickPhotoFile(path);
    return true;
}

void UIImagePickerController::cancel()
{
    // The pending pick is dropped before the delegate runs, so an outcome arriving afterwards is
    // discarded.
    pending_.reset();
    if (const auto grid = isViewLoaded() ? std::dynamic_pointer_cast<UIImagePickerGridView>(view()) : nullptr)
        grid->endPick();
    // A delegate takes over the dismissal. Without a live delegate the picker asks its presenter
    // directly.
    if (const auto delegate = delegate_.lock())
        delegate->imagePickerControllerDidCancel(*this);
    else if (const auto presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true, nullptr);
}

void UIImagePickerController::refuse(const std::string& name, const std::string& reason)
{
    // The alert's body has the name on the first line and the reason on the second.
    UIAlertView::initWithTitle(kUnreadableTitle, name + "\n" + reason, nullptr, "OK", {})->show();
}

// The picker as the phone draws it: the grid of the library's thumbnails,
// whose taps and cancel button come back to this model.
void UIImagePickerController::loadView()
{
    std::vector<std::string> paths;
    // Paths are built in the same order as names_, so a grid index means the same photo in both
    // lists.
    for (const auto& name : names_)
        paths.push_back(photoPath(name));
    const std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    setView(UIImagePickerGridView::make(
        UIScreen::mainScreen().bounds(), names_, std::move(paths),
        [weak](std::size_t index) {
            const auto picker = weak.lock();
            // A tap reports false when the picker is gone or the pick did not begin.
            return picker && picker->beginPickAtIndex(index);
        },
        [weak] {
            if (const auto picker = weak.lock())
                picker->cancel();
        }));
}
