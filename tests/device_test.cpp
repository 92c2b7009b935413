// The device layer of the app's window: the sound mix, the resampling that
// gives a player its rate, the players' hand-over to a sound output, the
// main run loop's wake-up for a loop that also waits for input, and the
// pointer and finger events turned into touches.
#include "AVFoundation/AVAudioPlayer.h"
#include "Device/AudioMixer.h"
#include "Device/DesktopOpener.h"
#include "Device/SDLAudioOutput.h"
#include "Device/SDLTouchInput.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {
// Wraps samples as a shared, read-only buffer, the form AudioMixer::add takes; the mixer reads
// them as interleaved left and right pairs.
std::shared_ptr<const std::vector<float>> stereo(std::vector<float> samples)
{
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

std::vector<float> mixFrames(AudioMixer& mixer, std::size_t frames)
{
    // Fills the buffer with 99 before mixing, so a sample the mixer failed to write would show as
    // 99 instead of passing for silence.
    std::vector<float> out(frames * 2, 99.0f);
    mixer.mix(out.data(), frames);
    return out;
}

// Counts rising zero crossings of the left channel: twice the pitch gives
// twice the count.
int risingCrossings(const std::vector<float>& stereoSamples)
{
    int count = 0;
    // Steps over the interleaved pairs, comparing each left sample with the left sample of the
    // frame before it.
    for (std::size_t i = 2; i < stereoSamples.size(); i += 2)
        count += stereoSamples[i - 2] < 0 && stereoSamples[i] >= 0;
    return count;
}

// Builds a sine of amplitude 0.5 with each frame's value repeated on every channel; the frame
// count is truncated, so 0.5 s at 22050 Hz gives 11025 frames.
AVAudioSamples sine(double hz, double seconds, int rate, int channels)
{
    AVAudioSamples sound;
    sound.channels = channels;
    sound.sampleRate = rate;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            sound.samples.push_back(
                static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return sound;
}
} // namespace

TEST(AudioMixer, VoicesAddUpAtTheirVolumesAndAreKeptInRange)
{
    AudioMixer mixer;
    mixer.add(stereo({0.5f, -0.5f, 0.5f, -0.5f}), 0.5f, 0);
    mixer.add(stereo({0.9f, -0.9f, 0.9f, -0.9f}), 1.0f, 0);
    // Three frames are mixed from sounds two frames long, so the third frame (indices 4 and 5)
    // lies past both.
    const auto out = mixFrames(mixer, 3);
    EXPECT_FLOAT_EQ(out[0], 1.0f); // 0.25 + 0.9, kept at 1
    EXPECT_FLOAT_EQ(out[1], -1.0f);
    EXPECT_FLOAT_EQ(out[4], 0.0f); // both ended: silence, not old data
    EXPECT_FLOAT_EQ(out[5], 0.0f);
    EXPECT_TRUE(mixer.idle());
}

TEST(AudioMixer, LoopsPlayTheSoundLoopsPlusOneTimes)
{
    struct Case {
        int loops;
        int expectedPlays; // -1: still playing after the frames mixed
    };
    // Loops 0 plays once and loops 2 plays three times; -1 repeats without end, so all 10 frames
    // are 1 and the voice is still active.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{-1, -1}}) {
        AudioMixer mixer;
        mixer.add(stereo({1, 1}), 1.0f, c.loops); // one frame
        const auto out = mixFrames(mixer, 10);
        int plays = 0;
        for (std::size_t i = 0; i < out.size(); i += 2)
            plays += out[i] == 1.0f;
        if (c.expectedPlays < 0) {
            EXPECT_EQ(plays, 10) << "loops " << c.loops;
            EXPECT_FALSE(mixer.idle());
        } else {
            EXPECT_EQ(plays, c.expectedPlays) << "loops " << c.loops;
            EXPECT_TRUE(mixer.idle());
        }
    }
}

