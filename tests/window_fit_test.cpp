// The window on screens of common sizes: it opens wholly on the screen at
// the largest scale up to 2 that fits, draws what the headless renderer
// draws at that scale, and after the user resizes it keeps the screen's
// aspect and takes touches where its buttons now lie. The sound system's
// own reports stay off the terminal.
#include "Device/ScreenFit.h"
#include "ImageIO/ImageIO.h"
#include "text_files.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavro_test::read_file;
using tavro_test::XvfbServer;

namespace {
const CGSize kPoints = CGSizeMake(320, 568);

// Scales for the command line, written so they read back the same.
std::string decimal(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

fs::path binDir() { return fs::current_path(); } // tests run in bin/

class WindowFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tavro_test::findProgram("Xvfb").empty() || tavro_test::findProgram("xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs them)";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '-';
        dir_ = fs::temp_directory_path() / ("tavro-window-fit-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "library");
        shots_ = binDir() / "window-fit-shots";
        fs::create_directories(shots_);
    }

    void TearDown() override
    {
        if (!HasFailure() && !dir_.empty())
            fs::remove_all(dir_);
    }

    // The headless renderer's pictures at the scale, with an empty library.
    void makeReferences(double scale, const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{(binDir() / "tavro_app_headless").string(),
                                      "--home",
                                      (dir_ / "reference-home").string(),
                                      "--fresh",
                                      "--library",
                                      (dir_ / "library").string(),
                                      "--scale",
                                      decimal(scale),
                                      "--out",
                                      (dir_ / "reference").string()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        ASSERT_EQ(tavro_test::runProgram(argv, {}, (dir_ / "headless.log").string()), 0)
            << read_file(dir_ / "headless.log");
    }

    // The reference picture as the window shows it: at `at` in a window of
    // the size, black bars around it.
    cv::Mat reference(const std::string& name, cv::Size window = {}, cv::Point at = {})
    {
        const auto image = ImageIO::readImage((dir_ / "reference" / name).string());
        if (!image)
            return {};
        cv::Mat pixels = ImageIO::uprightPixels(*image);
        if (pixels.channels() == 4)
            cv::cvtColor(pixels, pixels, cv::COLOR_RGBA2RGB);
        if (window.empty())
            return pixels;
        cv::Mat framed = cv::Mat::zeros(window, CV_8UC3);
        pixels.copyTo(framed(cv::Rect(at, pixels.size())));
        return framed;
    }

    // Captures until the window matches the picture within the road test's
    // small tolerance, or the time runs out; keeps the last capture.
    bool waitForMatch(XvfbServer& x, unsigned long window, const cv::Mat& expected, const std::string& name,
                      std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        cv::Mat shot;
        bool matched = false;
        do {
            shot = x.capture(window);
            matched = tavro_test::meanDifference(shot, expected) < 1.5
                && tavro_test::differingFraction(shot, expected, 48) < 0.01;
            if (!matched)
                std::this_thread::sleep_for(100ms);
        } while (!matched && std::chrono::steady_clock::now() < deadline);
        if (!shot.empty())
            ImageIO::writeImage(shot, (shots_ / name).string(), ImageIO::ImageFormat::PNG);
        if (!matched)
            ADD_FAILURE() << name << " does not match the headless picture: mean difference "
                          << tavro_test::meanDifference(shot, expected) << ", differing pixels "
                          << tavro_test::differingFraction(shot, expected, 48) << ", window " << shot.cols
                          << " x " << shot.rows << ", expected " << expected.cols << " x " << expected.rows;
        return matched;
    }

    std::unique_ptr<tavro_test::ChildProcess> startApp(XvfbServer& x,
                                                       std::map<std::string, std::string> env = {})
    {
        env["DISPLAY"] = x.name();
        env.emplace("SDL_AUDIODRIVER", "dummy");
        return std::make_unique<tavro_test::ChildProcess>(
            std::vector<std::string>{(binDir() / "tavro_app").string(), "--home", (dir_ / "home").string(),
                                     "--library", (dir_ / "library").string()},
            env, (dir_ / "app.log").string());
    }

    // Closes the window as a window manager does; the app must end cleanly.
    void closeApp(XvfbServer& x, unsigned long window, tavro_test::ChildProcess& app)
    {
        x.requestClose(window);
        const auto status = app.waitExit(20s);
        ASSERT_TRUE(status.has_value()) << "the app did not end after its window was closed";
        EXPECT_EQ(*status, 0) << read_file(dir_ / "app.log");
    }

    fs::path dir_;
    fs::path shots_;
};

struct ScreenSize {
    int width;
    int height;
};

class WindowOnScreen : public WindowFit, public ::testing::WithParamInterface<ScreenSize> {};
} // namespace

// The scale a window opens at: the largest whole number of pixels across
// (up to 640) whose window fits the room, frame and panels taken off, and
// never below one pixel a point, where the smallest text stays legible.
TEST(ScreenFit, TheLargestScaleUpToTwoThatFits)
{
    struct Case {
        double width, height, points, scale;
    };
    for (const Case& c : {Case{1366, 768, 568, 1.35}, Case{1280, 1024, 568, 1.803125},
                          Case{1920, 1080, 568, 1.9}, Case{1920, 1080 - 27 - 37, 568, 1.7875},
                          Case{1024, 1280, 568, 2}, Case{640, 1136, 568, 2}, Case{3840, 2160, 568, 2},
                          Case{1366, 768, 480, 1.6}, Case{200, 1000, 568, 1}, Case{40, 40, 568, 1}}) {
        const double scale = ScreenFitScale(CGSizeMake(320, c.points), c.width, c.height, 2);
        EXPECT_NEAR(scale, c.scale, 1e-12) << c.width << " x " << c.height;
        // Exact in decimal, so a scale named on the command line is the same.
        EXPECT_EQ(std::strtod(decimal(scale).c_str(), nullptr), scale);
        if (scale > kScreenFitSmallestScale) {
            EXPECT_LE(std::lround(320 * scale), c.width);
            EXPECT_LE(std::lround(c.points * scale), c.height);
        }
    }
}

TEST(ScreenFit, AResizedWindowKeepsTheScreensAspectCentred)
{
    struct Case {
        int width, height;
        double scale;
        ScreenPlacement expected;
    };
    for (const Case& c : {Case{432, 767, 1.35, {1.35, 0, 0, 432, 767}},        // as made
                          Case{900, 852, 1.35, {1.5, 210, 0, 480, 852}},       // wider
                          Case{480, 1000, 1.35, {1.5, 0, 74, 480, 852}},       // taller
                          Case{433, 767, 1.35, {767.0 / 568, 0, 0, 432, 767}}, // one pixel off
                          Case{80, 142, 2, {0.25, 0, 0, 80, 142}}}) {
        const ScreenPlacement p = ScreenFitPlacement(kPoints, c.width, c.height, c.scale);
        EXPECT_DOUBLE_EQ(p.scale, c.expected.scale) << c.width << " x " << c.height;
        EXPECT_EQ(cv::Rect(p.x, p.y, p.width, p.height),
                  cv::Rect(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
            << c.width << " x " << c.height;
    }
    EXPECT_EQ(ScreenFitOrigin(100, 1000, 600), 300);
    EXPECT_EQ(ScreenFitOrigin(100, 500, 600), 100); // larger: its top-left corner stays on the area
}

// Under a private X server without a window manager (no frame, no panel):
// the window lies wholly on the screen, no wider scale would fit, and the
// terms alert looks as the headless renderer draws it at that scale.
TEST_P(WindowOnScreen, OpensWhollyOnTheScreenAtTheLargestScaleThatFits)
{
    const ScreenSize screen = GetParam();
    XvfbServer x(screen.width, screen.height, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    ASSERT_EQ(x.screenSize(), cv::Size(screen.width, screen.height));
    auto app = startApp(x);
    ASSERT_TRUE(app->started());
    const unsigned long window = x.waitForWindow(app->pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";

    const cv::Rect placed = x.windowRect(window);
    EXPECT_EQ(placed & cv::Rect(0, 0, screen.width, screen.height), placed)
        << "window at " << placed.x << "," << placed.y << " " << placed.width << " x " << placed.height;
    const double scale = placed.width / 320.0;
    EXPECT_LE(scale, 2.0);
    EXPECT_EQ(placed.height, std::lround(568 * scale));
    // One pixel wider, with the same aspect, would not fit (or be over 2).
    EXPECT_TRUE(placed.width == 640 || placed.width + 1 > screen.width
                || std::lround(568 * (placed.width + 1) / 320.0) > screen.height)
        << placed.width << " x " << placed.height;

    makeReferences(scale, {"shot@0.5:terms.png"});
    const std::string shot = std::to_string(screen.width) + "x" + std::to_string(screen.height)
        + "-terms.png";
    EXPECT_TRUE(waitForMatch(x, window, reference("terms.png"), shot, 20s));
    closeApp(x, window, *app);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowOnScreen,
                         ::testing::Values(ScreenSize{1366, 768}, ScreenSize{1280, 1024},
                                           ScreenSize{1920, 1080}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::to_string(info.param.width) + "x"
                                 + std::to_string(info.param.height);
                         });

// The user widens the window: the screen is drawn at the scale of its
// height, centred between black bars, and the clicks that follow land on
// the buttons where they are now drawn (agree, the title, then "写真を選ぶ",
// which a click mapped without the bar would miss for the dimmed start
// button beside it).
TEST_F(WindowFit, AResizedWindowKeepsItsScreenAndTakesTouchesWhereItsButtonsLie)
{
    constexpr double kScale = 1.5;
    const cv::Size resized(900, 852);
    const cv::Point at(210, 0);
    makeReferences(kScale,
                   {"shot@0.5:terms.png", "alert@1.0:0", "touch@4.0:160,300", "shot@6.0:second.png",
                    "touch@6.5:84,516", "shot@8.5:picker.png"});
    XvfbServer x(1280, 1024, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    auto app = startApp(x);
    ASSERT_TRUE(app->started());
    const unsigned long window = x.waitForWindow(app->pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";

    ASSERT_TRUE(tavro_test::resizeWindow(x.name(), window, resized.width, resized.height));
    ASSERT_TRUE(waitForMatch(x, window, reference("terms.png", resized, at), "resized-terms.png", 20s));
    const auto click = [&](double px, double py) {
        return tavro_test::clickWindow(x.name(), window, at.x + static_cast<int>(px * kScale),
                                       at.y + static_cast<int>(py * kScale));
    };
    // A click is tried again when the screen has not answered it in a
    // while: on a loaded machine the title may take touches late, and a
    // screen that has only just arrived may still be in its transition.
    // A click that lands elsewhere never brings the expected screen.
    const auto clickUntil = [&](double px, double py, const cv::Mat& expected) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!click(px, py))
                return false;
            const auto deadline = std::chrono::steady_clock::now() + 8s;
            do {
                const cv::Mat shot = x.capture(window);
                if (tavro_test::meanDifference(shot, expected) < 1.5
                    && tavro_test::differingFraction(shot, expected, 48) < 0.01)
                    return true;
                std::this_thread::sleep_for(100ms);
            } while (std::chrono::steady_clock::now() < deadline);
        }
        return false;
    };
    ASSERT_TRUE(click(160, 523)); // "同意する"
    // The opening runs on the real clock into the title.
    std::this_thread::sleep_for(4000ms);
    const cv::Mat photoChoice = reference("second.png", resized, at);
    EXPECT_TRUE(clickUntil(160, 300, photoChoice));
    ASSERT_TRUE(waitForMatch(x, window, photoChoice, "resized-photo-choice.png", 5s));
    const cv::Mat picker = reference("picker.png", resized, at);
    EXPECT_TRUE(clickUntil(84, 516, picker)); // "写真を選ぶ"
    EXPECT_TRUE(waitForMatch(x, window, picker, "resized-picker.png", 5s));
    closeApp(x, window, *app);
}

// The window asks the window manager to keep it no smaller than the screen
// at one pixel a point, where its smallest text (10 points) is 10 pixels
// high; made smaller where nothing keeps that (here, with no window
// manager), it grows back, and the screen is drawn as the headless renderer
// draws it at that scale.
TEST_F(WindowFit, TheWindowKeepsASizeAtWhichItsSmallestTextCanBeRead)
{
    ASSERT_GE(kScreenFitSmallestScale * kScreenSmallestTextPoints, 10.0);
    makeReferences(kScreenFitSmallestScale, {"shot@0.5:terms.png"});
    XvfbServer x(1280, 1024, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    auto app = startApp(x);
    ASSERT_TRUE(app->started());
    const unsigned long window = x.waitForWindow(app->pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";
    const cv::Size smallest(static_cast<int>(std::lround(kPoints.width * kScreenFitSmallestScale)),
                            static_cast<int>(std::lround(kPoints.height * kScreenFitSmallestScale)));
    EXPECT_EQ(x.minimumSize(window), smallest);

    struct Case {
        cv::Size asked, kept;
        cv::Point at; // the screen in the window kept
    };
    for (const Case& c :
         {Case{{200, 200}, smallest, {0, 0}}, Case{{900, 300}, {900, smallest.height}, {290, 0}}}) {
        SCOPED_TRACE(std::to_string(c.asked.width) + " x " + std::to_string(c.asked.height));
        ASSERT_TRUE(tavro_test::resizeWindow(x.name(), window, c.asked.width, c.asked.height));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (x.windowRect(window).size() != c.kept && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(x.windowRect(window).size(), c.kept);
        EXPECT_TRUE(waitForMatch(
            x, window, reference("terms.png", c.kept, c.at),
            "kept-" + std::to_string(c.asked.width) + "x" + std::to_string(c.asked.height) + ".png", 20s));
    }
    closeApp(x, window, *app);
}

// With no sound device the app says so in one line of its own; the sound
// library's reports of its search do not reach the terminal.
TEST_F(WindowFit, TheSoundSystemsChatterStaysOffTheTerminal)
{
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    // A card that no machine has: the search fails wherever the test runs.
    auto app = startApp(x, {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99"}});
    ASSERT_TRUE(app->started());
    const unsigned long window = x.waitForWindow(app->pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";
    closeApp(x, window, *app);
    const std::string said = read_file(dir_ / "app.log");
    EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
    int noSound = 0;
    for (const std::string& line : tavro_test::lines_of(said))
        noSound += line.rfind("no sound", 0) == 0;
    EXPECT_EQ(noSound, 1) << said;
}
