// One conversion run of the photo-choice screen on the virtual clock, with a
// stand-in converter that the test releases: the three ends of a run and
// the rules that let only the first of them act. Runs under
// ThreadSanitizer in CI (tests/tsan_tests.txt).
#include "photo_screen_fixture.h"

#include "Foundation/NSClassRegistry.h"

#include <thread>

namespace {
using tavro_test::PhotoScreenFixture;
using tavro_test::solidPicture;

// Each test starts with one run already under way. SetUp opens the photo screen, presses start and
// waits until the converter has been called once, so every test body works on a run whose
// conversion stays pending until finishConversion releases it.
class RunControlTest : public PhotoScreenFixture {
protected:
    void SetUp() override
    {
        PhotoScreenFixture::SetUp();
        screen_ = openPhotoScreen();
        ASSERT_NE(screen_, nullptr);
        start_ = startRun(screen_);
        // Waiting for the first call makes sure the conversion task has reached the converter
        // before the test moves the virtual clock, so a finish cannot arrive before the converter
        // holds the photo.
        ASSERT_TRUE(converter_->waitForCalls(1));
    }

    // The run's time t (seconds after the start button).
    void advanceRun(double t) { advance(start_ + t); }

    std::shared_ptr<SecondViewController> screen_;
    // Virtual-clock time returned by startRun. advanceRun adds to it, so advanceRun(5.0) moves the
    // clock to start_ + 5.
    double start_ = 0;
};

TEST_F(RunControlTest, TheStartHandsThePhotoAndTheCancelFlagToTheConverterAndPlaysTheShow)
{
    const auto photo = std::static_pointer_cast<UIImageView>(screen_->outlet("imageView"))->image();
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(converter_->photo(), photo);
    // The converter gets the address of the shared cancel-request flag itself, so a later store to
    // that flag is what the engine sees.
    EXPECT_EQ(converter_->cancelFlag(), &SecondViewController::conversionCancelRequested());
    EXPECT_EQ(count("変換スタートボタンプッシュ"), 1);
    EXPECT_FALSE(screen_->outlet("imageView")->isUserInteractionEnabled());
    EXPECT_FALSE(std::static_pointer_cast<UIButton>(screen_->outlet("btn_00"))->isEnabled());
    EXPECT_FALSE(std::static_pointer_cast<UIButton>(screen_->outlet("btn_01"))->isEnabled());

    // Five seconds covers the whole show: the sounds at 0, 0.5 and 2 s below and the end of its
    // third step.
    advanceRun(5.0);
    struct Sound {
        const char* file;
        double at;
        float volume;
        float rate;
    };
    // Each sound needs a play within 1e-6 s of start_ + at, and every such play must have the
    // listed volume; rate is listed but not checked. For example, cosmic02.mp3 must play at start_
    // + 0.5 with volume 1.0.
    for (const Sound& s : {Sound{"Crrect_answer3.mp3", 0.0, 0.2f, 2.0f},
                           Sound{"cosmic02.mp3", 0.5, 1.0f, 2.0f}, Sound{"se-027b.mp3", 2.0, 1.0f, 1.0f}}) {
        bool found = false;
        for (const auto& play : playsOf(s.file))
            if (std::abs(play.time - (start_ + s.at)) < 1e-6) {
                found = true;
                EXPECT_FLOAT_EQ(play.value, s.volume) << s.file;
            }
        EXPECT_TRUE(found) << s.file << " at " << s.at;
    }
    EXPECT_DOUBLE_EQ(screen_->outlet("image_05")->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(screen_->outlet("image_06")->alpha(), 1.0);
    EXPECT_FALSE(screen_->tm()->isValid()) << "the light timer stops when Anime_02 ends";
    // At 5 s with no return yet, the run has entered the phase in which cancelling is allowed.
    EXPECT_TRUE(SecondViewController::conversionCancellable().load());
}

TEST_F(RunControlTest, AReturnBeforeTwoSecondsShowsTheResultAtFiveSecondsWithoutATimeOut)
{
    advanceRun(1.0);
    const auto converted = solidPicture(40, 30, 10, 200, 30);
    // A finish at 1 s marks the run finished and logs success at once. The result screen still
    // waits for the show to end at 5 s.
    finishConversion(converted);
    EXPECT_TRUE(screen_->isFinishedTavro());
    EXPECT_EQ(count("変換成功"), 1);

    advanceRun(4.99);
    EXPECT_EQ(resultScreen(), nullptr) << "no result screen before the show's third step ends";
    advanceRun(5.0);
    const auto result = resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->executedTavroImage(), converted);
    EXPECT_EQ(result->originalImage(), converter_->photo());
    // The result arrived before 5 s, so no time-out timer is ever created and changingTimer stays
    // null rather than just invalid.
    EXPECT_EQ(screen_->changingTimer(), nullptr) << "no time-out is armed";
    EXPECT_DOUBLE_EQ(screen_->outlet("image_change")->alpha(), 0.0);
    EXPECT_FALSE(SecondViewController::conversionCancellable().load());
    EXPECT_FALSE(SecondViewController::conversionCancelRequested().load());

    // Moving far past the 125 s time-out checks that no failure entry appears and that the same
    // result screen stays.
    advanceRun(130);
    EXPECT_EQ(count("変換失敗"), 0);
    EXPECT_EQ(resultScreen(), result);
}

// One return time in seconds after the start, and the time the result screen should appear. When
// resultAt equals returnAt, the screen must be present right after the finish.
struct ReturnCase {
    const char* name;
    double returnAt;
    double resultAt; // when the result screen is presented
};

// Gives gtest a readable name for each parameter in its failure output.
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class ReturnTimeTest : public RunControlTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnTimeTest, TheResultScreenComesOnceAndNoTimeOutFollows)
{
    const auto& c = GetParam();
    advanceRun(c.returnAt);
    EXPECT_EQ(resultScreen(), nullptr);
    const auto converted = solidPicture(20, 20, 90, 90, 200);
    finishConversion(converted);
    // Only the between_two_and_five case (return at 3.0, result at 5.0) takes this branch. It
    // checks the screen is still absent 1 ms before 5 s.
    if (c.resultAt > c.returnAt) {
        advanceRun(c.resultAt - 0.001);
        EXPECT_EQ(resultScreen(), nullptr);
        advanceRun(c.resultAt);
    }
    ASSERT_NE(resultScreen(), nullptr);
    EXPECT_EQ(resultScreen()->executedTavroImage(), converted);
    EXPECT_TRUE(screen_->hasRunEnded());
    // A timer can exist here because these runs pass 5 s or return after it. If one exists, the
    // end of the run must have invalidated it.
    if (const auto timeout = screen_->changingTimer()) {
        EXPECT_FALSE(timeout->isValid()) << "the end of the run stops the time-out";
    }
    advanceRun(130);
    EXPECT_EQ(count("変換失敗"), 0);
    EXPECT_EQ(count("変換成功"), 1);
}