TEST(AudioMixer, StopAndVolumeChangesTakeEffectAtTheNextMix)
{
    AudioMixer mixer;
    // 200 samples make 100 stereo frames, enough for the voice to be still playing during the
    // one-frame mixes below.
    const auto voice = mixer.add(stereo(std::vector<float>(200, 0.5f)), 1.0f, 0);
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.5f);
    mixer.setVolume(voice, 0.5f);
    // The new volume multiplies the sample: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.25f);
    mixer.stop(voice);
    // Stopping removes the voice at once: the mixer is idle before any further mix.
    EXPECT_TRUE(mixer.idle());
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.0f);
    mixer.stop(voice);               // a voice already gone is ignored
    mixer.add(stereo({}), 1.0f, -1); // an empty sound cannot loop for ever
    EXPECT_TRUE(mixer.idle());
}

// The sound device mixes on its own thread while the main thread starts
// and stops voices.
TEST(AudioMixer, MixesOnOneThreadWhileAnotherStartsAndStopsVoices)
{
    AudioMixer mixer;
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(256 * 2);
        while (!done.load())
            mixer.mix(out.data(), 256);
    });
    // i % 3 - 1 cycles through loops -1, 0 and 1, and the voices with i % 3 == 0, which are the
    // endless ones, are the ones stopped; odd i sets the volume of a voice that may already have
    // finished.
    for (int i = 0; i < 2000; ++i) {
        const auto voice = mixer.add(stereo(std::vector<float>(64, 0.1f)), 1.0f, i % 3 - 1);
        if (i % 2)
            mixer.setVolume(voice, 0.3f);
        if (i % 3 == 0)
            mixer.stop(voice);
    }
    done = true;
    device.join();
    // The test passes by finishing: concurrent mix, add, setVolume and stop must neither crash nor
    // hang.
    SUCCEED();
}

TEST(SDLResample, TheRateSetsLengthAndPitch)
{
    const AVAudioSamples mono = sine(441, 1.0, 44100, 1);
    // A 1 s, 441 Hz tone at 44100 Hz is taken to 48000 Hz: at rate 1 it lasts about 48000 frames,
    // at rate 2 half that and at rate 0.5 twice that; the output is stereo, hence size / 2.
    const auto normal = SDLResampleToStereo(mono, 48000, 1.0f);
    const auto fast = SDLResampleToStereo(mono, 48000, 2.0f);
    const auto slow = SDLResampleToStereo(mono, 48000, 0.5f);
    EXPECT_NEAR(static_cast<double>(normal.size()) / 2, 48000, 500);
    EXPECT_NEAR(static_cast<double>(fast.size()) / 2, 24000, 500);
    EXPECT_NEAR(static_cast<double>(slow.size()) / 2, 96000, 1000);
    // The same 441 cycles in each: the pitch follows the speed.
    EXPECT_NEAR(risingCrossings(normal), 441, 3);
    EXPECT_NEAR(risingCrossings(fast), 441, 3);
    EXPECT_NEAR(risingCrossings(slow), 441, 3);
    // Mono goes to both channels.
    ASSERT_GT(normal.size(), 2000u);
    EXPECT_FLOAT_EQ(normal[1000], normal[1001]);
    // A rate of 0 yields no samples at all.
    EXPECT_TRUE(SDLResampleToStereo(mono, 48000, 0.0f).empty());
}

namespace {
// An output that records what the players hand it.
class RecordingOutput : public AVAudioOutput {
public:
    struct Started {
        float volume, speed;
        int loops;
        std::size_t frames;
    };
    std::vector<Started> started;
    std::vector<std::pair<Voice, float>> volumes;
    std::vector<Voice> stopped;

