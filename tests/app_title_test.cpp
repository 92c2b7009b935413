/*
 * Tests the title screen: the version gate that decides whether the terms alert shows, the alert's
 * content and answer, and the timed opening. It also covers the alpha pulse that follows the
 * opening and the touch that flips to the photo screen. Time is virtual: runUntil moves the main
 * run loop's clock to an absolute second, so checks name exact moments. The version is stored in
 * NSUserDefaults under "version" when the alert is shown. The opening starts at launch when no
 * alert shows, otherwise at the answer.
 */
#include "app_fixture.h"

#include "Foundation/NSValueObjects.h"
#include "SecondViewController.h"
#include "UIKit/UILabel.h"

#include <cmath>

namespace {
using tavro_test::AppFixture;

class TitleTest : public AppFixture {
protected:
    // A launch whose stored version equals the bundle's, so the opening
    // starts during set-up, at time 0.
    void launchStraightToOpening()
    {
        // 1.0 is the default bundle's version, so the gate shows no alert.
        NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(1.0f), "version");
        ASSERT_TRUE(launch());
        ASSERT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    }

    std::shared_ptr<UIImageView> view(const std::string& name) const { return title()->outlet(name); }

    static float storedVersion()
    {
        return NSObjectFloatValue(NSUserDefaults::standardUserDefaults().objectForKey("version"));
    }
};

