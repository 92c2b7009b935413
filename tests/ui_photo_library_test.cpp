// Where the photo library lies, and which of its files the picker offers.
#include "Foundation/NSUserDirectory.h"
#include "Photos/PhotoAlbum.h"
#include "UIKit/UIPhotoLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tavro-library-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "home" / ".config");
        fs::create_directories(root_ / "user");
        for (const char* name : {"HOME", "XDG_PICTURES_DIR", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        NSSetUserDirectory((root_ / "user").string());
        UIPhotoLibrarySetDirectory("");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        NSSetUserDirectory("");
        UIPhotoLibrarySetDirectory("");
        fs::remove_all(root_);
    }

    static void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::string home(const std::string& rest = "") const { return (root_ / "home" / rest).string(); }

    fs::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(PhotoLibraryTest, TheFolderFollowsTheOptionThenTheSettingThenTheUsersPicturesFolder)
{
    EXPECT_EQ(UIPhotoLibraryDirectory(), home("Pictures"));

    write(
        root_ / "home" / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(UIPhotoLibraryDirectory(), home("Bilder"));

    ::setenv("XDG_CONFIG_HOME", (root_ / "elsewhere").c_str(), 1);
    EXPECT_EQ(UIPhotoLibraryDirectory(), home("Pictures")) << "user-dirs.dirs is read from XDG_CONFIG_HOME";
    write(root_ / "elsewhere" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"Photos\"\n");
    EXPECT_EQ(UIPhotoLibraryDirectory(), home("Photos")) << "relative to the home folder";

    ::setenv("XDG_PICTURES_DIR", "/srv/pictures", 1);
    EXPECT_EQ(UIPhotoLibraryDirectory(), "/srv/pictures");

    write(root_ / "user" / "settings.conf", "analytics_api_key = X\nphoto_library = ~/Albums/2026\n");
    EXPECT_EQ(UIPhotoLibraryDirectory(), home("Albums/2026"));

    UIPhotoLibrarySetDirectory("/mnt/library");
    EXPECT_EQ(UIPhotoLibraryDirectory(), "/mnt/library");
}

// The album lies in the same pictures folder the library falls back to,
// unless settings.conf names its own folder.
TEST_F(PhotoLibraryTest, TheAlbumLiesInTheSamePicturesFolder)
{
    EXPECT_EQ(PhotoAlbumFolder(), home("Pictures/Tavro"));
    write(root_ / "home" / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(PhotoAlbumFolder(), home("Bilder/Tavro"));
    ::setenv("XDG_PICTURES_DIR", "/srv/pictures", 1);
    EXPECT_EQ(PhotoAlbumFolder(), "/srv/pictures/Tavro");
    write(root_ / "user" / "settings.conf", "photo_album = /srv/album\n");
    EXPECT_EQ(PhotoAlbumFolder(), "/srv/album");
}

// Both folders of settings.conf are read alike: a home-folder form or a
// relative value is the home folder's, never the working directory's.
TEST_F(PhotoLibraryTest, TheAlbumAndTheLibrarySettingsNameFoldersByOneRule)
{
    const std::string homeFolder = (root_ / "home").string();
    const std::vector<std::pair<std::string, std::string>> cases{{"~/TavroAlbum", home("TavroAlbum")},
                                                                 {"$HOME/a/b", home("a/b")},
                                                                 {"${HOME}/a", home("a")},
                                                                 {"~", homeFolder},
                                                                 {"$HOME", homeFolder},
                                                                 {"Albums/2026", home("Albums/2026")},
                                                                 {"/srv/album", "/srv/album"},
                                                                 {"/srv/~/x", "/srv/~/x"}};
    for (const auto& [value, folder] : cases) {
        SCOPED_TRACE(value);
        write(root_ / "user" / "settings.conf",
              "photo_album = " + value + "\nphoto_library = " + value + "\n");
        EXPECT_EQ(fs::path(PhotoAlbumFolder()), fs::path(folder));
        EXPECT_EQ(fs::path(UIPhotoLibraryDirectory()), fs::path(folder));
    }
    // Without a home folder a relative value names nothing: no album, and
    // the library falls back to the pictures folder.
    ::unsetenv("HOME");
    ::setenv("XDG_PICTURES_DIR", "/srv/pictures", 1);
    write(root_ / "user" / "settings.conf", "photo_album = ~/TavroAlbum\nphoto_library = Albums\n");
    EXPECT_EQ(PhotoAlbumFolder(), "");
    EXPECT_EQ(UIPhotoLibraryDirectory(), "/srv/pictures");
}

TEST_F(PhotoLibraryTest, ThePickerOffersThePhotoFilesByName)
{
    const fs::path library = root_ / "library";
    for (const char* name : {"b.JPG", "a.png", "c.jpeg", ".hidden.png", "notes.txt", "png", "d.tiff"})
        write(library / name, "x");
    fs::create_directories(library / "folder.png");
    UIPhotoLibrarySetDirectory(library.string());
    EXPECT_EQ(UIPhotoLibraryPhotoNames(), (std::vector<std::string>{"a.png", "b.JPG", "c.jpeg"}));

    UIPhotoLibrarySetDirectory((root_ / "missing").string());
    EXPECT_TRUE(UIPhotoLibraryPhotoNames().empty());
}

// One camera's photos stay together whatever the letter case, numbers go
// by their value, and names that differ only in case or leading zeros still
// have one place each.
TEST_F(PhotoLibraryTest, ThePickerOrdersNamesAsAFileManagerDoes)
{
    const std::vector<std::string> order = {
        "a.png",
        "a1.png", // a number after '.', before '_' and the letters
        "a_1.png",
        "B.png", // case aside
        "c.png",
        "IMG_0009.JPG", // nine; its leading zeros, byte by byte, put it first
        "IMG_9.JPG",
        "img_9.jpg", // the same name in another case: after, by its bytes
        "IMG_10.JPG",
        "img_11.png",
        "IMG_100.JPG",
        "photo 2 v9.png", // each run of digits on its own
        "photo 2 v10.png",
        "photo 10 v1.png",
        "scan99999999999999999999999.png", // longer than any integer type
        "scan100000000000000000000000.png",
        "Zebra.png",
        "\xC3\xA9t\xC3\xA9.png", // été: other bytes by their value, after the letters
    };
    // Totality: only a name itself is neither before nor after it.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = 0; j < order.size(); ++j) {
            SCOPED_TRACE(order[i] + " | " + order[j]);
            EXPECT_EQ(UIPhotoNameBefore(order[i], order[j]), i < j);
        }
    // Through the library: the folder's files in this order.
    const fs::path library = root_ / "library";
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        write(library / *it, "x");
    UIPhotoLibrarySetDirectory(library.string());
    EXPECT_EQ(UIPhotoLibraryPhotoNames(), order);
}
} // namespace