    // Voices are numbered 1, 2 and so on in the order they start; the player tests rely on this
    // when they check which voice was stopped or changed.
    Voice start(const AVAudioSamplesPtr& sound, float volume, float speed, int loops) override
    {
        started.push_back({volume, speed, loops, sound->frameCount()});
        return started.size();
    }
    void setVolume(Voice voice, float volume) override { volumes.emplace_back(voice, volume); }
    void stop(Voice voice) override { stopped.push_back(voice); }
};

class PlayerOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets the process-wide main run loop onto a virtual clock before each player test.
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        // The process id keeps test processes running side by side from sharing one file.
        path_ = std::filesystem::temp_directory_path()
            / ("tavro-tone-" + std::to_string(::getpid()) + ".wav");
        // Half a second of 440 Hz mono at 22050 Hz, written as 16-bit WAV: 11025 frames, the count
        // the first test expects to reach the output.
        const AVAudioSamples tone = sine(440, 0.5, 22050, 1);
        SF_INFO info{};
        info.samplerate = tone.sampleRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path_.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_float(file, tone.samples.data(), static_cast<sf_count_t>(tone.frameCount()));
        sf_close(file);
        output_ = std::make_shared<RecordingOutput>();
        // Players made from here on hand their sounds to this recorder; TearDown clears it and
        // deletes the file.
        AVAudioSetOutput(output_);
    }
    void TearDown() override
    {
        AVAudioSetOutput(nullptr);
        std::filesystem::remove(path_);
    }
    std::shared_ptr<AVAudioPlayer> player()
    {
        return AVAudioPlayer::initWithContentsOfURL(NSURL::fileURLWithPath(path_));
    }

    std::filesystem::path path_;
    std::shared_ptr<RecordingOutput> output_;
};
} // namespace

TEST_F(PlayerOutput, PlaysWithItsVolumeAndTheRateOnlyWhenEnabled)
{
    auto p = player();
    ASSERT_TRUE(p);
    p->setVolume(0.2f);
    p->setRate(2.0f);
    // Rate 2 is ignored because it is not enabled, so voice 1 starts at speed 1.0 with volume 0.2.
    p->play(); // rate not enabled: normal speed
    p->setEnableRate(true);
    p->setNumberOfLoops(1);
    p->play(); // starts again: the first voice stops
    ASSERT_EQ(output_->started.size(), 2u);
    EXPECT_FLOAT_EQ(output_->started[0].volume, 0.2f);
    EXPECT_FLOAT_EQ(output_->started[0].speed, 1.0f);
    EXPECT_FLOAT_EQ(output_->started[1].speed, 2.0f);
    EXPECT_EQ(output_->started[1].loops, 1);
    EXPECT_EQ(output_->started[1].frames, 11025u);
    EXPECT_EQ(output_->stopped, std::vector<AVAudioOutput::Voice>{1});

    p->setVolume(0.7f); // while it plays
    ASSERT_EQ(output_->volumes.size(), 1u);
    // The change goes to the playing voice 2, not to the stopped voice 1.
    EXPECT_EQ(output_->volumes[0], std::make_pair(AVAudioOutput::Voice{2}, 0.7f));
    p.reset(); // released while playing: silenced
    EXPECT_EQ(output_->stopped.back(), 2u);
}

TEST_F(PlayerOutput, WithoutAnOutputSoundsAreRecordedOnly)
{
    // With no output set, play still succeeds and is only written to the player log; the log is
    // cleared first so that its count covers this test alone.
    AVAudioSetOutput(nullptr);
    AVAudioPlayerLog::clear();
    auto p = player();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->play());
    EXPECT_TRUE(output_->started.empty());
    ASSERT_EQ(AVAudioPlayerLog::plays().size(), 1u);
}