// One launch: the version stored beforehand (none when empty), the bundle's version text, whether
// the alert shows, and the stored version afterwards.
struct GateCase {
    const char* name;
    std::optional<float> stored;
    const char* bundleVersion;
    bool termsShown;
    float storedAfter;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class VersionGateTest : public TitleTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(VersionGateTest, TermsShowOnFirstLaunchAndWhenTheBundleVersionGrows)
{
    const auto& c = GetParam();
    useBundleWith({{"Info.plist", infoPlist(std::string(c.bundleVersion))}});
    // With no stored value the defaults hold no version key at all, the first-launch case.
    if (c.stored)
        NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(*c.stored), "version");
    ASSERT_TRUE(launch());

    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    EXPECT_EQ(alert != nullptr, c.termsShown);
    // The version is recorded as the alert is shown, before any answer;
    // a later launch reads it from the file.
    NSUserDefaults::standardUserDefaults().reload();
    EXPECT_FLOAT_EQ(storedVersion(), c.storedAfter);
    EXPECT_EQ(title()->outlet("op_00")->isAnimating(), !c.termsShown) << "the opening starts at once";
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionGateTest,
                         ::testing::Values(GateCase{"first_launch", std::nullopt, "1.0", true, 1.0f},
                                           GateCase{"equal", 1.0f, "1.0", false, 1.0f},
                                           GateCase{"greater", 1.0f, "1.1", true, 1.1f},
                                           GateCase{"smaller", 1.2f, "1.1", false, 1.2f},
                                           GateCase{"one_ten_after_one_nine", 1.9f, "1.10", false, 1.9f},
                                           GateCase{"one_two_one_after_one_two", 1.2f, "1.2.1", false, 1.2f},
                                           GateCase{"non_numeric", std::nullopt, "beta", true, 0.0f},
                                           GateCase{"non_numeric_again", 0.0f, "beta", true, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored version too large to be one (an infinity, as the text "1e300"
// reads) would compare above every later version and hide the terms for
// good.
TEST_F(TitleTest, AStoredVersionBeyondAnyNumberShowsTheTerms)
{
    useBundleWith({{"Info.plist", infoPlist(std::string("1.0"))}});
    // A defaults line is name, type and value separated by tabs; the reload makes NSUserDefaults
    // read it before launch.
    writeUserFile("defaults", "version\tstring\t1e300\n");
    NSUserDefaults::standardUserDefaults().reload();
    ASSERT_TRUE(launch());
    EXPECT_NE(UIApplication::sharedApplication()->visibleAlert(), nullptr);
}

TEST_F(TitleTest, TheTermsAlertShowsThePolicyAndItsAnswerStartsTheOpening)
{
    ASSERT_TRUE(launch());
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), std::optional<std::string>("利用規約"));
    ASSERT_TRUE(alert->message().has_value());
    EXPECT_NE(alert->message()->find("利用規約"), std::string::npos);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "同意する");
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    // Every label in the alert, title and message alike, is left-aligned.
    for (const auto& subview : alert->subviews()) {
        if (const auto label = std::dynamic_pointer_cast<UILabel>(subview)) {
            EXPECT_EQ(label->textAlignment(), NSTextAlignment::Left);
        }
    }
    EXPECT_TRUE(playsOf("title_sub.wav").empty());

    // Five seconds unanswered log nothing, so the first sound at 5.0 and the pulse at 5.0 + 2.8
    // show that the opening is timed from the answer.
    runUntil(5.0);
    EXPECT_TRUE(events().empty());
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_EQ(events(), std::vector<std::string>{"初回起動"});
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    ASSERT_EQ(playsOf("title_sub.wav").size(), 1u);
    EXPECT_DOUBLE_EQ(playsOf("title_sub.wav")[0].time, 5.0);
    runUntil(5.0 + 2.8);
    EXPECT_NE(ViewController::titlePulseTimer(), nullptr) << "the pulse starts 2.8 s after the answer";
}

TEST_F(TitleTest, TheVersionRecordedWhileTheAlertWasOpenSkipsTheTermsNextTime)
{
    ASSERT_TRUE(launch());
    ASSERT_NE(UIApplication::sharedApplication()->visibleAlert(), nullptr);

    // The process ends with the alert open; a new one starts.
    ViewController::resetProcessState();
    // These resets stand for a new process: controller statics, clock, application and analytics
    // are cleared, while the defaults are reloaded from their file, so the recorded version
    // survives.
    NSRunLoop::mainRunLoop().resetWithVirtualClock();
    UIApplication::resetSharedApplication();
    Analytics::reset();
    NSUserDefaults::standardUserDefaults().reload();
    ASSERT_TRUE(launch());
    // The stored version equals the bundle's, so the opening starts at launch, the pulse exists at
    // 2.8 s, and no first-launch event is logged.
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    runUntil(2.8);
    EXPECT_NE(ViewController::titlePulseTimer(), nullptr);
    EXPECT_TRUE(events().empty());
}

TEST_F(TitleTest, TappingTheAgreeButtonAnswersTheAlert)
{
    ASSERT_TRUE(launch(480));
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    // The button's place comes from the alert's layout on the 320 by 480 screen used for the
    // launch.
    const CGRect button = alert->layoutForScreen(CGSizeMake(320, 480)).buttons.at(0);
    window()->tap(
        CGPointMake(button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2));
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    EXPECT_EQ(events(), std::vector<std::string>{"初回起動"});
    EXPECT_TRUE(title()->outlet("op_00")->isAnimating());
}

TEST_F(TitleTest, AnAnswerOtherThanZeroIsLoggedButStartsNothing)
{
    ASSERT_TRUE(launch());
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    // The delegate is called directly with index 1, which no button has; the first-launch event is
    // still logged, but no sound or opening follows.
    title()->alertView_clickedButtonAtIndex(*alert, 1);
    runUntil(10);
    EXPECT_EQ(events(), std::vector<std::string>{"初回起動"});
    EXPECT_TRUE(AVAudioPlayerLog::plays().empty());
}

TEST_F(TitleTest, AMissingTermsFileLogsOneLineAndLeavesTheScreenStill)
{
    useBundleWith({{"policy.txt", std::nullopt}});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(launch());
    runUntil(10);
    // A touch after the moment the pulse would have begun still does nothing.
    window()->tap(CGPointMake(160, 300));
    runUntil(12);
    const std::string log = ::testing::internal::GetCapturedStderr();

    const std::string line = "ファイルがありません．\n";
    ASSERT_NE(log.find(line), std::string::npos);
    // The first and last match sharing a position means the line is written once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "exactly one log line";
    EXPECT_EQ(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    // No alert was shown, so no version is stored.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().objectForKey("version"), nullptr);
    EXPECT_TRUE(AVAudioPlayerLog::plays().empty());
    EXPECT_EQ(ViewController::titlePulseTimer(), nullptr);
    EXPECT_EQ(title()->presentedViewController(), nullptr);
    EXPECT_TRUE(events().empty());
}

TEST_F(TitleTest, TermsThatAreNotUTF8GiveAnAlertWithoutMessageAndTheVersionIsStored)
{
    // Bytes that are not valid UTF-8: the alert still shows without a message, and the version is
    // stored as with a readable file.
    useBundleWith({{"policy.txt", std::string("\xff\xfe bad", 6)}});
    ASSERT_TRUE(launch());
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->message().has_value());
    EXPECT_FLOAT_EQ(storedVersion(), 1.0f);
}

TEST_F(TitleTest, TheOpeningRunsAtItsStepTimes)
{
    launchStraightToOpening();
    const auto op_00 = view("op_00"), op_01 = view("op_01"), op_02 = view("op_02"), op_03 = view("op_03"),
               op_04 = view("op_04"), op_05 = view("op_05"), back = view("back");
    EXPECT_EQ(back->image(), UIImageNamed("title_w.png"));
    EXPECT_TRUE(op_00->isAnimating());
    // Nine frames over 0.9 s, a tenth of a second each.
    EXPECT_EQ(op_00->animationImages().size(), 9u);
    EXPECT_DOUBLE_EQ(op_00->animationDuration(), 0.9);

    // op_02's fade begins between 1.599 and 1.65 s; during it the presented alpha lies strictly
    // between 0 and 1.
    runUntil(1.599);
    EXPECT_DOUBLE_EQ(op_02->alpha(), 0.0);
    runUntil(1.65);
    EXPECT_DOUBLE_EQ(op_02->alpha(), 1.0) << "the model value is set at once";
    EXPECT_GT(op_02->presentedAlpha(), 0.0);
    EXPECT_LT(op_02->presentedAlpha(), 1.0);
    EXPECT_EQ(op_01->backgroundColor(), nullptr);

    // Several steps land at 1.7 s: op_01 turns red, op_00 hides, and the backdrop changes image.
    // op_01's model alpha is already 0 while its presented alpha is still 1, so its fade-out has
    // only begun.
    runUntil(1.7);
    ASSERT_NE(op_01->backgroundColor(), nullptr);
    EXPECT_EQ(op_01->backgroundColor()->red(), 1.0);
    EXPECT_DOUBLE_EQ(op_00->alpha(), 0.0);
    EXPECT_EQ(back->image(), UIImageNamed("title.png"));
    EXPECT_DOUBLE_EQ(op_01->alpha(), 0.0);
    EXPECT_NEAR(op_01->presentedAlpha(), 1.0, 1e-9);

    // At 2.0 s the line image starts animating and op_03 sits fully shown at (30, 210).
    runUntil(2.0);
    EXPECT_EQ(op_02->image(), UIImageNamed("line_02.png"));
    EXPECT_TRUE(op_02->isAnimating());
    EXPECT_DOUBLE_EQ(op_03->center().x, 30);
    EXPECT_DOUBLE_EQ(op_03->center().y, 210);
    EXPECT_DOUBLE_EQ(op_03->presentedAlpha(), 1.0);

    runUntil(2.05);
    EXPECT_DOUBLE_EQ(op_04->center().x, 100);
    runUntil(2.15);
    EXPECT_DOUBLE_EQ(op_05->center().y, 160);
    runUntil(2.2);
    EXPECT_DOUBLE_EQ(op_04->center().x, 240);
    EXPECT_DOUBLE_EQ(op_04->presentedCenter().x, 210) << "set at once, then moved";
    runUntil(2.3);
    EXPECT_DOUBLE_EQ(op_03->center().x, 310);
    // By 2.3 s the four title images rest at 1, 0.5, 1, 0.5, and no pulse timer exists yet.
    EXPECT_DOUBLE_EQ(view("image_00")->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(view("image_01")->alpha(), 0.5);
    EXPECT_DOUBLE_EQ(view("image_02")->alpha(), 1.0);
    EXPECT_DOUBLE_EQ(view("image_03")->alpha(), 0.5);
    EXPECT_EQ(ViewController::titlePulseTimer(), nullptr);

    runUntil(2.8);
    ASSERT_NE(ViewController::titlePulseTimer(), nullptr);
    EXPECT_TRUE(ViewController::titlePulseTimer()->isValid());

    // The four opening sounds in play order with their start times; the virtual clock lets times
    // match within 1e-9.
    const std::vector<std::pair<std::string, double>> sounds{
        {"title_sub.wav", 0.0}, {"se-033.wav", 1.7}, {"se-027b.mp3", 2.0}, {"title.wav", 2.3}};
    const auto plays = AVAudioPlayerLog::plays();
    ASSERT_EQ(plays.size(), sounds.size());
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(plays[i].sound, sounds[i].first);
        EXPECT_NEAR(plays[i].time, sounds[i].second, 1e-9);
    }
    EXPECT_FLOAT_EQ(static_cast<float>(plays[2].value), 0.05f) << "the line sound is quiet";
}

TEST_F(TitleTest, EndCallbacksIgnoreAnotherTransactionsId)
{
    launchStraightToOpening();
    // Each end callback gets an id that is not its own, or none; none of them moves the opening
    // on. op_01 has no background, op_03 stays hidden and no pulse timer appears.
    title()->OpningFin_01(std::string("Opning_02"), true, nullptr);
    title()->OpningFin_02(std::nullopt, true, nullptr);
    title()->AnimeFin_00(std::string("Anime_01"), true, nullptr);
    EXPECT_EQ(view("op_01")->backgroundColor(), nullptr);
    EXPECT_DOUBLE_EQ(view("op_03")->alpha(), 0.0);
    EXPECT_EQ(ViewController::titlePulseTimer(), nullptr);
}

TEST_F(TitleTest, TheFirstPulseTickRisesAndTheSwingTurnsAtOne)
{
    launchStraightToOpening();
    const auto image_01 = view("image_01"), image_02 = view("image_02"), image_03 = view("image_03");
    // The first tick comes 0.05 s after the timer starts. It raises image_01 and image_03 by 0.02
    // and lowers image_02 by 0.02, so 0.5 becomes 0.52 and 1.0 becomes 0.98, and it sets the
    // direction to rising.
    runUntil(2.849);
    EXPECT_DOUBLE_EQ(image_01->alpha(), 0.5);
    EXPECT_FALSE(ViewController::titlePulseRising());
    runUntil(2.85);
    EXPECT_DOUBLE_EQ(image_01->alpha(), 0.52);
    EXPECT_DOUBLE_EQ(image_02->alpha(), 0.98);
    EXPECT_DOUBLE_EQ(image_03->alpha(), 0.52);
    EXPECT_TRUE(ViewController::titlePulseRising());

    // Run the swing up and back down, watching each tick.
    double highest = 0, lowest = 1;
    // Three seconds of ticks at 0.05 s; image_02 always mirrors image_01 so their sum stays 1.5
    // (0.52 + 0.98), and image_03 equals image_01.
    for (int tick = 2; tick <= 60; ++tick) {
        runUntil(2.8 + 0.05 * tick);
        highest = std::max(highest, image_01->alpha());
        lowest = std::min(lowest, image_01->alpha());
        EXPECT_DOUBLE_EQ(image_02->alpha(), 1.5 - image_01->alpha());
        EXPECT_DOUBLE_EQ(image_03->alpha(), image_01->alpha());
    }
    // The swing spans 0.5 to 1.0 to within one 0.02 step.
    EXPECT_NEAR(highest, 1.0, 0.021);
    EXPECT_NEAR(lowest, 0.5, 0.021);
    EXPECT_DOUBLE_EQ(view("image_00")->alpha(), 1.0);

    // A tick that finds 1.0 or more turns to falling.
    image_01->setAlpha(1.0);
    // The tick handler is called directly, outside the run loop; the turn and the step happen in
    // the same tick, 1.0 − 0.02 = 0.98.
    title()->start(*ViewController::titlePulseTimer());
    EXPECT_FALSE(ViewController::titlePulseRising());
    EXPECT_DOUBLE_EQ(image_01->alpha(), 0.98);
}

TEST_F(TitleTest, TouchesBeforeThePulseDoNothing)
{
    ASSERT_TRUE(launch());
    window()->tap(CGPointMake(5, 5)); // outside the alert: the alert still takes it
    EXPECT_NE(UIApplication::sharedApplication()->visibleAlert(), nullptr);
    UIApplication::sharedApplication()->visibleAlert()->dismissWithClickedButtonIndex(0, true);
    // Taps at moments up to just before the pulse at 2.8 s; none plays the touch sound or presents
    // a screen.
    for (const double t : {0.5, 1.65, 2.3, 2.79}) {
        runUntil(t);
        window()->tap(CGPointMake(160, 300));
    }
    EXPECT_TRUE(playsOf("Crrect_answer3.mp3").empty());
    EXPECT_EQ(title()->presentedViewController(), nullptr);
}

TEST_F(TitleTest, TheFirstTouchAfterThePulseFlipsToThePhotoScreenAndASecondDoesNothing)
{
    launchStraightToOpening();
    runUntil(3.0);
    // The first touch after 2.8 s stops the pulse and presents the photo screen; image_01's alpha
    // is kept to check later that nothing moves it again.
    window()->tap(CGPointMake(160, 300));
    const double leftAlpha = view("image_01")->alpha();
    EXPECT_FALSE(ViewController::titlePulseTimer()->isValid());

    const auto second = std::dynamic_pointer_cast<SecondViewController>(title()->presentedViewController());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->modalTransitionStyle(), UIModalTransitionStyle::FlipHorizontal);
    EXPECT_EQ(second->storyboard(), title()->storyboard());

