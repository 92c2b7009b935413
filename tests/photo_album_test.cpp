// Saves into the photo album: every save keeps its own picture, whoever
// else saves into the folder at the same moment, and a failing save says
// so in a log line of bounded length.
#include "Foundation/NSUserDirectory.h"
#include "ImageIO/ImageIO.h"
#include "Photos/PhotoAlbum.h"
#include "UIKit/UIImageNamed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// A 2 x 2 picture whose red and green tell which save made it.
UIImagePtr markedPicture(int mark)
{
    std::vector<uint8_t> rgba(16);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(mark / 256);
        rgba[i + 1] = static_cast<uint8_t>(mark % 256);
        rgba[i + 2] = 7;
        rgba[i + 3] = 255;
    }
    return UIImageWithRGBA(std::move(rgba), 2, 2, kCGImageAlphaLast, 1);
}

int markOf(const fs::path& file)
{
    const cv::Mat pixels = ImageIO::uprightPixels(*ImageIO::readImage(file.string()));
    const auto* first = pixels.ptr<uint8_t>(0);
    return first[0] * 256 + first[1];
}

class PhotoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tavro-photo-album-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "user");
        const char* home = std::getenv("HOME");
        savedHome_ = home ? std::optional<std::string>(home) : std::nullopt;
        ::setenv("HOME", root_.c_str(), 1);
        NSSetUserDirectory((root_ / "user").string());
    }

    void TearDown() override
    {
        if (savedHome_)
            ::setenv("HOME", savedHome_->c_str(), 1);
        else
            ::unsetenv("HOME");
        NSSetUserDirectory("");
        fs::remove_all(root_);
    }

    void setAlbum(const std::string& value)
    {
        std::ofstream(root_ / "user" / "settings.conf", std::ios::binary)
            << "photo_album = " << value << "\n";
    }

    fs::path root_;
    std::optional<std::string> savedHome_;
};

// Saves in one second all start from the same name; before the name was
// taken in one step with the finished file, the later of two saves that
// picked the same free name replaced the earlier picture.
TEST_F(PhotoAlbumTest, SavesRacingIntoOneFolderKeepEveryPicture)
{
    const fs::path album = root_ / "album";
    setAlbum(album.string());
    constexpr int kThreads = 6;
    constexpr int kSavesEach = 4;
    const std::size_t before = PhotoAlbumSavedPaths().size();
    std::vector<std::thread> savers;
    for (int t = 0; t < kThreads; ++t)
        savers.emplace_back([t] {
            for (int i = 0; i < kSavesEach; ++i)
                UIImageWriteToSavedPhotosAlbum(markedPicture(t * kSavesEach + i), PhotoAlbumCompletion(),
                                               nullptr);
        });
    for (std::thread& saver : savers)
        saver.join();
    ASSERT_TRUE(PhotoAlbumWaitForSaves(std::chrono::seconds(60)));

    const std::vector<std::string> paths = PhotoAlbumSavedPaths();
    const std::set<std::string> saved(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end());
    EXPECT_EQ(saved.size(), std::size_t{kThreads * kSavesEach}) << "two saves reported one name";
    std::set<int> marks;
    for (const auto& entry : fs::directory_iterator(album)) {
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(name.rfind("tavro-", 0), 0u) << "left behind: " << name;
        EXPECT_EQ(saved.count(entry.path().string()), 1u) << name;
        marks.insert(markOf(entry.path()));
    }
    EXPECT_EQ(marks.size(), std::size_t{kThreads * kSavesEach}) << "a picture was replaced";
}

// A huge album setting reaches the log only in part, however often it is
// named.
TEST_F(PhotoAlbumTest, AFailedSaveQuotesAHugeAlbumSettingOnlyInPart)
{
    const std::string huge = "/" + std::string(15u << 20, 'a');
    setAlbum(huge);
    const std::size_t before = PhotoAlbumSavedPaths().size();
    ::testing::internal::CaptureStderr();
    UIImageWriteToSavedPhotosAlbum(markedPicture(1), PhotoAlbumCompletion(), nullptr);
    ASSERT_TRUE(PhotoAlbumWaitForSaves(std::chrono::seconds(60)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PhotoAlbumSavedPaths().size(), before);
    EXPECT_LT(log.size(), 4096u) << log.substr(0, 200);
    EXPECT_NE(log.find("photo album: "), std::string::npos) << log.substr(0, 200);
    EXPECT_NE(log.find("(15728641 bytes)"), std::string::npos) << log.substr(0, 200);
}
} // namespace