TEST(RunLoopWake, PostsFromOtherThreadsCallTheWakeHandler)
{
    auto& loop = NSRunLoop::mainRunLoop();
    loop.resetWithVirtualClock();
    std::atomic<int> wakes{0};
    loop.setWakeHandler([&] { ++wakes; });
    EXPECT_FALSE(loop.nextDueMicros().has_value());
    loop.schedule(0.25, [] {});
    // 0.25 s on the virtual clock is 250000 microseconds.
    EXPECT_EQ(loop.nextDueMicros(), std::optional<std::int64_t>(250000));
    std::thread([&] { loop.post([] {}); }).join();
    // The handler was called both by the schedule above and by the post from the other thread.
    EXPECT_EQ(wakes.load(), 2);
    const auto before = loop.executedCount();
    loop.runUntil(0.3);
    // Running to 0.3 s executes both the scheduled task and the posted one, leaving nothing due.
    EXPECT_EQ(loop.executedCount(), before + 2);
    EXPECT_FALSE(loop.nextDueMicros().has_value());
    // The loop is shared by the whole process, so the handler, which captures a local, is removed
    // before `wakes` goes out of scope.
    loop.setWakeHandler(nullptr);
}

namespace {
// A full-screen view that records the touches and scrolls it is given.
class RecordingView : public UIView {
public:
    using UIView::UIView;
    std::vector<std::pair<UITouchPhase, CGPoint>> touches;
    std::vector<CGFloat> scrolls;
    void touchesBegan(const UITouchSet& t, const UIEvent&) override { record(t); }
    void touchesMoved(const UITouchSet& t, const UIEvent&) override { record(t); }
    void touchesEnded(const UITouchSet& t, const UIEvent&) override { record(t); }
    bool scrollContentBy(CGFloat dy) override
    {
        scrolls.push_back(dy);
        // Reports every scroll as handled.
        return true;
    }

private:
    void record(const UITouchSet& t)
    {
        // Keeps only the first touch of each set, with its phase and its place in the window.
        touches.emplace_back(t.front()->phase(), t.front()->locationInWindow());
    }
};

class DroppingController : public UIViewController {
public:
    std::vector<std::string> dropped;
    // Takes every dropped file and keeps its path.
    bool acceptDroppedFile(const std::string& path) override
    {
        dropped.push_back(path);
        return true;
    }
};

SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    // `which` defaults to 0, an ordinary mouse; SDL_TOUCH_MOUSEID marks the mouse events that SDL
    // makes from touches.
    e.button.which = which;
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y)
{
    SDL_Event e{};
    e.type = type;
    // SDL gives finger positions as fractions of the window, from 0 to 1.
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

class TouchInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        controller_ = std::make_shared<DroppingController>();
        view_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 568));
        controller_->view()->addSubview(view_);
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        window_->setRootViewController(controller_);
    }
    // Hands each event to the input for a 640 x 1136 window, twice the screen's 320 x 568 points
    // in each direction.
    bool send(const SDL_Event& e) { return input_.handle(e, *window_, 640, 1136, 100, 200); }

    SDLTouchInput input_{2};
    std::shared_ptr<DroppingController> controller_;
    std::shared_ptr<RecordingView> view_;
    std::shared_ptr<UIWindow> window_;
};
} // namespace

TEST_F(TouchInput, ThePrimaryButtonIsTheFingerAndOtherButtonsAndTouchMadeMiceAreNot)
{
    // Left button down at window pixel (200, 300) becomes a touch at (100, 150) in points; the
    // later events map the same way, so (210, 340) gives y 170 and (220, 360) gives x 110.
    EXPECT_TRUE(send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 200, 300)));
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.state = SDL_BUTTON_LMASK;
    move.motion.x = 210;
    move.motion.y = 340;
    EXPECT_TRUE(send(move));
    EXPECT_TRUE(send(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 220, 360)));
    move.motion.state = 0; // no button held: the finger is up
    EXPECT_FALSE(send(move));
    // Neither the right button nor a left press that SDL made from a touch starts a touch, so only
    // the three events above reach the view.
    EXPECT_FALSE(send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 10, 10)));
    EXPECT_FALSE(send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10, SDL_TOUCH_MOUSEID)));
    ASSERT_EQ(view_->touches.size(), 3u);
    EXPECT_EQ(view_->touches[0].first, UITouchPhase::Began);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.x, 100);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.y, 150);
    EXPECT_EQ(view_->touches[1].first, UITouchPhase::Moved);
    EXPECT_DOUBLE_EQ(view_->touches[1].second.y, 170);
    EXPECT_EQ(view_->touches[2].first, UITouchPhase::Ended);
    EXPECT_DOUBLE_EQ(view_->touches[2].second.x, 110);
}