    // Only the touch sound's setup calls are collected, in order.
    std::vector<std::string> settings;
    for (const auto& e : AVAudioPlayerLog::events())
        if (e.sound == "Crrect_answer3.mp3")
            settings.push_back(e.what);
    EXPECT_EQ(settings, (std::vector<std::string>{"load", "volume", "rate", "enableRate", "loops", "play"}));
    const auto plays = playsOf("Crrect_answer3.mp3");
    ASSERT_EQ(plays.size(), 1u);
    // The touch sound plays once at volume 0.2 and double speed.
    EXPECT_FLOAT_EQ(static_cast<float>(plays[0].value), 0.2f);
    EXPECT_FLOAT_EQ(title()->player(0)->rate(), 2.0f);
    EXPECT_TRUE(title()->player(0)->enableRate());

    runUntil(3.1); // the flip is still running
    ASSERT_TRUE(window()->transition().has_value());
    // A second touch while the flip runs plays no sound and presents nothing new.
    window()->tap(CGPointMake(160, 300));
    runUntil(5.0);
    EXPECT_EQ(playsOf("Crrect_answer3.mp3").size(), 1u);
    EXPECT_EQ(title()->presentedViewController(), second);
    EXPECT_EQ(window()->topViewController(), second);
    EXPECT_DOUBLE_EQ(view("image_01")->alpha(), leftAlpha) << "the pulse has stopped";
}
} // namespace
