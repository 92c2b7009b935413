// The device layer of the app's window: the sound mix, the resampling that
// gives a player its rate, the players' hand-over to a sound output, and
// the main run loop's wake-up for a loop that also waits for input.
#include "AVFoundation/AVAudioPlayer.h"
#include "Device/AudioMixer.h"
#include "Device/SDLAudioOutput.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"

#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {
std::shared_ptr<const std::vector<float>> stereo(std::vector<float> samples)
{
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

std::vector<float> mixFrames(AudioMixer& mixer, std::size_t frames)
{
    std::vector<float> out(frames * 2, 99.0f);
    mixer.mix(out.data(), frames);
    return out;
}

// Counts rising zero crossings of the left channel: twice the pitch gives
// twice the count.
int risingCrossings(const std::vector<float>& stereoSamples)
{
    int count = 0;
    for (std::size_t i = 2; i < stereoSamples.size(); i += 2)
        count += stereoSamples[i - 2] < 0 && stereoSamples[i] >= 0;
    return count;
}

AVAudioSamples sine(double hz, double seconds, int rate, int channels)
{
    AVAudioSamples sound;
    sound.channels = channels;
    sound.sampleRate = rate;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            sound.samples.push_back(static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return sound;
}
} // namespace

TEST(AudioMixer, VoicesAddUpAtTheirVolumesAndAreKeptInRange)
{
    AudioMixer mixer;
    mixer.add(stereo({0.5f, -0.5f, 0.5f, -0.5f}), 0.5f, 0);
    mixer.add(stereo({0.9f, -0.9f, 0.9f, -0.9f}), 1.0f, 0);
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
    const auto voice = mixer.add(stereo(std::vector<float>(200, 0.5f)), 1.0f, 0);
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.5f);
    mixer.setVolume(voice, 0.5f);
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.25f);
    mixer.stop(voice);
    EXPECT_TRUE(mixer.idle());
    EXPECT_FLOAT_EQ(mixFrames(mixer, 1)[0], 0.0f);
    mixer.stop(voice); // a voice already gone is ignored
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
    for (int i = 0; i < 2000; ++i) {
        const auto voice = mixer.add(stereo(std::vector<float>(64, 0.1f)), 1.0f, i % 3 - 1);
        if (i % 2)
            mixer.setVolume(voice, 0.3f);
        if (i % 3 == 0)
            mixer.stop(voice);
    }
    done = true;
    device.join();
    SUCCEED();
}

TEST(SDLResample, TheRateSetsLengthAndPitch)
{
    const AVAudioSamples mono = sine(441, 1.0, 44100, 1);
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
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        path_ = std::filesystem::temp_directory_path() / ("tavro-tone-" + std::to_string(::getpid()) + ".wav");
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
        AVAudioSetOutput(output_);
    }
    void TearDown() override
    {
        AVAudioSetOutput(nullptr);
        std::filesystem::remove(path_);
    }
    std::shared_ptr<AVAudioPlayer> player() { return AVAudioPlayer::initWithContentsOfURL(NSURL::fileURLWithPath(path_)); }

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
    EXPECT_EQ(output_->volumes[0], std::make_pair(AVAudioOutput::Voice{2}, 0.7f));
    p.reset(); // released while playing: silenced
    EXPECT_EQ(output_->stopped.back(), 2u);
}

TEST_F(PlayerOutput, WithoutAnOutputSoundsAreRecordedOnly)
{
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
    EXPECT_EQ(loop.nextDueMicros(), std::optional<std::int64_t>(250000));
    std::thread([&] { loop.post([] {}); }).join();
    EXPECT_EQ(wakes.load(), 2);
    const auto before = loop.executedCount();
    loop.runUntil(0.3);
    EXPECT_EQ(loop.executedCount(), before + 2);
    EXPECT_FALSE(loop.nextDueMicros().has_value());
    loop.setWakeHandler(nullptr);
}
