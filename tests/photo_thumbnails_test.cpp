// The picker's thumbnails: a reduced decode that shows what a full one
// shows, and loaders that never run more decodes at once than the bound,
// however many of them are alive.
#include "Dispatch/Dispatch.h"
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "ImageIO/MemoryShortage.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIPhotoThumbnails.h"

#include "memory_limited_child.h"
#include "sanitizer_address_space.h"
#include "test_photos.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PhotoThumbnails : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        dir_ = fs::temp_directory_path() / ("tavro-thumbnails-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The loaders' workers end before the photos go.
        EXPECT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
        fs::remove_all(dir_);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the main loop until `count` thumbnails have been handed over.
    static void waitFor(const std::size_t& arrived, std::size_t count)
    {
        for (int tries = 0; tries < 600 && arrived < count; ++tries) {
            NSRunLoop::mainRunLoop().waitForPost(0.1);
            NSRunLoop::mainRunLoop().runPending();
        }
        ASSERT_EQ(arrived, count) << "thumbnails did not arrive";
    }

    fs::path dir_;
};

// A photo whose content varies everywhere, so that a shifted, stretched or
// recoloured thumbnail shows.
cv::Mat photo(int width, int height, int channels)
{
    cv::Mat rgb(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 255 / width), uint8_t(y * 255 / height),
                                                uint8_t(128 + 100 * std::sin(x / 60.0) * std::cos(y / 45.0)));
    if (channels == 3)
        return rgb;
    cv::Mat grey;
    cv::extractChannel(rgb, grey, 2);
    return grey;
}

} // namespace

