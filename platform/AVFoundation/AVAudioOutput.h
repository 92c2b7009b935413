#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// A decoded sound: interleaved frames of samples between -1 and 1.
struct AVAudioSamples {
    std::vector<float> samples;
    int channels = 1;
    int sampleRate = 44100;

    std::size_t frameCount() const
    {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};
using AVAudioSamplesPtr = std::shared_ptr<const AVAudioSamples>;

// Where the players send what they play: a sound device. Without one (the
// default: tests, the headless runner, a machine without sound) players
// only record what they play. Called on the main thread.
class AVAudioOutput {
public:
    using Voice = std::uint64_t;
    virtual ~AVAudioOutput() = default;

    // Starts playing the sound at the volume (0 to 1) and speed (1 is the
    // recorded speed, 2 twice as fast), loops + 1 times (for ever when loops
    // is negative). Gives the voice that plays it.
    virtual Voice start(const AVAudioSamplesPtr& sound, float volume, float speed, int loops) = 0;
    // Changes the volume of a voice still playing; a finished voice is
    // ignored.
    virtual void setVolume(Voice voice, float volume) = 0;
    // Silences a voice at once; a finished voice is ignored.
    virtual void stop(Voice voice) = 0;
};

// Installs the output the players use from now on (nil: record only).
void AVAudioSetOutput(std::shared_ptr<AVAudioOutput> output);
std::shared_ptr<AVAudioOutput> AVAudioCurrentOutput();
