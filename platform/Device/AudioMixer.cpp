/*
 * Keeps the playing voices in one list under one mutex, so calls from any thread never overlap mix
 * on the device's thread. mix adds each voice's samples from its position and restarts it while
 * loops remain. It then drops finished voices and clamps the sum.
 */
#include "Device/AudioMixer.h"

#include <algorithm>

AudioMixer::Voice AudioMixer::add(std::shared_ptr<const std::vector<float>> stereo, float volume, int loops)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused sound still uses up an id, which no voice then carries.
    const Voice id = next_++;
    // A voice with no frames would never end a loop.
    if (stereo && stereo->size() >= 2)
        voices_.push_back({id, std::move(stereo), 0, loops, volume});
    return id;
}

void AudioMixer::setVolume(Voice voice, float volume)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& v : voices_)
        if (v.id == voice)
            v.volume = volume;
}

void AudioMixer::stop(Voice voice)
{
    std::lock_guard<std::mutex> lock(mutex_);
    voices_.erase(
        std::remove_if(voices_.begin(), voices_.end(), [voice](const Playing& v) { return v.id == voice; }),
        voices_.end());
}

bool AudioMixer::idle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return voices_.empty();
}

void AudioMixer::mix(float* out, std::size_t frames)
{
    const std::size_t count = frames * 2;
    std::fill(out, out + count, 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& v : voices_) {
        const std::vector<float>& data = *v.stereo;
        // Whole frames only: 5 samples give 4, so an odd last sample never plays.
        const std::size_t length = data.size() & ~std::size_t{1};
        std::size_t i = 0;
        while (i < count) {
            if (v.position >= length) {
                if (v.loopsLeft == 0)
                    break;
                if (v.loopsLeft > 0)
                    --v.loopsLeft;
                v.position = 0;
            }
            // At least 1, since add keeps only voices of two or more samples.
            const std::size_t n = std::min(count - i, length - v.position);
            for (std::size_t k = 0; k < n; ++k)
                out[i + k] += data[v.position + k] * v.volume;
            i += n;
            v.position += n;
        }
    }
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [](const Playing& v) {
                                     return v.loopsLeft == 0
                                         && v.position >= (v.stereo->size() & ~std::size_t{1});
                                 }),
                  voices_.end());
    // Clamped after summing: two voices at 0.8 give 1.6, written as 1.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}