INSTANTIATE_TEST_SUITE_P(Returns, ReturnTimeTest,
                         ::testing::Values(ReturnCase{"between_two_and_five", 3.0, 5.0},
                                           ReturnCase{"after_five", 8.0, 8.0},
                                           ReturnCase{"long_after_five", 60.0, 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunControlTest, ANilResultGoesToTheResultScreenWithNothingAndStillLogsSuccess)
{
    // At 6 s the run is in the cancelling phase when a null result arrives, yet a null result
    // still counts as success.
    advanceRun(6.0);
    EXPECT_DOUBLE_EQ(screen_->outlet("image_change")->alpha(), 1.0) << "cancelling is offered at 5 s";
    finishConversion(nullptr);
    const auto result = resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->executedTavroImage(), nullptr);
    EXPECT_NE(result->originalImage(), nullptr);
    EXPECT_EQ(count("変換成功"), 1);
}

TEST_F(RunControlTest, ATouchBeforeFiveSecondsIsLoggedAndCancelsNothing)
{
    advanceRun(3.0);
    // Taps before 5 s are logged under the cancel entry but leave the request flag down. The
    // second tap checks that this also holds for the photo view.
    window()->tap(CGPointMake(160, 40));
    EXPECT_EQ(count("変換キャンセル"), 1);
    EXPECT_FALSE(SecondViewController::conversionCancelRequested().load());
    // A touch on the photo opens no picker during a run.
    window()->tap(centerOf(screen_->outlet("imageView")));
    EXPECT_EQ(count("変換キャンセル"), 2);
    // Moves the clock on before checking that no picker appeared and that the run screen is still
    // the top visible controller.
    advanceRun(3.6);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(window()->visibleControllers().back(), screen_);
}

TEST_F(RunControlTest, ATouchInTheCancellingPhaseFlipsInAFreshScreenAndClearsTheFlag)
{
    advanceRun(6.0);
    // stderr is captured across touch-down and TavroSettle so the cancel message written while the
    // request is handled can be checked.
    testing::internal::CaptureStderr();
    // The request is raised on touch-down, before touch-up. The request flag goes up and
    // cancellable goes down at once.
    window()->touchDown(CGPointMake(160, 300));
    EXPECT_TRUE(SecondViewController::conversionCancelRequested().load()) << "the engine sees the request";
    EXPECT_FALSE(SecondViewController::conversionCancellable().load());
    TavroSettle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cancel"), std::string::npos);
    window()->touchUp(CGPointMake(160, 300));

    EXPECT_FALSE(SecondViewController::conversionCancelRequested().load())
        << "clear as soon as the presentation has started";
    // The fresh screen is presented modally from the running screen with a horizontal flip, and
    // cancelling is logged once.
    const auto fresh = screen();
    ASSERT_NE(fresh, screen_);
    EXPECT_EQ(fresh->modalTransitionStyle(), UIModalTransitionStyle::FlipHorizontal);
    EXPECT_EQ(fresh->presentingViewController(), screen_);
    EXPECT_EQ(count("変換キャンセル"), 1);

    // The cancelled conversion comes back later: kept, never shown.
    advanceRun(10.0);
    const auto late = solidPicture(8, 8, 1, 2, 3);
    finishConversion(late);
    // The late image is stored on the old screen but leads to neither a result screen nor a
    // failure, even after 130 s.
    EXPECT_EQ(screen_->tavroImage(), late);
    advanceRun(130);
    EXPECT_EQ(screen(), fresh);
    EXPECT_EQ(resultScreen(), nullptr);
    EXPECT_EQ(count("変換失敗"), 0);
}

TEST_F(RunControlTest, AFinishAndACancelTogetherGoToTheResultAndDropTheRequest)
{
    advanceRun(4.0);
    const auto converted = solidPicture(10, 10, 200, 200, 0);
    finishConversion(converted);
    // Both flags are up when the waiter first looks at 5 s.
    SecondViewController::conversionCancelRequested().store(true);
    advanceRun(5.0);
    ASSERT_NE(resultScreen(), nullptr);
    EXPECT_EQ(resultScreen()->executedTavroImage(), converted);
    EXPECT_FALSE(SecondViewController::conversionCancelRequested().load());
    EXPECT_FALSE(SecondViewController::conversionCancellable().load());
    advanceRun(7.0);
    EXPECT_EQ(screen(), screen_) << "no fresh photo screen";
}

TEST_F(RunControlTest, NoReturnWithinTheTimeOutShowsTheFailureAndALateReturnShowsNothing)
{
    // The checks at 124.99 and 125.0 bracket the time-out 125 s after the start.
    advanceRun(124.99);
    EXPECT_EQ(resultScreen(), nullptr);
    testing::internal::CaptureStderr();
    advanceRun(125.0);
    const std::string log = testing::internal::GetCapturedStderr();
    // At the time-out a message goes to stderr and one failure entry is logged. The result screen
    // opens with no converted image but with the original photo, and first_choice is false.
    EXPECT_NE(log.find("ハイ残念"), std::string::npos);
    EXPECT_EQ(count("変換失敗"), 1);
    const auto result = resultScreen();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->executedTavroImage(), nullptr);
    EXPECT_NE(result->originalImage(), nullptr);
    EXPECT_FALSE(screen_->first_choice());
    EXPECT_FALSE(SecondViewController::conversionCancellable().load());

    const auto late = solidPicture(8, 8, 9, 9, 9);
    // A return after the time-out still stores the image, sets the finished flag and logs success
    // once, but presents nothing new.
    finishConversion(late);
    advanceRun(200);
    EXPECT_EQ(screen_->tavroImage(), late);
    EXPECT_TRUE(screen_->isFinishedTavro());
    EXPECT_EQ(count("変換成功"), 1);
    EXPECT_EQ(resultScreen(), result) << "the waiter ends without a second segue";
    EXPECT_EQ(result->executedTavroImage(), nullptr);
    // settleWaiters returns true once the run's waiter has ended.
    EXPECT_TRUE(SecondViewController::settleWaiters(1)) << "the waiter has ended";
    EXPECT_FALSE(SecondViewController::conversionCancellable().load());
    EXPECT_FALSE(SecondViewController::conversionCancelRequested().load());
}

