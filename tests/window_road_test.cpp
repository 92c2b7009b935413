// The app in its real window, under a private X server, driven by real X
// input events: each still state must look as the headless renderer draws
// it, moving states must show something, sound must reach the device, and
// closing the window must end the app cleanly with the defaults written.
#include "ImageIO/ImageIO.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIWindow.h"
#include "text_files.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <signal.h>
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
        std::vector<std::string> argv{(binDir() / "tavro_app_headless").string(),
                                      "--home",
                                      (dir_ / "reference-home").string(),
                                      "--fresh",
                                      "--scale",
                                      std::to_string(kScale),
                                      "--out",
                                      (dir_ / "reference").string()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        ASSERT_EQ(tavro_test::runProgram(argv, {}, (dir_ / "headless.log").string()), 0);
    }

    cv::Mat reference(const std::string& name) { return readRGB(dir_ / "reference" / name); }

    // Captures until the window matches the picture within a small
    // tolerance (the text is set by the same renderer, so only a few
    // pixels may differ), or the time runs out; keeps the last capture.
    bool waitForMatch(XvfbServer& x, unsigned long& window, const cv::Mat& expected, const std::string& name,
                      std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        cv::Mat shot;
        bool matched = false;
        do {
            shot = capture(x, window);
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

    // The window's pixels; should the window system have made the window
    // anew, the app's current window is found again.
    cv::Mat capture(XvfbServer& x, unsigned long& window)
    {
        cv::Mat shot = x.capture(window);
        if (shot.empty() && appPid_ > 0)
            if (const unsigned long again = x.waitForWindow(appPid_, 2s))
                window = again;
        return shot.empty() ? x.capture(window) : shot;
    }

    cv::Mat captureNamed(XvfbServer& x, unsigned long& window, const std::string& name)
    {
        cv::Mat shot = capture(x, window);
        writeRGB(shot, shots_ / name);
        return shot;
    }

    // The middle of the picker's first cell (points).
    static CGPoint firstThumbnail()
    {
        const CGFloat side = (320 - UIImagePickerGridView::kGap * 3) / 4;
        return CGPointMake(side / 2,
                           UIImagePickerGridView::kBarHeight + UIImagePickerGridView::kGap + side / 2);
    }

    // Waits, after the picker's presentation, until its first cell shows a
    // thumbnail: it is made on a worker, and until it is ready its cell is
    // plain grey and takes no touch. During the presentation the cell's
    // place still shows the screen beneath, so the wait starts after it.
    bool waitForFirstThumbnail(XvfbServer& x, unsigned long& window)
    {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<int>(UIWindow::kTransitionSeconds * 1000) + 300));
        const CGFloat side = (320 - UIImagePickerGridView::kGap * 3) / 4;
        const cv::Rect cell(
            0, static_cast<int>((UIImagePickerGridView::kBarHeight + UIImagePickerGridView::kGap) * kScale),
            static_cast<int>(side * kScale), static_cast<int>(side * kScale));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            const cv::Mat shot = capture(x, window);
            if (!shot.empty() && tavro_test::showsSomething(shot(cell)))
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(100ms);
        }
    }

    static bool click(XvfbServer& x, unsigned long window, double px, double py)
    {
        return tavro_test::clickWindow(x.name(), window, static_cast<int>(px * kScale),
                                       static_cast<int>(py * kScale));
    }

    fs::path dir_;
    fs::path shots_;
    pid_t appPid_ = -1;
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

// Where an alert's button lies on the screen (points), as the alert lays
// itself out.
CGPoint alertButton(const std::string& title, const std::string& message, const std::string& cancel,
                    const std::vector<std::string>& others, long index)
{
    const auto alert = UIAlertView::initWithTitle(title, message, nullptr, cancel, others);
    const CGRect r = alert->layoutForScreen(CGSizeMake(320, 568)).buttons.at(static_cast<std::size_t>(index));
    return CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
}

