// The app in its real window, under a private X server, driven by real X
// input events: each still state must look as the headless renderer draws
// it, moving states must show something, sound must reach the device, and
// closing the window must end the app cleanly with the defaults written.
#include "ImageIO/ImageIO.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavro_test::XvfbServer;

namespace {
constexpr int kScale = 2;

fs::path binDir() { return fs::current_path(); } // tests run in bin/

cv::Mat readRGB(const fs::path& path)
{
    const auto image = ImageIO::readImage(path.string());
    cv::Mat pixels = ImageIO::uprightPixels(*image);
    if (pixels.channels() == 4)
        cv::cvtColor(pixels, pixels, cv::COLOR_RGBA2RGB);
    return pixels;
}

void writeRGB(const cv::Mat& rgb, const fs::path& path)
{
    if (!rgb.empty())
        ImageIO::writeImage(rgb, path.string(), ImageIO::ImageFormat::PNG);
}

class WindowRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tavro_test::findProgram("Xvfb").empty() || tavro_test::findProgram("xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup.sh installs them)";
        dir_ = fs::temp_directory_path() / ("tavro-window-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "shots");
        // Kept where a person can look at them after the run.
        shots_ = binDir() / "window-road-shots";
        fs::create_directories(shots_);
    }

    void TearDown() override
    {
        if (!HasFailure() && !dir_.empty())
            fs::remove_all(dir_);
    }

    // The headless renderer's pictures of the same states.
    void makeReferences(const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv{(binDir() / "tavro_app_headless").string(), "--home",
                                      (dir_ / "reference-home").string(), "--fresh", "--scale",
                                      std::to_string(kScale), "--out", (dir_ / "reference").string()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        ASSERT_EQ(tavro_test::runProgram(argv, {}, (dir_ / "headless.log").string()), 0);
    }

    cv::Mat reference(const std::string& name) { return readRGB(dir_ / "reference" / name); }

    // Captures until the window matches the picture within a small
    // tolerance (the text is set by the same renderer, so only a few
    // pixels may differ), or the time runs out; keeps the last capture.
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
        writeRGB(shot, shots_ / name);
        if (!matched)
            ADD_FAILURE() << name << " does not match the headless picture: mean difference "
                          << tavro_test::meanDifference(shot, expected) << ", differing pixels "
                          << tavro_test::differingFraction(shot, expected, 48);
        return matched;
    }

    cv::Mat captureNamed(XvfbServer& x, unsigned long window, const std::string& name)
    {
        cv::Mat shot = x.capture(window);
        writeRGB(shot, shots_ / name);
        return shot;
    }

    static bool click(XvfbServer& x, unsigned long window, double px, double py)
    {
        return tavro_test::clickWindow(x.name(), window, static_cast<int>(px * kScale), static_cast<int>(py * kScale));
    }

    fs::path dir_;
    fs::path shots_;
};

// The fraction of the raw 32-bit float stereo stream that is not silence.
double soundFraction(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> samples;
    float value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value))
        samples.push_back(value);
    if (samples.empty())
        return 0;
    std::size_t loud = 0;
    for (float s : samples)
        loud += std::abs(s) > 1e-3f;
    return static_cast<double>(loud) / static_cast<double>(samples.size());
}
} // namespace

TEST_F(WindowRoad, TermsTitleAndCloseInARealWindow)
{
    makeReferences({"shot@0.5:terms.png", "alert@1.0:0", "touch@4.0:160,300", "shot@6.0:second.png"});
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";

    const fs::path home = dir_ / "home";
    const fs::path sound = dir_ / "sound.raw";
    tavro_test::ChildProcess app({(binDir() / "tavro_app").string(), "--home", home.string()},
                                 {{"DISPLAY", x.name()}, {"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", sound.string()}},
                                 (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    const unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";

    // The terms alert, as the headless renderer draws it.
    ASSERT_TRUE(waitForMatch(x, window, reference("terms.png"), "1-terms.png", 20s));
    // Agree ("同意する" lies at the foot of the alert), then the opening
    // runs on the real clock into the title's pulse.
    ASSERT_TRUE(click(x, window, 160, 523));
    std::this_thread::sleep_for(3500ms);
    const cv::Mat title = captureNamed(x, window, "2-title.png");
    EXPECT_TRUE(tavro_test::showsSomething(title));
    EXPECT_GT(tavro_test::meanDifference(title, reference("terms.png")), 10) << "still on the terms";

    // A touch on the title flips to the photo-choice screen.
    ASSERT_TRUE(click(x, window, 160, 300));
    EXPECT_TRUE(waitForMatch(x, window, reference("second.png"), "3-second.png", 20s));

    // Closing the window ends the app cleanly, the defaults written.
    x.requestClose(window);
    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the app did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(fs::exists(home / "defaults"));
    std::ifstream defaults(home / "defaults");
    const std::string stored((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("version"), std::string::npos) << stored;

    // The opening's sounds reached the sound device.
    EXPECT_GT(soundFraction(sound), 0.01);
}