TEST_F(TouchInput, OneFingerAtATimeIsATouch)
{
    // Finger 7 down at (0.5, 0.25) of 320 x 568 lands at (160, 142); while it is down, finger 8 is
    // ignored in every phase.
    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f)));
    EXPECT_FALSE(send(finger(SDL_FINGERDOWN, 8, 0.1f, 0.1f))); // a second finger
    EXPECT_FALSE(send(finger(SDL_FINGERMOTION, 8, 0.2f, 0.2f)));
    EXPECT_TRUE(send(finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f)));
    EXPECT_FALSE(send(finger(SDL_FINGERUP, 8, 0.2f, 0.2f)));
    EXPECT_TRUE(send(finger(SDL_FINGERUP, 7, 0.5f, 0.5f)));
    ASSERT_EQ(view_->touches.size(), 3u);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.x, 160);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.y, 142);
    EXPECT_EQ(view_->touches[2].first, UITouchPhase::Ended);
    // 0.5 of 568 is 284.
    EXPECT_DOUBLE_EQ(view_->touches[2].second.y, 284);
}

// A window resized out of the screen's aspect shows the screen between
// bars: a click maps through the screen's place and scale, not the window's.
TEST_F(TouchInput, ClicksMapThroughTheScreensPlacementInAResizedWindow)
{
    // The screen sits 210 pixels in and 4 pixels down in the window, scaled by 1.5, so the click
    // at (336, 778) maps to ((336 - 210) / 1.5, (778 - 4) / 1.5) = (84, 516).
    input_.setPlacement(210, 4, 1.5);
    EXPECT_TRUE(send(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 336, 778)));
    EXPECT_TRUE(send(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 336, 778)));
    EXPECT_TRUE(send(finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f))); // the middle of a 640 x 1136 window
    ASSERT_EQ(view_->touches.size(), 3u);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.x, 84);
    EXPECT_DOUBLE_EQ(view_->touches[0].second.y, 516);
    // The finger at (0.5, 0.5) is window pixel (320, 568), which maps through the same placement.
    EXPECT_NEAR(view_->touches[2].second.x, (320 - 210) / 1.5, 1e-9);
    EXPECT_NEAR(view_->touches[2].second.y, (568 - 4) / 1.5, 1e-9);
}

TEST_F(TouchInput, TheWheelScrollsWhatLiesUnderThePointerAndADropGoesToTheScreen)
{
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1; // away from the user: back up
    EXPECT_TRUE(send(wheel));
    wheel.wheel.y = -2;
    EXPECT_TRUE(send(wheel));
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_TRUE(send(wheel));
    // Each wheel step scrolls 40 points with the sign reversed: 1 gives -40 and -2 gives 80, and a
    // flipped wheel reverses the sign again, giving -80.
    EXPECT_EQ(view_->scrolls, (std::vector<CGFloat>{-40, 80, -80}));

    std::string path = "/tmp/photo.jpg";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // The drop event points at the file name; `path` outlives the call.
    drop.drop.file = path.data();
    EXPECT_TRUE(send(drop));
    // The path reaches the root view controller unchanged.
    EXPECT_EQ(controller_->dropped, std::vector<std::string>{"/tmp/photo.jpg"});
}