// The whole road with the mouse: terms, title, the picker's thumbnail of the
// sample, the start, the real engine, the result, a save into the album, a
// post through the compose sheet into the outbox, the retry, and the close.
TEST_F(WindowRoad, TheWholeRoadInARealWindow)
{
    const fs::path library = dir_ / "library";
    const fs::path album = dir_ / "album";
    fs::create_directories(library);
    fs::copy_file(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png", library / "astronaut.png");
    // Each run saves into an album folder of its own.
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "reference-home");
    // A Twitter account, so the compose sheet is offered.
    std::ofstream(dir_ / "home" / "settings.conf")
        << "photo_album = " << album.string() << "\ntwitter_account = tester\n";
    std::ofstream(dir_ / "reference-home" / "settings.conf")
        << "photo_album = " << (dir_ / "reference-album").string() << "\ntwitter_account = tester\n";

    // The save alert's two buttons used here.
    const CGPoint convertedOnly = alertButton("画像の保存", "保存する画像を選んでください", "キャンセル",
                                              {"変換後だけ", "前後比較"}, 1);
    const CGPoint ok = alertButton("", "画像を保存しました", "OK", {}, 0);
    const CGPoint twitter = alertButton("SNSでシェア", "", "キャンセル", {"Twitter", "Facebook"}, 1);
    const CGPoint sharedOk = alertButton("", "シェアしました！", "OK", {}, 0);

    makeReferences({"--library",
                    library.string(),
                    "shot@0.5:terms.png",
                    "alert@1.0:0",
                    "touch@4.0:160,300",
                    "shot@6.0:second.png",
                    "touch@6.5:84,516",
                    "pick@7.5:astronaut.png",
                    "touch@10.5:236,516",
                    "wait@10.6",
                    "shot@20:result.png",
                    "touch@20.5:56,440",
                    "shot@21:save-choice.png",
                    "alert@21.5:1",
                    "shot@22.5:saved.png",
                    "alert@23:0",
                    "touch@23.5:160,440",
                    "shot@24:share-choice.png",
                    "alert@24.5:1",
                    "sheet@25.5:post",
                    "shot@26.5:shared.png",
                    "alert@27:0",
                    "touch@27.5:264,440",
                    "shot@29:retry.png"});
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";

    const fs::path home = dir_ / "home";
    const fs::path sound = dir_ / "sound.raw";
    tavro_test::ChildProcess app(
        {(binDir() / "tavro_app").string(), "--home", home.string(), "--library", library.string()},
        {{"DISPLAY", x.name()}, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}},
        (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    appPid_ = app.pid();
    unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";

    // The terms alert, as the headless renderer draws it.
    ASSERT_TRUE(waitForMatch(x, window, reference("terms.png"), "01-terms.png", 20s));
    // Agree ("同意する" lies at the foot of the alert), then the opening
    // runs on the real clock into the title's pulse.
    ASSERT_TRUE(click(x, window, 160, 523));
    std::this_thread::sleep_for(4000ms);
    const cv::Mat title = captureNamed(x, window, "02-title.png");
    EXPECT_TRUE(tavro_test::showsSomething(title));
    EXPECT_GT(tavro_test::meanDifference(title, reference("terms.png")), 10) << "still on the terms";

    // A touch on the title flips to the photo-choice screen.
    ASSERT_TRUE(click(x, window, 160, 300));
    ASSERT_TRUE(waitForMatch(x, window, reference("second.png"), "03-photo-choice.png", 20s));

    // The choose-photo button opens the picker; the sample's thumbnail is
    // the first of the grid once it has been made. The screen can look
    // done while its flip still ends, when touches are not taken yet: an
    // unanswered click is given again.
    const cv::Mat photoChoice = reference("second.png");
    bool opening = false;
    for (int attempt = 0; attempt < 3 && !opening; ++attempt) {
        ASSERT_TRUE(click(x, window, 84, 516));
        const auto openDeadline = std::chrono::steady_clock::now() + 8s;
        while (!opening && std::chrono::steady_clock::now() < openDeadline) {
            std::this_thread::sleep_for(100ms);
            opening = tavro_test::meanDifference(capture(x, window), photoChoice) > 5;
        }
    }
    ASSERT_TRUE(opening) << "the picker did not open";
    const CGFloat side = (320 - UIImagePickerGridView::kGap * 3) / 4;
    const CGPoint thumbnail = CGPointMake(
        side / 2, UIImagePickerGridView::kBarHeight + UIImagePickerGridView::kGap + side / 2);
    // The thumbnail is made on a thread of its own: until it is ready its
    // cell is plain grey.
    const cv::Rect cell(
        0, static_cast<int>((UIImagePickerGridView::kBarHeight + UIImagePickerGridView::kGap) * kScale),
        static_cast<int>(side * kScale), static_cast<int>(side * kScale));
    cv::Mat picker;
    const auto thumbnailDeadline = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(200ms);
        picker = capture(x, window);
    } while ((picker.empty() || !tavro_test::showsSomething(picker(cell)))
             && std::chrono::steady_clock::now() < thumbnailDeadline);
    // The picker's presentation is over once two captures a moment apart
    // agree; a touch while it still slides in is not taken.
    const auto restDeadline = std::chrono::steady_clock::now() + 20s;
    do {
        std::this_thread::sleep_for(300ms);
        const cv::Mat again = capture(x, window);
        const bool still = tavro_test::meanDifference(again, picker) < 0.5;
        picker = again;
        if (still)
            break;
    } while (std::chrono::steady_clock::now() < restDeadline);
    std::this_thread::sleep_for(300ms);
    picker = captureNamed(x, window, "04-picker.png");
    EXPECT_TRUE(tavro_test::showsSomething(picker));
    // The pick closes the picker; on a loaded machine a click can still
    // come too early to be taken, and is then given again.
    bool closing = false;
    for (int attempt = 0; attempt < 3 && !closing; ++attempt) {
        ASSERT_TRUE(click(x, window, thumbnail.x, thumbnail.y));
        const auto closeDeadline = std::chrono::steady_clock::now() + 5s;
        while (!closing && std::chrono::steady_clock::now() < closeDeadline) {
            std::this_thread::sleep_for(100ms);
            closing = tavro_test::meanDifference(capture(x, window), picker) > 2;
        }
    }
    ASSERT_TRUE(closing) << "the picker did not close on a pick";
    std::this_thread::sleep_for(2500ms);
    const cv::Mat picked = captureNamed(x, window, "05-picked.png");
    EXPECT_GT(tavro_test::meanDifference(picked, reference("second.png")), 5) << "no photo shown";

    // Start: the waiting show runs while the real engine converts.
    ASSERT_TRUE(click(x, window, 236, 516));
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(tavro_test::showsSomething(captureNamed(x, window, "06-waiting.png")));
    ASSERT_TRUE(waitForMatch(x, window, reference("result.png"), "07-result.png", 120s));

    // Save the converted photo only.
    ASSERT_TRUE(click(x, window, 56, 440));
    ASSERT_TRUE(waitForMatch(x, window, reference("save-choice.png"), "08-save-choice.png", 20s));
    ASSERT_TRUE(click(x, window, convertedOnly.x, convertedOnly.y));
    ASSERT_TRUE(waitForMatch(x, window, reference("saved.png"), "09-saved.png", 20s));
    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(album))
        saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".png");
    EXPECT_EQ(readRGB(saved[0]).size(),
              readRGB(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png").size());
    ASSERT_TRUE(click(x, window, ok.x, ok.y));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(waitForMatch(x, window, reference("result.png"), "10-after-save.png", 10s));

    // Share on Twitter: the compose sheet is drawn and touched like the
    // rest; its "投稿" (at the right of its bar) writes the post into the
    // outbox.
    ASSERT_TRUE(click(x, window, 160, 440));
    ASSERT_TRUE(waitForMatch(x, window, reference("share-choice.png"), "11-share-choice.png", 20s));
    ASSERT_TRUE(click(x, window, twitter.x, twitter.y));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(tavro_test::showsSomething(captureNamed(x, window, "12-compose-sheet.png")));
    ASSERT_TRUE(click(x, window, 275, 62));
    ASSERT_TRUE(waitForMatch(x, window, reference("shared.png"), "13-shared.png", 20s));
    std::vector<fs::path> posts;
    for (const auto& entry : fs::directory_iterator(home / "outbox"))
        posts.push_back(entry.path());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(fs::exists(posts[0] / "post.txt"));
    EXPECT_TRUE(fs::exists(posts[0] / "image.png"));
    ASSERT_TRUE(click(x, window, sharedOk.x, sharedOk.y));

    // Retry: a fresh photo-choice screen.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(click(x, window, 264, 440));
    EXPECT_TRUE(waitForMatch(x, window, reference("retry.png"), "14-retry.png", 20s));

    // Closing the window ends the app cleanly, the defaults written.
    x.requestClose(window);
    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the app did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    const std::string stored = tavro_test::read_file(home / "defaults");
    EXPECT_NE(stored.find("version"), std::string::npos) << stored;

    // The sounds reached the sound device.
    EXPECT_GT(soundFraction(sound), 0.01);
}

// How a person ends the app, and what it is doing then: closing the window,
// or SIGINT or SIGTERM, while the picker's thumbnails are being made or
// while a conversion runs. Each ends the app at once with status 0 and the
// user defaults written; nothing still running may take the process down
// on its way out.
struct EndingCase {
    const char* name;
    bool midConversion;
    int signal; // 0: the window is closed
};

class WindowEnding : public WindowRoad, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(WindowEnding, EndsWithStatusZeroAndTheDefaultsWritten)
{
    const EndingCase c = GetParam();
    const fs::path library = dir_ / "library";
    fs::create_directories(library);
    if (c.midConversion) {
        // Nine faces, so that the conversion is still running when the app
        // is ended just after the start (a single face converts in a fifth
        // of a second on an idle machine).
        cv::Mat faces;
        cv::repeat(readRGB(fs::path(TAVRO_SOURCE_DIR) / "samples" / "astronaut.png"), 3, 3, faces);
        writeRGB(faces, library / "astronauts.png");
    } else {
        // Photos large enough that their thumbnails take a while.
        cv::Mat coarse(40, 60, CV_8UC3), photo;
        for (int i = 0; i < 16; ++i) {
            cv::randu(coarse, cv::Scalar::all(0), cv::Scalar::all(255));
            cv::resize(coarse, photo, cv::Size(3000, 2000), 0, 0, cv::INTER_LINEAR);
            ImageIO::writeImage(photo, (library / ("photo" + std::to_string(i) + ".jpg")).string(),
                                ImageIO::ImageFormat::JPEG);
        }
    }
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    const fs::path home = dir_ / "home";
    tavro_test::ChildProcess app(
        {(binDir() / "tavro_app").string(), "--home", home.string(), "--library", library.string()},
        {{"DISPLAY", x.name()}, {"SDL_AUDIODRIVER", "dummy"}}, (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    appPid_ = app.pid();
    unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";

    // Past the terms (agreeing writes the defaults) and the opening, to the
    // photo-choice screen and its picker.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(click(x, window, 160, 523));
    std::this_thread::sleep_for(4000ms);
    ASSERT_TRUE(click(x, window, 160, 300));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(click(x, window, 84, 516));
    if (c.midConversion) {
        // The sample's thumbnail, picked once it shows; then the start.
        ASSERT_TRUE(waitForFirstThumbnail(x, window)) << "the sample's thumbnail did not come";
        ASSERT_TRUE(click(x, window, firstThumbnail().x, firstThumbnail().y));
        std::this_thread::sleep_for(2500ms);
        ASSERT_TRUE(click(x, window, 236, 516));
    } else {
        std::this_thread::sleep_for(300ms);
    }
    if (c.signal != 0)
        ::kill(app.pid(), c.signal);
    else
        x.requestClose(window);

    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value()) << "the app did not end";
    EXPECT_EQ(*status, 0);
    std::ifstream defaults(home / "defaults");
    const std::string stored((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>());
    EXPECT_NE(stored.find("version"), std::string::npos) << stored;
    if (c.midConversion) {
        // Whether the conversion was still running, for the stress run's
        // count; a fast machine may have finished it.
        std::ifstream log(dir_ / "app.log");
        const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        std::printf("conversion %s when the app ended\n",
                    said.find("tavro finished") == std::string::npos ? "still running" : "finished");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowEnding,
                         ::testing::Values(EndingCase{"ClosedMidThumbnails", false, 0},
                                           EndingCase{"InterruptedMidThumbnails", false, SIGINT},
                                           EndingCase{"ClosedMidConversion", true, 0},
                                           EndingCase{"TerminatedMidConversion", true, SIGTERM}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

// The short layout, at scale 1: a window of 320 x 480 pixels, titled with
// the app's display name, showing the terms as the headless renderer does.
TEST_F(WindowRoad, TheShortLayoutAtScaleOne)
{
    ASSERT_EQ(tavro_test::runProgram({(binDir() / "tavro_app_headless").string(), "--home",
                                      (dir_ / "reference-home").string(), "--fresh", "--height", "480",
                                      "--out", (dir_ / "reference").string(), "shot@0.5:terms-480.png"},
                                     {}, (dir_ / "headless.log").string()),
              0);
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    tavro_test::ChildProcess app({(binDir() / "tavro_app").string(), "--home", (dir_ / "home").string(),
                                  "--height", "480", "--scale", "1"},
                                 {{"DISPLAY", x.name()}}, (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    appPid_ = app.pid();
    unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";
    EXPECT_EQ(x.windowTitle(window), "タヴロ");
    const cv::Mat expected = reference("terms-480.png");
    EXPECT_EQ(expected.size(), cv::Size(320, 480));
    EXPECT_TRUE(waitForMatch(x, window, expected, "short-terms.png", 20s));
    x.requestClose(window);
    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// A click on a large photo's thumbnail answers at once in the real window:
// the thumbnail darkens and a spinner turns on it while the photo is read
// (about a second for 96 megapixels), and the photo then comes to the photo
// screen.
TEST_F(WindowRoad, AClickOnALargePhotosThumbnailAnswersBeforeThePhotoIsRead)
{
    const fs::path library = dir_ / "library";
    fs::create_directories(library);
    {
        // 96 megapixels in light stripes, so that its thumbnail shows and
        // the darkening shows on it.
        cv::Mat photo(8000, 12000, CV_8UC3, cv::Scalar(235, 235, 235));
        for (int y = 0; y < photo.rows; y += 1000)
            photo(cv::Rect(0, y, photo.cols, 500)).setTo(cv::Scalar(205, 215, 225));
        ImageIO::writeImage(photo, (library / "big.jpg").string(), ImageIO::ImageFormat::JPEG);
    }
    fs::create_directories(dir_ / "home");
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    tavro_test::ChildProcess app({(binDir() / "tavro_app").string(), "--home", (dir_ / "home").string(),
                                  "--library", library.string(), "--scale", std::to_string(kScale)},
                                 {{"DISPLAY", x.name()}}, (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    appPid_ = app.pid();
    unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";
    // The terms, agreed once shown; the title, touched once its opening
    // has run.
    const auto shownDeadline = std::chrono::steady_clock::now() + 20s;
    while (!tavro_test::showsSomething(capture(x, window)) && std::chrono::steady_clock::now() < shownDeadline)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(click(x, window, 160, 523));
    std::this_thread::sleep_for(4000ms);
    ASSERT_TRUE(click(x, window, 160, 300));
    // The choose-photo button, given again while the flip still ends.
    std::this_thread::sleep_for(2000ms);
    const cv::Mat photoChoice = capture(x, window);
    bool opening = false;
    for (int attempt = 0; attempt < 3 && !opening; ++attempt) {
        ASSERT_TRUE(click(x, window, 84, 516));
        const auto openDeadline = std::chrono::steady_clock::now() + 8s;
        while (!opening && std::chrono::steady_clock::now() < openDeadline) {
            std::this_thread::sleep_for(100ms);
            opening = tavro_test::meanDifference(capture(x, window), photoChoice) > 5;
        }
    }
    ASSERT_TRUE(opening) << "the picker did not open";
    const bool opened = waitForFirstThumbnail(x, window);
    if (!opened)
        captureNamed(x, window, "large-pick-no-thumbnail.png");
    ASSERT_TRUE(opened) << "the picker did not show the thumbnail";
    std::this_thread::sleep_for(500ms);
    const cv::Mat before = captureNamed(x, window, "large-pick-before.png");
    const CGFloat side = (320 - UIImagePickerGridView::kGap * 3) / 4;
    const cv::Rect cell(0, static_cast<int>((UIImagePickerGridView::kBarHeight + UIImagePickerGridView::kGap) * kScale),
                        static_cast<int>(side * kScale), static_cast<int>(side * kScale));
    const double light = cv::mean(before(cell))[0];

    ASSERT_TRUE(click(x, window, firstThumbnail().x, firstThumbnail().y));
    // Every capture until the picker has gone: one of them shows the
    // thumbnail dark with the spinner on it.
    bool answered = false;
    cv::Mat shot;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        shot = capture(x, window);
        if (shot.empty())
            continue;
        if (cv::mean(shot(cell))[0] < light - 40) {
            answered = true;
            writeRGB(shot, shots_ / "large-pick-reading.png");
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answered) << "the thumbnail did not answer the click";
    // The photo comes: the picker closes onto the photo screen.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        shot = capture(x, window);
        closed = !shot.empty() && tavro_test::meanDifference(shot(cv::Rect(0, 0, shot.cols, 60)),
                                                             before(cv::Rect(0, 0, before.cols, 60))) > 10;
    }
    writeRGB(shot, shots_ / "large-pick-after.png");
    EXPECT_TRUE(closed) << "the picker did not close with the photo";
    x.requestClose(window);
    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// The terms, far taller than the screen, read to their end in the window
// with the wheel, the keys and a drag, each coming to rest as the headless
// renderer draws the same scroll; the answer still works after it.
TEST_F(WindowRoad, TheTermsScrollWithTheWheelTheKeysAndADrag)
{
    makeReferences({"shot@0.5:terms.png", "wheel@0.6:160,300,3", "shot@0.7:wheel.png",
                    "wheel@0.8:160,300,100", "shot@0.9:end.png", "drag@1.0:160,200,160,400",
                    "shot@1.1:dragged.png"});
    XvfbServer x(1024, 1280, (dir_ / "xvfb.log").string());
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    tavro_test::ChildProcess app({(binDir() / "tavro_app").string(), "--home", (dir_ / "home").string(),
                                  "--scale", std::to_string(kScale)},
                                 {{"DISPLAY", x.name()}, {"SDL_AUDIODRIVER", "dummy"}},
                                 (dir_ / "app.log").string());
    ASSERT_TRUE(app.started());
    appPid_ = app.pid();
    unsigned long window = x.waitForWindow(app.pid(), 20s);
    ASSERT_NE(window, 0u) << "no window shown";
    ASSERT_TRUE(waitForMatch(x, window, reference("terms.png"), "terms-top.png", 20s));

    ASSERT_TRUE(tavro_test::turnWheel(x.name(), window, 160 * kScale, 300 * kScale, 3));
    EXPECT_TRUE(waitForMatch(x, window, reference("wheel.png"), "terms-wheel.png", 10s));
    ASSERT_TRUE(tavro_test::pressKey(x.name(), window, "End"));
    EXPECT_TRUE(waitForMatch(x, window, reference("end.png"), "terms-end.png", 10s));
    ASSERT_TRUE(tavro_test::pressKey(x.name(), window, "Home"));
    EXPECT_TRUE(waitForMatch(x, window, reference("terms.png"), "terms-home.png", 10s));
    // Page after page down reaches the end too.
    for (int page = 0; page < 4; ++page)
        ASSERT_TRUE(tavro_test::pressKey(x.name(), window, "Next"));
    EXPECT_TRUE(waitForMatch(x, window, reference("end.png"), "terms-pages.png", 10s));
    ASSERT_TRUE(
        tavro_test::dragInWindow(x.name(), window, 160 * kScale, 200 * kScale, 160 * kScale, 400 * kScale));
    EXPECT_TRUE(waitForMatch(x, window, reference("dragged.png"), "terms-dragged.png", 10s));

    // "同意する" answers: the opening takes the screen.
    ASSERT_TRUE(click(x, window, 160, 523));
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(
        tavro_test::meanDifference(captureNamed(x, window, "terms-agreed.png"), reference("dragged.png")), 10)
        << "still on the terms";
    x.requestClose(window);
    const auto status = app.waitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

// Bad options are refused with status 2, and without a display the app
// says so and ends with status 1; none of these opens a window.
TEST(WindowApp, BadOptionsAndAMissingDisplayAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const fs::path log = fs::temp_directory_path()
        / ("tavro-window-options-" + std::to_string(::getpid()) + ".log");
    for (const Case& c :
         {Case{{"--scale", "0"}, 2, "--scale"}, Case{{"--height", "tall"}, 2, "--height"},
          // Below one pixel a point the smallest text (10 points) could not be read.
          Case{{"--scale", "0.5"}, 2, "--scale wants a number from 1 to 8 (below 1 the smallest text"},
          Case{{"--height"}, 2, "tavro_app: --height needs a value"},
          // Below the short layout the screens are cut (the terms' box, the agree button).
          Case{{"--height", "200"}, 2, "--height wants a number of points from 480 to 4000"},
          Case{{"--height", "479"}, 2, "--height wants a number of points from 480"},
          Case{{"--home", "/dev/null"}, 2, "--home: cannot make the folder /dev/null"},
          Case{{"--library", "/nonexistent/photos"}, 2, "not a folder"}, Case{{"--bogus"}, 2, "unknown"},
          Case{{"--help"}, 0, "usage: tavro_app"}, Case{{}, 1, "cannot open a window"}}) {
        std::vector<std::string> argv{(binDir() / "tavro_app").string(), "--home",
                                      (fs::temp_directory_path() / "tavro-window-options-home").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        fs::remove(log);
        tavro_test::ChildProcess app(
            argv, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}, log.string());
        EXPECT_EQ(app.waitExit(20s), std::optional<int>(c.status)) << argv.back();
        const std::string said = tavro_test::read_file(log);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    fs::remove(log);
    fs::remove_all(fs::temp_directory_path() / "tavro-window-options-home");
}
