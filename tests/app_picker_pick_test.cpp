// A photo picked with a tap on its thumbnail, as a person sees it: the
// thumbnail darkens under the finger, a spinner turns on it while the photo
// is read off the main thread, the window goes on taking touches meanwhile,
// and a cancel before the reading ends wins. The reading is held by a
// stand-in decode until the test lets it go, so every step is on the
// virtual clock.
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIRendering.h"
#include "photo_screen_fixture.h"

#include <cmath>
#include <thread>

namespace {
using tavro_test::PhotoScreenFixture;

// Reads photos as the picker does, each only once the test lets it go, and
// notes whether a read ran on the main thread. A read on the main thread
// cannot be let go by the test, so it goes on alone after a while.
class HeldDecode {
public:
    UIImagePtr decode(const std::string& path)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++started_;
        onMainThread_ = onMainThread_ || std::this_thread::get_id() == mainThread_;
        started_changed_.notify_all();
        released_changed_.wait_for(lock, std::chrono::seconds(onMainThread_ ? 2 : 60), [this] { return released_; });
        lock.unlock();
        ImageIO::DecodeOptions options;
        options.flattenAlpha = true;
        return ImageIO::readImage(path, options);
    }
    bool waitStarted()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return started_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return started_ > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        released_changed_.notify_all();
    }
    bool ranOnMainThread() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return onMainThread_;
    }
    int started() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable started_changed_;
    std::condition_variable released_changed_;
    const std::thread::id mainThread_ = std::this_thread::get_id();
    int started_ = 0;
    bool released_ = false;
    bool onMainThread_ = false;
};

// The mean of each colour channel over a rectangle (points) of a
// screenshot at one pixel a point.
cv::Scalar meanColour(const UIImagePtr& shot, CGRect r)
{
    const int width = static_cast<int>(CGImageGetWidth(shot->CGImage()));
    const int height = static_cast<int>(CGImageGetHeight(shot->CGImage()));
    const cv::Mat pixels(height, width, CV_8UC4, const_cast<uint8_t*>(UIImageBytes(*shot)));
    const cv::Rect area(static_cast<int>(r.origin.x), static_cast<int>(r.origin.y),
                        static_cast<int>(r.size.width), static_cast<int>(r.size.height));
    return cv::mean(pixels(area & cv::Rect(0, 0, width, height)));
}

// The mean absolute difference of two screenshots' pixels over a
// rectangle, per channel, added up.
double difference(const UIImagePtr& a, const UIImagePtr& b, CGRect r)
{
    const auto mat = [&r](const UIImagePtr& shot) {
        const int width = static_cast<int>(CGImageGetWidth(shot->CGImage()));
        const int height = static_cast<int>(CGImageGetHeight(shot->CGImage()));
        const cv::Mat pixels(height, width, CV_8UC4, const_cast<uint8_t*>(UIImageBytes(*shot)));
        return pixels(cv::Rect(static_cast<int>(r.origin.x), static_cast<int>(r.origin.y),
                               static_cast<int>(r.size.width), static_cast<int>(r.size.height)));
    };
    cv::Mat diff;
    cv::absdiff(mat(a), mat(b), diff);
    const cv::Scalar m = cv::mean(diff);
    return m[0] + m[1] + m[2];
}

double brightness(const cv::Scalar& c) { return (c[0] + c[1] + c[2]) / 3; }

// The square in the middle of a cell where the spinner turns.
CGRect spinnerArea(CGRect cell)
{
    const CGFloat side = UIActivityIndicatorView::kSide;
    return CGRectMake(cell.origin.x + (cell.size.width - side) / 2, cell.origin.y + (cell.size.height - side) / 2,
                      side, side);
}

CGPoint middle(CGRect r) { return CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2); }

class PickerPickTest : public PhotoScreenFixture {
protected:
    void SetUp() override
    {
        PhotoScreenFixture::SetUp();
        // Light, so that the darkening and the spinner show against it.
        writePhoto("light.png", 200, 200, cv::Scalar(235, 235, 235));
    }
    void TearDown() override
    {
        held_->release();
        PhotoScreenFixture::TearDown();
    }

    // The photo screen with the picker open, its thumbnails all shown, and
    // reads held by held_.
    std::shared_ptr<SecondViewController> openPicker()
    {
        const auto s = openPhotoScreen();
        window()->tap(centerOf(s->outlet("btn_01")));
        runUntil(now() + UIWindow::kTransitionSeconds);
        const auto p = picker();
        EXPECT_NE(p, nullptr);
        if (!p)
            return s;
        grid_ = std::dynamic_pointer_cast<UIImagePickerGridView>(p->view());
        EXPECT_NE(grid_, nullptr);
        for (int tries = 0; grid_ && tries < 300; ++tries) {
            bool loading = false;
            for (std::size_t i = 0; i < grid_->photoCount(); ++i)
                loading = loading || grid_->cellState(i) == UIImagePickerGridView::CellState::Loading;
            if (!loading)
                break;
            NSRunLoop::mainRunLoop().waitForPost(0.1);
            NSRunLoop::mainRunLoop().runPending();
        }
        p->setDecode([held = held_](const std::string& path) { return held->decode(path); });
        return s;
    }

    // Lets the held read go and hands its outcome to the main run loop.
    void finishRead()
    {
        held_->release();
        ASSERT_TRUE(NSRunLoop::mainRunLoop().waitForPost(30));
        runUntil(now() + 0.01);
    }

    static UIImagePtr shownPhoto(const std::shared_ptr<SecondViewController>& s)
    {
        return std::static_pointer_cast<UIImageView>(s->outlet("imageView"))->image();
    }

