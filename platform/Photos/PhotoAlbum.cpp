#include "Photos/PhotoAlbum.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSProcessInfo.h"
#include "Foundation/NSUserSettings.h"
#include "Foundation/ThreadSafety.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIPhotoLibrary.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {
const char* const kDomain = "PhotoAlbum";

std::mutex& savedPathsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string>& savedPaths()
{
    static std::vector<std::string> paths;
    return paths;
}

// The saves begun whose completion has not been posted yet.
class SavesInFlight {
public:
    static SavesInFlight& shared()
    {
        static SavesInFlight saves;
        return saves;
    }
    void begin()
    {
        MutexLock lock(mutex_);
        ++count_;
    }
    void end()
    {
        MutexLock lock(mutex_);
        if (--count_ == 0)
            done_.notify_all();
    }
    bool wait(std::chrono::milliseconds timeout)
    {
        MutexLock lock(mutex_);
        return done_.wait_for(lock.native(), timeout, [this]() REQUIRES(mutex_) { return count_ == 0; });
    }

private:
    Mutex mutex_;
    std::condition_variable done_; // with mutex_: count_ came to 0
    int count_ GUARDED_BY(mutex_) = 0;
};

std::mutex& saveHookMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& saveHookSlot()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> saveHook()
{
    std::lock_guard<std::mutex> lock(saveHookMutex());
    return saveHookSlot();
}

// "tavro-YYYYMMDD-HHMMSS" in local time.
std::string timeStamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "tavro-%Y%m%d-%H%M%S", &local);
    return text;
}

// The n-th name a save in `folder` tries: "STEM.png", then "STEM-2.png"
// and on.
std::string nameInFolder(const fs::path& folder, const std::string& stem, int n)
{
    return (folder / (n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png")).string();
}

// Enough for any number of saves in one second; a folder that has all these
// names fails the save rather than keeping the main thread.
constexpr int kNameAttempts = 10000;

// The saved file's path, or the error.
NSErrorPtr save(const UIImagePtr& image, std::string& savedPath)
{
    if (!image)
        return NSError::errorWithDomain(kDomain, 1, "no picture to save");
    const std::string folderName = PhotoAlbumFolder();
    if (folderName.empty())
        return NSError::errorWithDomain(kDomain, 2, "no album folder: set photo_album or HOME");
    const fs::path folder(folderName);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error))
        return NSError::errorWithDomain(kDomain, 3,
                                        "the album folder " + NSLogQuoted(folderName) + " cannot be made");
    const std::string stem = timeStamp();
    try {
        // The name is taken as the finished file is put in place, so a save
        // of another process in the same second takes the next name rather
        // than replacing this picture.
        savedPath = ImageIO::writeNewImage(
            image, [&](int n) { return nameInFolder(folder, stem, n); }, kNameAttempts,
            ImageIO::ImageFormat::PNG);
    } catch (const ImageIOError& e) {
        return NSError::errorWithDomain(kDomain, 4,
                                        "the picture cannot be written in " + NSLogQuoted(folderName) + ": "
                                            + NSLogQuoted(e.reason()));
    } catch (const std::exception& e) {
        return NSError::errorWithDomain(kDomain, 4,
                                        "the picture cannot be written in " + NSLogQuoted(folderName) + ": "
                                            + NSLogQuoted(e.what()));
    }
    return nullptr;
}
} // namespace

std::string PhotoAlbumFolder()
{
    if (const auto setting = NSUserSettingValue("photo_album"))
        return UIFolderFromSetting(*setting);
    // With no home folder and no pictures folder named there is nowhere a
    // user would look for the album.
    if (NSEnvironmentValue("HOME").empty() && NSEnvironmentValue("XDG_PICTURES_DIR").empty())
        return {};
    return (fs::path(UIUserPicturesDirectory()) / "Tavro").string();
}

void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, PhotoAlbumCompletion completion,
                                    void* contextInfo)
{
    UIImageDrawAndWriteToSavedPhotosAlbum([image] { return image; }, std::move(completion), contextInfo);
}

void UIImageDrawAndWriteToSavedPhotosAlbum(std::function<UIImagePtr()> draw, PhotoAlbumCompletion completion,
                                           void* contextInfo)
{
    SavesInFlight::shared().begin();
    const auto finish = [completion, contextInfo](const UIImagePtr& image, const NSErrorPtr& error,
                                                  const std::string& path) {
        if (error) {
            NSLog("photo album: %s", error->localizedDescription().c_str());
        } else {
            std::lock_guard<std::mutex> lock(savedPathsMutex());
            savedPaths().push_back(path);
        }
        // The completion is posted before the save counts as done, so that
        // a waiter finds it queued.
        if (completion) {
            try {
                dispatch_async(dispatch_get_main_queue(),
                               [completion, image, error, contextInfo] { completion(image, error, contextInfo); });
            } catch (const std::exception& e) {
                NSLog("photo album: the save's answer is lost: %s", e.what());
            }
        }
        SavesInFlight::shared().end();
    };
    try {
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                       [draw = std::move(draw), finish] {
                           if (const auto hook = saveHook())
                               hook();
                           UIImagePtr image;
                           NSErrorPtr error;
                           std::string path;
                           try {
                               image = draw ? draw() : nullptr;
                           } catch (const std::exception& e) {
                               error = NSError::errorWithDomain(kDomain, 5,
                                                                "the picture cannot be drawn: "
                                                                    + NSLogQuoted(e.what()));
                           }
                           if (!error)
                               error = save(image, path);
                           finish(image, error, path);
                       });
    } catch (const std::exception& e) {
        // No worker could be started (memory ran short): the save fails.
        finish(nullptr,
               NSError::errorWithDomain(kDomain, 6, std::string("no worker to write the picture: ") + e.what()),
               {});
    }
}

bool PhotoAlbumWaitForSaves(std::chrono::milliseconds timeout) { return SavesInFlight::shared().wait(timeout); }

void PhotoAlbumSetSaveHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(saveHookMutex());
    saveHookSlot() = std::move(hook);
}

std::vector<std::string> PhotoAlbumSavedPaths()
{
    std::lock_guard<std::mutex> lock(savedPathsMutex());
    return savedPaths();
}