// The arrow keys up and down, the page keys, Home and End scroll the
// message of the alert shown; other keys, and keys with nothing to move,
// change nothing.
TEST_F(TouchInput, TheArrowPageHomeAndEndKeysScrollTheAlertsMessage)
{
    // The shared application is reset before and after the test so that the alert shown here is
    // not left over for other tests.
    UIApplication::resetSharedApplication();
    std::string message;
    // A hundred lines give a message longer than the 320 x 568 screen can show, so there is room
    // to scroll.
    for (int i = 0; i < 100; ++i)
        message += "line " + std::to_string(i) + "\n";
    const auto alert = UIAlertView::initWithTitle("terms", message, nullptr, "OK", {});
    alert->show();
    const auto& lines = alert->messageLineBoundaries();
    const auto offset = [&] { return alert->layoutForScreen(CGSizeMake(320, 568)).messageOffset; };
    const auto key = [](SDL_Keycode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        return e;
    };
    EXPECT_FALSE(send(key(SDLK_HOME))) << "already at the top";
    EXPECT_TRUE(send(key(SDLK_DOWN)));
    // One arrow step moves exactly to the next line boundary.
    EXPECT_EQ(offset(), lines[1]);
    EXPECT_TRUE(send(key(SDLK_PAGEDOWN)));
    // A page moves further than one line, and Page Up undoes it exactly.
    EXPECT_GT(offset(), lines[2]);
    EXPECT_TRUE(send(key(SDLK_PAGEUP)));
    EXPECT_EQ(offset(), lines[1]);
    EXPECT_TRUE(send(key(SDLK_END)));
    const CGFloat end = offset();
    EXPECT_EQ(end, alert->layoutForScreen(CGSizeMake(320, 568)).maximumMessageOffset);
    // At the end, Down has nothing to move and returns false; an unrelated key also returns false.
    EXPECT_FALSE(send(key(SDLK_DOWN)));
    EXPECT_FALSE(send(key(SDLK_a)));
    EXPECT_TRUE(send(key(SDLK_UP)));
    EXPECT_LT(offset(), end);
    UIApplication::resetSharedApplication();
}

namespace {
namespace fs = std::filesystem;

// A stand-in for the desktop's opener, first on PATH for the test's life:
// it writes the number of its arguments and each argument, a line each.
class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart.
        folder_ = fs::temp_directory_path() / ("desktop-opener-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        const fs::path script = folder_ / "xdg-open";
        // The script writes to a .tmp file and then renames it, so arguments() never reads a
        // half-written list.
        std::ofstream(script)
            << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n";
        fs::permissions(script, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", savedPath_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // What the opener was given, once it has run (empty after 20 s without).
    std::string arguments() const
    {
        const fs::path args = folder_ / "xdg-open.args";
        // Polls every 10 ms, up to 2000 times, because the opener may run after DesktopOpenURL has
        // returned.
        for (int i = 0; i < 2000 && !fs::exists(args); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(args);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
    std::string savedPath_;
};
} // namespace

TEST_F(DesktopOpener, HandsTheAddressOverAsOneArgumentThatNoShellReads)
{
    // The address holds characters a shell treats specially: semicolon, ampersand, pipe,
    // backquotes, `$(...)`, `${IFS}` and quotes. If any shell read it, one of the touch commands
    // would create a file named pwned.
    const std::string address =
        "line://msg/image/a;touch${IFS}pwned&`touch${IFS}pwned`$(touch${IFS}pwned)|'\"*";
    ASSERT_TRUE(DesktopOpenURL(address));
    // The opener receives exactly one argument, byte for byte the address.
    EXPECT_EQ(arguments(), "1\n" + address + "\n");
    // No file appears in the working folder or in the opener's folder.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

TEST_F(DesktopOpener, RefusesWhatIsNoAddressAndSaysWhenThereIsNoOpener)
{
    // Empty text, text that looks like an option, and text with a space or a newline are refused.
    for (const char* text : {"", "--help", "-h", "no address", "line://msg/image/a b", "line://a\nb"})
        EXPECT_FALSE(DesktopOpenURL(text)) << text;
    ::setenv("PATH", "/nonexistent-folder", 1);
    // With no opener on PATH, the call reports failure.
    EXPECT_FALSE(DesktopOpenURL("line://msg/image/general"));
    ::setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1);
    // No argument list was ever written, so none of the refused texts reached the opener.
    EXPECT_FALSE(fs::exists(folder_ / "xdg-open.args"));
}
