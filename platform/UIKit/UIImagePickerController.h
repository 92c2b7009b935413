#pragma once

#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImagePickerController;

enum class UIImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// What a pick hands to the delegate, by key. The picked photo, whole and
// uncropped, is a UIImage under UIImagePickerControllerOriginalImage.
using UIImagePickerInfo = std::map<std::string, std::shared_ptr<NSObject>>;
extern const char* const UIImagePickerControllerOriginalImage;

// Told what the user did in the picker; called on the main thread.
class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // A photo was picked; the delegate dismisses the picker.
    virtual void imagePickerController_didFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                     const UIImagePickerInfo& info)
    {
    }
    // The user closed the picker without a photo. A delegate that does not
    // override this leaves it to the picker, which dismisses itself.
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

// The photo picker's model: the photos the library offers, a pick, a
// cancel and the delegate's callbacks. Its view is the thumbnail grid
// (UIImagePickerGridView), whose taps and cancel button call pick and
// cancel here.
//
// Photos are decoded with ImageIO as the command-line tool decodes them:
// JPEG or PNG, a JPEG's EXIF orientation kept as the picture's orientation,
// transparency flattened onto white, at most 100 megapixels.
class UIImagePickerController : public UIViewController {
public:
    UIImagePickerController();

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType type) { sourceType_ = type; }
    // Not owned.
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate)
    {
        delegate_ = delegate;
    }

    // The library's photo names (UIPhotoLibraryPhotoNames), as they were
    // when the picker was made.
    const std::vector<std::string>& photoNames() const { return names_; }
    std::string photoPath(const std::string& name) const;

    // Reads a photo file into a picture; throws as ImageIO::readImage
    // does (ImageIOError with the reason, or an error that
    // ImageIO::meansOutOfMemory knows). Called on a dispatch worker for a
    // tap's pick, so it must be safe there.
    using Decode = std::function<UIImagePtr(const std::string& path)>;
    // Replaces the decode (nullptr brings ImageIO's back): a test holds a
    // pick while it is being read this way.
    void setDecode(Decode decode) { decode_ = std::move(decode); }

    // The user taps the thumbnail of the photo at the index: the photo is
    // read on a worker of the global dispatch queue while the main run loop
    // goes on, and the outcome comes back to the main run loop, where it is
    // handled as pickPhotoAtIndex handles it (the delegate gets the photo,
    // or the alert says why not) and the grid's spinner stops. A cancel
    // before then drops the pick: the outcome is thrown away unseen. Returns
    // true when the reading has begun; false, with nothing begun, when a
    // pick is already being read, or when the index is past the list or
    // no worker can be started (the alert then says why).
    bool beginPickAtIndex(std::size_t index);
    // A pick begun by beginPickAtIndex is being read.
    bool isPicking() const { return pending_ != nullptr; }

    // The user picks a photo of the list, read on the calling thread (the
    // headless runner's pick, and tests). Returns true when it decoded to a
    // picture at least one pixel wide and high and the delegate was given
    // it. Otherwise (a name not in the list, a file that is gone, damaged,
    // not an image, too large or empty, or too little memory left to decode
    // it: the reason is then "memory ran out") an alert names the file and
    // the reason, the delegate hears nothing and the picker stays open.
    bool pickPhotoNamed(const std::string& name);
    bool pickPhotoAtIndex(std::size_t index);
    // The user hands the picker a photo file from outside the library (a
    // file dropped onto the window); the same checks and answers as a pick.
    bool pickPhotoFile(const std::string& path);
    // A dropped file is picked as pickPhotoFile picks it.
    bool acceptDroppedFile(const std::string& path) override;
    // The user closes the picker without a photo; a pick being read is
    // dropped.
    void cancel();

    // The text of the alert shown when a photo cannot be used.
    static constexpr const char* kUnreadableTitle = "写真を開けません";

    void loadView() override;

private:
    // What reading a photo gave: the picture, or the reason it is refused,
    // or an error that is no refusal, to be rethrown on the main thread.
    struct Outcome {
        UIImagePtr photo;
        std::string refusal;
        std::exception_ptr error;
    };
    // Any thread.
    static Outcome decodeFile(const Decode& decode, const std::string& path);
    // Main thread: hands the photo to the delegate, or refuses it.
    bool finishPick(const std::string& name, const Outcome& outcome);
    // A pick begun on a worker; matched by identity when its outcome comes
    // back, so that a dropped pick's outcome is known as such.
    struct PendingPick {};
    void pickRead(const std::shared_ptr<PendingPick>& pick, const std::string& name, const Outcome& outcome);
    void refuse(const std::string& name, const std::string& reason);
    // Decodes the file on the calling thread and hands it to the delegate,
    // or refuses it.
    bool pickFile(const std::string& name, const std::string& path);

    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
    std::string folder_;
    std::vector<std::string> names_;
    Decode decode_;
    // Main thread only.
    std::shared_ptr<PendingPick> pending_;
};
using UIImagePickerControllerPtr = std::shared_ptr<UIImagePickerController>;