TEST_F(RunControlTest, ASecondStartPressDuringTheRunStartsNothing)
{
    // Presses at 0.2, 1, 4 and 7 s, before and after the 5 s point, must neither call the
    // converter again nor log another start.
    for (double t : {0.2, 1.0, 4.0, 7.0}) {
        advanceRun(t);
        window()->tap(centerOf(screen_->outlet("btn_00")));
    }
    TavroSettle();
    EXPECT_EQ(converter_->calls(), 1);
    EXPECT_EQ(count("変換スタートボタンプッシュ"), 1);
}

TEST_F(RunControlTest, AConversionReturningAfterItsRunEndedChangesNoFlagOfTheNextRun)
{
    advanceRun(125.0);
    ASSERT_NE(resultScreen(), nullptr);
    // Another screen's run has made cancelling possible meanwhile.
    SecondViewController::conversionCancellable().store(true);
    finishConversion(nullptr);
    EXPECT_TRUE(SecondViewController::conversionCancellable().load());
    // The flag is reset so that later tests in the same process start with it down.
    SecondViewController::conversionCancellable().store(false);
}
} // namespace

namespace {
// A photo-choice screen that notes the thread it is destroyed on.
std::atomic<int> screensDestroyed{0};
// Latches true if any NotingScreen destructor ran on a thread other than mainThread.
std::atomic<bool> destroyedOffMain{false};
std::thread::id mainThread;

class NotingScreen : public SecondViewController {
public:
    // The destructor runs on whichever thread drops the last reference, so it compares that thread
    // with the id the test stored.
    ~NotingScreen() override
    {
        // Combining with || keeps an earlier off-main destruction visible after later on-main
        // ones.
        destroyedOffMain = destroyedOffMain || std::this_thread::get_id() != mainThread;
        ++screensDestroyed;
    }
};

class ScreenReleaseTest : public PhotoScreenFixture {};

TEST_F(ScreenReleaseTest, AConversionReturningLateLetsGoOfTheScreenOnTheMainQueue)
{
    // Counted afresh in each run of the test (--gtest_repeat).
    screensDestroyed = 0;
    destroyedOffMain = false;
    mainThread = std::this_thread::get_id();
    // Registering under this class name makes openPhotoScreen build a NotingScreen.
    // TavroRegisterAppClasses at the end restores the app's classes for later tests.
    NSRegisterClass<NotingScreen>("SecondViewController");
    {
        const auto s = openPhotoScreen();
        ASSERT_NE(std::dynamic_pointer_cast<NotingScreen>(s), nullptr);
        const double start = startRun(s);
        ASSERT_TRUE(converter_->waitForCalls(1));
        advance(start + 125.0); // the time-out has ended the run and its waiter
        ASSERT_NE(resultScreen(), nullptr);
    }
    // Everything on the main side lets go: the screens, the timers and the
    // delayed calls. The conversion task, still running, holds it now.
    UIApplication::resetSharedApplication();
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    // After the app and the run loop are reset, the screen is still alive because the pending
    // conversion holds it.
    EXPECT_EQ(screensDestroyed, 0);

    // Releasing the converter with null ends the conversion. Both waits, each with a limit of 30,
    // let the task and the waiter finish.
    converter_->release(nullptr);
    ASSERT_TRUE(TavroConverter::waitUntilIdle(30));
    ASSERT_TRUE(SecondViewController::settleWaiters(30));
    // Their last references wait on the main queue.
    for (int i = 0; i < 100 && screensDestroyed == 0; ++i) {
        NSRunLoop::mainRunLoop().waitForPost(0.05);
        NSRunLoop::mainRunLoop().runPending();
    }
    // Exactly one screen was destroyed, and it was destroyed on the main thread.
    EXPECT_EQ(screensDestroyed, 1);
    EXPECT_FALSE(destroyedOffMain);
    TavroRegisterAppClasses();
}
} // namespace
