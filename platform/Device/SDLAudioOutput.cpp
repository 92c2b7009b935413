#include "Device/SDLAudioOutput.h"

#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"

#include <alsa/asoundlib.h>

#include <cmath>

std::vector<float> SDLResampleToStereo(const AVAudioSamples& sound, int rate, float speed)
{
    std::vector<float> out;
    if (sound.channels <= 0 || sound.sampleRate <= 0 || rate <= 0 || !(speed > 0))
        return out;
    // Read at speed times its own rate, the sound plays faster and higher.
    const int from = static_cast<int>(std::lround(sound.sampleRate * static_cast<double>(speed)));
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, static_cast<Uint8>(sound.channels), from,
                                                 AUDIO_F32SYS, 2, rate);
    if (!stream)
        return out;
    // SDL's resampler keeps back the last few milliseconds of what it was
    // given, even when flushed: feed some silence after the sound and cut
    // the result to the sound's own length.
    std::vector<float> padded = sound.samples;
    padded.resize(
        padded.size() + static_cast<std::size_t>(sound.channels) * static_cast<std::size_t>(from / 10), 0.0f);
    const auto wanted =
        static_cast<std::size_t>(std::llround(static_cast<double>(sound.frameCount()) * rate / from)) * 2;
    const int bytes = static_cast<int>(padded.size() * sizeof(float));
    // The stream hands its converted samples out in pieces; take them all.
    if (SDL_AudioStreamPut(stream, padded.data(), bytes) == 0 && SDL_AudioStreamFlush(stream) == 0) {
        std::vector<float> piece(8192);
        for (;;) {
            const int got = SDL_AudioStreamGet(stream, piece.data(),
                                               static_cast<int>(piece.size() * sizeof(float)));
            if (got <= 0)
                break;
            out.insert(out.end(), piece.begin(), piece.begin() + got / static_cast<int>(sizeof(float)));
        }
    }
    SDL_FreeAudioStream(stream);
    if (out.size() > wanted)
        out.resize(wanted);
    return out;
}

namespace {
// ALSA reports each step of a failed device search on standard error
// ("ALSA lib ..." lines, eight of them on a machine with no sound card);
// the one line below says what matters. SDL loads the same library, so
// the handler set here is the one its calls report through.
void ignoreAlsaReport(const char*, int, const char*, int, const char*, ...) {}
} // namespace

std::shared_ptr<SDLAudioOutput> SDLAudioOutput::open()
{
    snd_lib_error_set_handler(&ignoreAlsaReport);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NSLog("no sound: %s", SDL_GetError());
        return nullptr;
    }
    auto output = std::shared_ptr<SDLAudioOutput>(new SDLAudioOutput(0, 0));
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &SDLAudioOutput::callback;
    want.userdata = output.get();
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        NSLog("no sound device: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->device_ = device;
    output->rate_ = have.freq;
    return output;
}

SDLAudioOutput::SDLAudioOutput(SDL_AudioDeviceID device, int rate) : device_(device), rate_(rate) {}

SDLAudioOutput::~SDLAudioOutput()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void SDLAudioOutput::callback(void* self, Uint8* stream, int length)
{
    auto* output = static_cast<SDLAudioOutput*>(self);
    output->mixer_.mix(reinterpret_cast<float*>(stream),
                       static_cast<std::size_t>(length) / (2 * sizeof(float)));
}

AVAudioOutput::Voice SDLAudioOutput::start(const AVAudioSamplesPtr& sound, float volume, float speed,
                                           int loops)
{
    if (!sound)
        return 0;
    auto stereo = std::make_shared<const std::vector<float>>(SDLResampleToStereo(*sound, rate_, speed));
    const double seconds = static_cast<double>(stereo->size() / 2) / rate_;
    const Voice voice = mixer_.add(std::move(stereo), volume, loops);
    if (paused_) {
        SDL_PauseAudioDevice(device_, 0);
        paused_ = false;
    }
    // Look again shortly after the sound's end, to rest the device.
    if (loops >= 0)
        NSRunLoop::mainRunLoop().schedule(seconds * (loops + 1) + 0.25, [weak = weak_from_this()] {
            if (const auto self = weak.lock())
                self->pauseIfIdle();
        });
    return voice;
}

void SDLAudioOutput::setVolume(Voice voice, float volume) { mixer_.setVolume(voice, volume); }

void SDLAudioOutput::stop(Voice voice) { mixer_.stop(voice); }

void SDLAudioOutput::pauseIfIdle()
{
    if (!paused_ && mixer_.idle()) {
        SDL_PauseAudioDevice(device_, 1);
        paused_ = true;
    }
}