// The picker's reduced decode and a full decode give the same thumbnail,
// wide or tall, colour or grey, JPEG or PNG.
TEST_F(PhotoThumbnails, ReducedDecodeShowsWhatAFullDecodeShows)
{
    struct Case {
        const char* name;
        int width, height, channels;
    };
    const Case cases[] = {
        {"wide.jpg", 1600, 1200, 3}, {"tall.jpg", 900, 1400, 3},
        {"grey.jpg", 1280, 960, 1},  {"small.jpg", 120, 100, 3}, // below the side: decoded in full, enlarged
        {"wide.png", 800, 600, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        ImageIO::writeImage(photo(c.width, c.height, c.channels), file, *ImageIO::formatForPath(file));
        const UIImagePtr reduced = UIPhotoThumbnail(file, 157, 2);
        const UIImagePtr full = UIPhotoThumbnail(file, 157, 2, UIPhotoThumbnailDecode::Full);
        ASSERT_TRUE(reduced && full);
        EXPECT_EQ(reduced->size().width, 78.5);
        EXPECT_EQ(reduced->scale(), 2);
        const cv::Mat a = ImageIO::uprightPixels(*reduced), b = ImageIO::uprightPixels(*full);
        ASSERT_EQ(a.size(), cv::Size(157, 157));
        cv::Mat difference;
        cv::absdiff(a, b, difference);
        const cv::Scalar mean = cv::mean(difference);
        EXPECT_LE(std::max({mean[0], mean[1], mean[2]}), 2.0) << mean;
        EXPECT_LE(cv::norm(a, b, cv::NORM_INF), 24);
    }
}

// A file that a full decode refuses gets no thumbnail either.
TEST_F(PhotoThumbnails, FilesAFullDecodeRefusesGiveNoThumbnail)
{
    std::ofstream(path("text.jpg")) << "not a picture";
    ImageIO::writeImage(photo(64, 48, 3), path("ok.jpg"), ImageIO::ImageFormat::JPEG);
    std::ifstream in(path("ok.jpg"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(path("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    for (const char* name : {"text.jpg", "cut.jpg", "absent.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(UIPhotoThumbnail(path(name), 157, 2));
        EXPECT_FALSE(UIPhotoThumbnail(path(name), 157, 2, UIPhotoThumbnailDecode::Full));
    }
}

// Several loaders at once (pickers opened one after another) never run
// more decodes together than the process-wide bound, and every photo still
// gets its thumbnail. Each stand-in decode waits a while for company, so
// that decodes left unbounded would be seen together.
TEST_F(PhotoThumbnails, LoadersTogetherKeepTheBoundOnDecodesInFlight)
{
    const int bound = UIPhotoThumbnailLoader::maxDecodesInFlight();
    std::mutex mutex;
    std::condition_variable changed;
    int inFlight = 0, most = 0;
    const UIPhotoThumbnailLoader::Decode decode = [&](const std::string&) -> UIImagePtr {
        std::unique_lock<std::mutex> lock(mutex);
        most = std::max(most, ++inFlight);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::milliseconds(40), [&] { return inFlight > bound; });
        --inFlight;
        return nullptr;
    };
    constexpr int kLoaders = 3;
    constexpr std::size_t kPhotos = 4;
    std::size_t arrived = 0;
    std::vector<std::vector<int>> seen(kLoaders, std::vector<int>(kPhotos, 0));
    std::vector<std::unique_ptr<UIPhotoThumbnailLoader>> loaders;
    for (int l = 0; l < kLoaders; ++l)
        loaders.push_back(std::make_unique<UIPhotoThumbnailLoader>(
            std::vector<std::string>(kPhotos, "photo.jpg"), decode, [&, l](std::size_t i, UIImagePtr) {
                ++arrived;
                ++seen[std::size_t(l)].at(i);
            }));
    waitFor(arrived, kLoaders * kPhotos);
    for (const auto& counts : seen)
        EXPECT_EQ(counts, std::vector<int>(kPhotos, 1));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_LE(most, bound);
    EXPECT_GE(most, 1);
}

// A loader dropped while its workers wait for a decode slot decodes
// nothing more, and hands nothing over.
TEST_F(PhotoThumbnails, ALoaderDroppedWhileWaitingDecodesNothing)
{
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
    const UIPhotoThumbnailLoader::Decode holding = [&](const std::string&) -> UIImagePtr {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return nullptr;
    };
    const int bound = UIPhotoThumbnailLoader::maxDecodesInFlight();
    std::size_t arrived = 0;
    auto busy = std::make_unique<UIPhotoThumbnailLoader>(
        std::vector<std::string>(std::size_t(bound), "busy.jpg"), holding,
        [&](std::size_t, UIImagePtr) { ++arrived; });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return started == bound; }));
    }
    std::atomic<int> waitingDecodes{0};
    std::size_t waitingArrived = 0;
    auto waiting = std::make_unique<UIPhotoThumbnailLoader>(
        std::vector<std::string>(3, "waiting.jpg"),
        [&](const std::string&) -> UIImagePtr {
            ++waitingDecodes;
            return nullptr;
        },
        [&](std::size_t, UIImagePtr) { ++waitingArrived; });
    waiting.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    waitFor(arrived, std::size_t(bound));
    busy.reset();
    // Whatever was still posted runs now and must not reach the dropped one.
    NSRunLoop::mainRunLoop().waitForPost(0.2);
    NSRunLoop::mainRunLoop().runPending();
    EXPECT_EQ(waitingDecodes.load(), 0);
    EXPECT_EQ(waitingArrived, 0u);
}

