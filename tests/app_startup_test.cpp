/*
 * Exercises launch: which storyboard a screen height picks, and what launch sets up. That is the
 * sharing configuration, the uncaught-exception hook, and an analytics session only for a
 * well-formed key that never reaches a log. Other tests check that launch options and life-cycle
 * calls leave the screen alone, that an escaping exception records one crash event, and that a
 * missing storyboard still lets launch succeed. Each test starts from AppFixture's fresh files and
 * launches once.
 */
#include "app_fixture.h"

#include "Foundation/NSException.h"
#include "SharingConfigurator.h"
#include "UIKit/UIStoryboard.h"

#include <stdexcept>
#include <thread>

namespace {
using tavro_test::AppFixture;

class StartupTest : public AppFixture {};

struct StoryboardCase {
    double height;
    const char* storyboard;
};

void PrintTo(const StoryboardCase& c, std::ostream* os) { *os << c.height << " points"; }

class StoryboardChoiceTest : public AppFixture, public ::testing::WithParamInterface<StoryboardCase> {};

TEST_P(StoryboardChoiceTest, ExactlyFourHundredEightyPointsTakesTheShortLayout)
{
    const auto& c = GetParam();
    ASSERT_TRUE(launch(c.height));
    const auto screen = title();
    ASSERT_NE(screen, nullptr) << "the initial scene is the title screen";
    ASSERT_NE(screen->storyboard(), nullptr);
    EXPECT_EQ(screen->storyboard()->name(), c.storyboard);
    EXPECT_TRUE(window()->isKeyWindow());
    EXPECT_EQ(window()->frame().size.height, c.height);
    EXPECT_TRUE(screen->isViewLoaded());
}

// Only exactly 480 points picks the short layout; 479.5 and 480.5 on either side, and smaller or
// taller screens, all get the iPhone5 storyboard.
INSTANTIATE_TEST_SUITE_P(Heights, StoryboardChoiceTest,
                         ::testing::Values(StoryboardCase{480, "iOS4_Storyboard"},
                                           StoryboardCase{568, "iPhone5_Storyboard"},
                                           StoryboardCase{479.5, "iPhone5_Storyboard"},
                                           StoryboardCase{480.5, "iPhone5_Storyboard"},
                                           StoryboardCase{320, "iPhone5_Storyboard"},
                                           StoryboardCase{667, "iPhone5_Storyboard"}));

TEST_F(StartupTest, LaunchConfiguresTheKitInstallsTheHookAndStartsTheSessionWithoutLeakingTheKey)
{
    // Twenty characters, ten uppercase letters then ten digits, a form that starts a session.
    const std::string key = "ABCDEFGHIJ0123456789";
    writeUserFile("settings.conf", "analytics_api_key = " + key + "\n");
    // Clearing the handler first means the later check proves that launch installs it.
    NSSetUncaughtExceptionHandler(nullptr);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(launch());
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(std::dynamic_pointer_cast<SharingConfigurator>(SharingKit::configuration()), nullptr);
    EXPECT_EQ(NSGetUncaughtExceptionHandler(), &uncaughtExceptionHandler);
    EXPECT_TRUE(Analytics::hasSession());
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(analyticsRecord().find(key), std::string::npos);
}

TEST_F(StartupTest, AKeyOfTheWrongFormStartsNoSession)
{
    // Same length but lowercase letters: no session starts, and the value is kept out of the log.
    writeUserFile("settings.conf", "analytics_api_key = abcdefghij0123456789\n");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(launch());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Analytics::hasSession());
    EXPECT_EQ(log.find("abcdefghij0123456789"), std::string::npos);
}

TEST_F(StartupTest, LaunchOptionsAreNotReadAndLifeCycleEventsChangeNothing)
{
    auto application = UIApplication::sharedApplication();
    // A launch URL is offered but must have no effect; the root, pending event count and alert
    // taken next are compared after the life-cycle calls.
    ASSERT_TRUE(application->launch("AppDelegate", {{"UIApplicationLaunchOptionsURLKey", "tavro://x"}}));
    const auto root = window()->rootViewController();
    const auto pending = NSRunLoop::mainRunLoop().pendingEventCount();
    const auto alert = application->visibleAlert();

    application->resignActive();
    application->enterBackground();
    application->enterForeground();
    application->becomeActive();
    application->terminate();

    EXPECT_EQ(window()->rootViewController(), root);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(application->visibleAlert(), alert);
    EXPECT_EQ(NSRunLoop::mainRunLoop().pendingEventCount(), pending);
    EXPECT_TRUE(events().empty());
}

TEST_F(StartupTest, AnUncaughtExceptionLogsOneCrashEventAndTheProcessStillEnds)
{
    // The exception escapes on a separate thread inside the death test's child process; the empty
    // pattern accepts any output, so the process only has to end.
    EXPECT_DEATH(
        {
            launch();
            std::thread([] { throw std::runtime_error("escaped"); }).join();
        },
        "");
    // Read in this process after the child has ended, so the crash event must be recorded where
    // the parent can see it; exactly one entry is expected.
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0], "クラッシュ");
}

TEST_F(StartupTest, AMissingStoryboardLeavesAnEmptyWindowAndLaunchStillSucceeds)
{
    // A nullopt entry removes the storyboard that a launch at the default height loads.
    useBundleWith({{"iPhone5_Storyboard.storyboard", std::nullopt}});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(launch());
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->rootViewController(), nullptr);
}
} // namespace