    std::shared_ptr<HeldDecode> held_ = std::make_shared<HeldDecode>();
    UIImagePickerGridViewPtr grid_;
};
} // namespace

TEST_F(PickerPickTest, TheTappedThumbnailDarkensThenSpinsWhileThePhotoIsReadOffTheMainThread)
{
    const auto s = openPicker();
    ASSERT_TRUE(grid_);
    ASSERT_EQ(picker()->photoNames(), (std::vector<std::string>{"light.png", "portrait.png"}));
    const CGRect cell = grid_->cellFrameInWindow(0);
    const auto rest = UIWindowSnapshot(*window(), 1);

    window()->touchDown(middle(cell));
    const auto pressed = UIWindowSnapshot(*window(), 1);
    EXPECT_LT(brightness(meanColour(pressed, cell)), brightness(meanColour(rest, cell)) - 40)
        << "the thumbnail darkens under the finger";
    window()->touchUp(middle(cell));
    ASSERT_TRUE(held_->waitStarted());
    EXPECT_FALSE(held_->ranOnMainThread()) << "the photo was read on the main thread";
    runUntil(now() + 0.2);
    const auto spinning = UIWindowSnapshot(*window(), 1);
    UIImageWritePNGFile(*spinning, "picker-reading.png");
    EXPECT_LT(brightness(meanColour(spinning, cell)), brightness(meanColour(rest, cell)) - 40)
        << "the thumbnail stays dark while its photo is read";
    const CGRect spinner = spinnerArea(cell);
    EXPECT_GT(difference(spinning, pressed, spinner), 30)
        << "a spinner shows on the thumbnail";
    runUntil(now() + 0.25);
    const auto turned = UIWindowSnapshot(*window(), 1);
    EXPECT_GT(difference(turned, spinning, spinner), 3)
        << "the spinner turns: the main run loop goes on";
    EXPECT_NE(picker(), nullptr);
    EXPECT_EQ(shownPhoto(s), nullptr);

    // Another thumbnail takes no tap while a photo is read.
    window()->tap(middle(grid_->cellFrameInWindow(1)));
    EXPECT_EQ(grid_->pickingCell(), std::optional<std::size_t>(0));

    finishRead();
    EXPECT_EQ(held_->started(), 1);
    EXPECT_EQ(count("イメージピッカーコントローラー"), 1);
    ASSERT_NE(shownPhoto(s), nullptr);
    EXPECT_EQ(shownPhoto(s)->size().width, 200);
    runUntil(now() + UIWindow::kTransitionSeconds);
    EXPECT_EQ(picker(), nullptr);
}

TEST_F(PickerPickTest, ACancelWhileThePhotoIsReadWinsAndThePhotoIsDropped)
{
    const auto s = openPicker();
    ASSERT_TRUE(grid_);
    window()->tap(middle(grid_->cellFrameInWindow(0)));
    ASSERT_TRUE(held_->waitStarted());
    runUntil(now() + 0.3);
    window()->tap(CGPointMake(280, 42)); // "キャンセル"
    runUntil(now() + UIWindow::kTransitionSeconds);
    EXPECT_EQ(picker(), nullptr) << "the cancel closed the picker";
    finishRead();
    runUntil(now() + 1);
    EXPECT_EQ(shownPhoto(s), nullptr) << "the photo read after the cancel was taken";
    EXPECT_EQ(count("イメージピッカーコントローラー"), 0);
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
}

// A photo that cannot be read is refused as before, once its reading is
// over: the alert names it, the spinner stops and the picker stays open for
// another pick.
TEST_F(PickerPickTest, APhotoThatCannotBeReadIsRefusedWithTheAlertAndThePickerStaysOpen)
{
    const auto s = openPicker();
    ASSERT_TRUE(grid_);
    std::filesystem::remove(library_ / "light.png"); // gone after its thumbnail was made
    window()->tap(middle(grid_->cellFrameInWindow(0)));
    ASSERT_TRUE(held_->waitStarted());
    finishRead();
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), std::optional<std::string>(UIImagePickerController::kUnreadableTitle));
    ASSERT_TRUE(alert->message());
    EXPECT_EQ(alert->message()->rfind("light.png\n", 0), 0u) << *alert->message();
    EXPECT_EQ(grid_->pickingCell(), std::nullopt);
    EXPECT_EQ(grid_->highlightedCell(), std::nullopt);
    alert->dismissWithClickedButtonIndex(0, true);
    runUntil(now() + 0.5);
    EXPECT_NE(picker(), nullptr);
    EXPECT_EQ(shownPhoto(s), nullptr);

    window()->tap(middle(grid_->cellFrameInWindow(1)));
    finishRead();
    EXPECT_EQ(count("イメージピッカーコントローラー"), 1);
    ASSERT_NE(shownPhoto(s), nullptr);
    EXPECT_EQ(shownPhoto(s)->size().width, 300);
}

// A finger that drags scrolls and leaves no thumbnail dark.
TEST_F(PickerPickTest, ADragTakesTheDarkeningAway)
{
    openPicker();
    ASSERT_TRUE(grid_);
    const CGPoint from = middle(grid_->cellFrameInWindow(0));
    window()->touchDown(from);
    EXPECT_EQ(grid_->highlightedCell(), std::optional<std::size_t>(0));
    window()->touchMove(CGPointMake(from.x, from.y + 40));
    EXPECT_EQ(grid_->highlightedCell(), std::nullopt);
    window()->touchUp(CGPointMake(from.x, from.y + 40));
    EXPECT_EQ(held_->started(), 0);
    EXPECT_FALSE(picker()->isPicking());
}
