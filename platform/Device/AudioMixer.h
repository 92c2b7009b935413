#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Mixes the voices that play at once into one stereo stream. Voices are
// stereo frames at the stream's own rate (already resampled). Adding,
// changing and stopping voices is safe from any thread while another
// thread (the sound device's) mixes.
class AudioMixer {
public:
    using Voice = std::uint64_t;

    // Starts a voice of interleaved stereo samples at the volume, played
    // loops + 1 times (for ever when loops is negative). Gives its id
    // (never 0).
    Voice add(std::shared_ptr<const std::vector<float>> stereo, float volume, int loops);
    void setVolume(Voice voice, float volume);
    void stop(Voice voice);

    // Writes the next frames (2 samples each) of the mix, each sample the
    // sum of the voices times their volumes, kept between -1 and 1.
    // Voices that have played to their end are dropped.
    void mix(float* out, std::size_t frames);

    // True when no voice is left to play.
    bool idle() const;

private:
    struct Playing {
        Voice id;
        std::shared_ptr<const std::vector<float>> stereo;
        std::size_t position; // in samples
        int loopsLeft;        // negative: for ever
        float volume;
    };

    mutable std::mutex mutex_;
    std::vector<Playing> voices_;
    Voice next_ = 1;
};
