// Starting over again and again: retry on the result screen, and a cancel
// touch in the waiting show, each flip a fresh photo-choice screen in; the
// screens under it can never be shown again, so they leave the window and
// are released with their pictures, while their timers, blocks and a
// cancelled conversion still running finish safely. Runs under
// ThreadSanitizer in CI (tests/tsan_tests.txt).
#include "photo_screen_fixture.h"

#include "UIKit/UIImageView.h"

namespace {
using tavro_test::PhotoScreenFixture;
using tavro_test::solidPicture;

// A converter whose calls wait, while the gate is shut, until it opens,
// and return a fresh picture; it keeps no reference to the photos.
class GatedConverter {
public:
    explicit GatedConverter(bool open) : open_(open) {}

    UIImagePtr convert()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        return solidPicture(40, 30, 30, 170, 60);
    }

    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_;
};

enum class Route { Retry, Cancel };

struct StartOverCase {
    const char* name;
    Route route;
    int rounds;
};

void PrintTo(const StartOverCase& c, std::ostream* os) { *os << c.name; }

class StartOverTest : public PhotoScreenFixture, public ::testing::WithParamInterface<StartOverCase> {
protected:
    void SetUp() override
    {
        PhotoScreenFixture::SetUp();
        // A cancel needs a conversion still running; retry follows one that
        // has returned.
        gate_ = std::make_shared<GatedConverter>(GetParam().route == Route::Retry);
        TavroConverter::setConverter(
            [gate = gate_](const UIImagePtr&, const std::atomic<bool>*) { return gate->convert(); });
    }

    void TearDown() override
    {
        gate_->open();
        PhotoScreenFixture::TearDown();
    }

    // The photo on the photo-choice screen in front.
    static UIImagePtr shownPhoto(const std::shared_ptr<SecondViewController>& s)
    {
        return std::static_pointer_cast<UIImageView>(s->outlet("imageView"))->image();
    }

    // From the photo-choice screen in front: a pick, the start, the result
    // screen, and retry as soon as the success sound has begun; ends when
    // the fresh screen's flip is over.
    void retryRound()
    {
        const auto s = screen();
        const double started = startRun(s);
        ASSERT_TRUE(TavroConverter::waitUntilIdle(30));
        TavroSettle();
        advance(started + 5.0);
        const auto third = resultScreen();
        ASSERT_NE(third, nullptr);
        // The reveal ends 1 s after the flip, with the sound.
        runUntil(started + 5.0 + UIWindow::kTransitionSeconds + 1.05);
        ASSERT_NE(third->effectAudio(), nullptr);
        ASSERT_TRUE(third->effectAudio()->isPlaying());
        window()->tap(centerOf(third->retryButton()));
        ASSERT_NE(third->presentedViewController(), nullptr);
        runUntil(now() + UIWindow::kTransitionSeconds);
    }

    // From the photo-choice screen in front: a pick, the start, and a touch
    // once cancelling is offered; ends when the fresh screen's flip is over.
    void cancelRound()
    {
        const auto s = screen();
        const double started = startRun(s);
        advance(started + 6.0);
        window()->touchDown(CGPointMake(160, 300));
        TavroSettle();
        window()->touchUp(CGPointMake(160, 300));
        ASSERT_NE(s->presentedViewController(), nullptr);
        runUntil(now() + UIWindow::kTransitionSeconds);
    }

    std::shared_ptr<GatedConverter> gate_;
};

TEST_P(StartOverTest, OnlyTheFreshScreenStaysAndTheFirstRoundsPicturesAreGone)
{
    const auto& c = GetParam();
    auto first = openPhotoScreen();
    ASSERT_NE(first, nullptr);
    std::weak_ptr<UIViewController> firstScreen = first;
    std::weak_ptr<UIViewController> titleScreen = title();
    std::weak_ptr<UIImage> firstPhoto;
    std::weak_ptr<UIViewController> firstResult;
    std::weak_ptr<UIImage> firstConverted;
    const double roundsBegan = now();
    for (int round = 0; round < c.rounds; ++round) {
        SCOPED_TRACE(round);
        const auto s = screen();
        if (c.route == Route::Retry)
            retryRound();
        else
            cancelRound();
        if (HasFatalFailure())
            return;
        if (round == 0) {
            firstPhoto = shownPhoto(s);
            ASSERT_FALSE(firstPhoto.expired());
            if (const auto third = std::dynamic_pointer_cast<ThirdViewController>(s->presentedViewController())) {
                firstResult = third;
                firstConverted = third->executedTavroImage();
                ASSERT_FALSE(firstConverted.expired());
            }
        }
        // The fresh screen alone is shown, as the root of the window.
        const auto fresh = screen();
        ASSERT_NE(fresh, s);
        EXPECT_EQ(window()->rootViewController(), fresh);
        EXPECT_EQ(window()->visibleControllers().size(), 1u);
        EXPECT_EQ(window()->subviews().size(), 1u);
        EXPECT_EQ(fresh->presentingViewController(), nullptr);
    }
    // Cancelled conversions return later: each lets its screen go then, as
    // does each run's waiter, through the main queue.
    gate_->open();
    ASSERT_TRUE(TavroConverter::waitUntilIdle(30));
    ASSERT_TRUE(dispatch_workers_wait_idle(std::chrono::seconds(30)));
    TavroSettle();
    advance(now() + 5);
    first.reset();
    EXPECT_TRUE(titleScreen.expired());
    EXPECT_TRUE(firstScreen.expired());
    EXPECT_TRUE(firstPhoto.expired()) << "the first round's photo is still held";
    EXPECT_TRUE(firstResult.expired());
    EXPECT_TRUE(firstConverted.expired());
    // A released screen's sounds played to their end (the success sound
    // plays on through the retry's flip): none was stopped.
    for (const auto& e : AVAudioPlayerLog::events())
        EXPECT_FALSE(e.what == "stop" && e.time >= roundsBegan) << e.sound << " stopped at " << e.time;
    // The fresh screen still works: a pick shows the photo.
    const auto last = screen();
    pick(last);
    runUntil(now() + UIWindow::kTransitionSeconds);
    EXPECT_NE(shownPhoto(last), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Routes, StartOverTest,
                         ::testing::Values(StartOverCase{"retry_once", Route::Retry, 1},
                                           StartOverCase{"retry_five_times", Route::Retry, 5},
                                           StartOverCase{"cancel_once", Route::Cancel, 1},
                                           StartOverCase{"cancel_five_times", Route::Cancel, 5}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