// A photo whose decode runs out of memory is a sound photo: it is never
// handed over as unreadable, it is logged once however often it fails, and
// it is tried again once the rest of the list is done (and then after a
// pause) until its thumbnail is made; one that never fits is never handed
// over, and the dropped loader's workers end.
TEST_F(PhotoThumbnails, APhotoWhoseDecodeRunsOutOfMemoryIsTriedAgainAndLoggedOnce)
{
    struct Case {
        std::string name;
        int failures; // decodes that run out of memory before one fits; -1: every one
        std::function<void()> shortage;
    };
    const std::function<void()> badAlloc = [] { throw std::bad_alloc(); };
    const std::vector<Case> cases = {
        {"fine.jpg", 0, badAlloc},
        {"bad-alloc.jpg", 1, badAlloc},
        {"opencv.jpg", 1, [] { throw cv::Exception(cv::Error::StsNoMem, "Failed to allocate", "", "", 0); }},
        {"thread.jpg", 1,
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        {"twice.jpg", 2, badAlloc},
        {"never.jpg", -1, badAlloc},
        {"broken.jpg", 0, badAlloc},
    };
    std::mutex mutex;
    std::map<std::string, int> calls;
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(c.name);
    const UIImagePtr picture = UIImageWithRGBA(std::vector<uint8_t>(4, 255), 1, 1, kCGImageAlphaNoneSkipLast, 1);
    std::map<std::size_t, int> handed;
    std::map<std::size_t, bool> nil;
    std::size_t arrived = 0;
    ::testing::internal::CaptureStderr();
    {
        UIPhotoThumbnailLoader loader(
            paths,
            [&](const std::string& name) -> UIImagePtr {
                const auto found =
                    std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; });
                int call = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    call = ++calls[name];
                }
                if (found->failures < 0 || call <= found->failures)
                    found->shortage();
                return name == "broken.jpg" ? nullptr : picture;
            },
            [&](std::size_t index, UIImagePtr thumbnail) {
                ++arrived;
                ++handed[index];
                nil[index] = thumbnail == nullptr;
            });
        waitFor(arrived, cases.size() - 1);
    }
    ASSERT_TRUE(dispatch_workers_wait_idle(std::chrono::seconds(60)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (c.failures < 0) {
            EXPECT_EQ(handed.count(i), 0u) << "a photo that never fits is never handed over";
            EXPECT_GE(calls[c.name], 2) << "tried again after the list";
        } else {
            EXPECT_EQ(handed[i], 1);
            EXPECT_EQ(nil[i], c.name == "broken.jpg");
            EXPECT_EQ(calls[c.name], c.failures + 1);
        }
        std::size_t lines = 0;
        for (auto at = log.find("thumbnail of " + c.name + ": memory ran out ("); at != std::string::npos;
             at = log.find("thumbnail of " + c.name + ": memory ran out (", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.failures == 0 ? 0u : 1u) << log;
    }
}

// The thumbnail of a sound photo too large for the memory left is no
// unreadable photo: the shortage comes out of UIPhotoThumbnail as what the
// decode threw, not as nil, whether the app's code or libjpeg's ran out.
TEST_F(PhotoThumbnails, AThumbnailThatRunsOutOfMemoryThrowsRatherThanGivingNil)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    ImageIO::writeImage(cv::Mat(4500, 6000, CV_8UC3, cv::Scalar(30, 120, 200)), path("large.jpg"),
                        ImageIO::ImageFormat::JPEG);
    tavro_test::write_progressive_jpeg(path("progressive.jpg"), 6000, 6000);
    struct Case {
        const char* name;
        UIPhotoThumbnailDecode decode;
        std::size_t headroom;
    };
    // Each decode needs a block of over 64 MB, more than a thread's heap of
    // memory already counted holds; the child may take 24 MB more.
    const Case cases[] = {
        // The full decode's bitmap needs 81 MB.
        {"large.jpg", UIPhotoThumbnailDecode::Full, 24u << 20},
        // The reduced decode's bitmap is small, but libjpeg holds the
        // coefficients of the whole progressive photo: 72 MB.
        {"progressive.jpg", UIPhotoThumbnailDecode::Reduced, 24u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = tavro_test::inMemoryLimitedChild(c.headroom, [&] {
            try {
                return UIPhotoThumbnail(path(c.name), 96, 2, c.decode) ? 1 : 2;
            } catch (const std::exception& error) {
                return ImageIO::meansOutOfMemory(error) ? 0 : 3;
            }
        });
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: made, 2: nil, 3: another error";
    }
}
