#pragma once

#include "AVFoundation/AVAudioOutput.h"
#include "Device/AudioMixer.h"

#include <SDL.h>

#include <memory>
#include <vector>

// Sound through the default sound device, with SDL2's audio. Each sound is
// converted, when it starts, to the device's stereo stream, resampled so
// that it plays at its speed (faster and higher, as a tape would), and
// mixed with the others on the device's thread. The device is paused while
// nothing plays, so an app at rest uses no processor for sound.
class SDLAudioOutput : public AVAudioOutput, public std::enable_shared_from_this<SDLAudioOutput> {
public:
    // Opens the default device; nil when the machine has none (a server,
    // CI), in which case the players only record.
    static std::shared_ptr<SDLAudioOutput> open();
    ~SDLAudioOutput() override;
    SDLAudioOutput(const SDLAudioOutput&) = delete;
    SDLAudioOutput& operator=(const SDLAudioOutput&) = delete;

    Voice start(const AVAudioSamplesPtr& sound, float volume, float speed, int loops) override;
    void setVolume(Voice voice, float volume) override;
    void stop(Voice voice) override;

    int sampleRate() const { return rate_; }
    // Pauses the device when nothing plays; called on the main thread.
    void pauseIfIdle();

private:
    SDLAudioOutput(SDL_AudioDeviceID device, int rate);
    static void callback(void* self, Uint8* stream, int length);

    SDL_AudioDeviceID device_;
    int rate_;
    AudioMixer mixer_;
    bool paused_ = true;
};

// The sound as interleaved stereo frames at the rate, resampled so that it
// lasts its length divided by the speed. Empty when it cannot be converted.
std::vector<float> SDLResampleToStereo(const AVAudioSamples& sound, int rate, float speed);
