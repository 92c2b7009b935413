#pragma once

#include <string>
#include <vector>

// The photo library stands in as a folder of photo files. Its location is,
// in order of precedence:
//   1. the folder set with UIPhotoLibrarySetDirectory (the app's and the
//      headless runner's option --library DIR);
//   2. the per-user setting "photo_library = DIR" in settings.conf of the
//      per-user folder (NSUserDirectory);
//   3. the user's pictures folder: $XDG_PICTURES_DIR, else the
//      XDG_PICTURES_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs (default
//      ~/.config/user-dirs.dirs), else ~/Pictures.
// A setting is read by UIFolderFromSetting. The folder is never created or
// written.
std::string UIPhotoLibraryDirectory();
// "" goes back to the settings and the user's pictures folder.
void UIPhotoLibrarySetDirectory(const std::string& path);

// A folder named in settings.conf (photo_library, photo_album) as a path.
// "~", "$HOME" and "${HOME}", alone or before "/", are the home folder
// ($HOME); any other relative value is taken from the home folder too,
// never from the working directory; an absolute value is kept.
// Gives: the path; "" when the value is empty, or relative and $HOME is
// unset or empty.
std::string UIFolderFromSetting(const std::string& value);

// The user's pictures folder (step 3 above), whether or not it exists; the
// photo album lies inside it too.
std::string UIUserPicturesDirectory();

// The photos of the library: the regular files directly in its folder
// whose names end in .jpg, .jpeg or .png (any case), hidden files left out,
// in UIPhotoNameBefore's order. Empty when the folder is missing or
// unreadable.
std::vector<std::string> UIPhotoLibraryPhotoNames();

// The order in which a file manager shows names: letters compared without
// regard to case (A to Z only; other bytes by their value), and each run of
// digits as the number it writes (IMG_9 before IMG_10; any length, leading
// zeros aside). Names that this leaves equal (IMG_1 and img_01) go in the
// order of their bytes, so the order is total: a strict weak ordering for
// std::sort in which only equal names are equivalent.
bool UIPhotoNameBefore(const std::string& a, const std::string& b);
