#pragma once

#include "Foundation/NSError.h"
#include "UIKit/UIImage.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The photo album. On this system it is a folder: the per-user setting
// "photo_album" (settings.conf), else "Tavro" inside the user's pictures
// folder, the one the photo library falls back to (UIUserPicturesDirectory:
// $XDG_PICTURES_DIR, else user-dirs.dirs, else ~/Pictures). Every save writes a new
// PNG file under a name no earlier picture has, through a temporary file
// that is flushed and renamed into place, so the album never holds a part
// of a picture and no earlier picture is ever replaced.

// The album folder as the settings give it now; empty when no folder can
// be named (no setting and no home folder).
std::string PhotoAlbumFolder();

using PhotoAlbumCompletion =
    std::function<void(const UIImagePtr& image, const NSErrorPtr& error, void* contextInfo)>;

// Writes the picture into the album on a worker of the global dispatch
// queue, so that the main run loop goes on drawing and taking input, then
// runs the completion on the main queue with the picture, no error on
// success or an error when the picture is nil or the folder cannot be made
// or written (no room left included, and no worker to be had), and the
// context. Main thread.
void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, PhotoAlbumCompletion completion,
                                    void* contextInfo);

// The same for a picture that is drawn first, on the worker: `draw` runs
// there, and a nil picture or an error it throws fails the save. The
// completion is given the picture drawn.
void UIImageDrawAndWriteToSavedPhotosAlbum(std::function<UIImagePtr()> draw, PhotoAlbumCompletion completion,
                                           void* contextInfo);

// Waits, in real time, until every save begun has handed its completion to
// the main queue (it runs there once the main run loop runs its posted
// blocks); false on time-out. For the owner of a virtual clock (the
// headless runner, tests), which must let saves finish before moving on.
// Not from a dispatch worker.
bool PhotoAlbumWaitForSaves(std::chrono::milliseconds timeout);

// Runs at the start of every save's work, on the worker that does it; a
// test holds saves with it. nullptr: nothing.
void PhotoAlbumSetSaveHook(std::function<void()> hook);

// The selector form: the target is kept until its completion has run.
template <class T>
void UIImageWriteToSavedPhotosAlbum(const UIImagePtr& image, const std::shared_ptr<T>& target,
                                    void (T::*selector)(const UIImagePtr&, const NSErrorPtr&, void*),
                                    void* contextInfo)
{
    UIImageWriteToSavedPhotosAlbum(
        image,
        [target, selector](const UIImagePtr& saved, const NSErrorPtr& error, void* context) {
            if (target)
                ((*target).*selector)(saved, error, context);
        },
        contextInfo);
}

// The files the saves of this process wrote, in order (for inspection).
std::vector<std::string> PhotoAlbumSavedPaths();
