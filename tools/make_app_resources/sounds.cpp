#include "resources.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <sndfile.h>
#include <string>
#include <vector>

// Short effects synthesised from sine partials with simple envelopes, and
// a little noise for the sweeps. Mono, 44.1 kHz.
namespace {
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<float>;

Samples silence(double seconds) { return Samples(static_cast<std::size_t>(seconds * kRate), 0.0f); }

// A struck tone: a few harmonics, quick attack, exponential decay.
void bell(Samples& out, double at, double frequency, double length, double level, double decay)
{
    const auto start = static_cast<std::size_t>(at * kRate);
    const auto count = static_cast<std::size_t>(length * kRate);
    for (std::size_t i = 0; i < count && start + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double attack = std::min(1.0, t / 0.004);
        const double envelope = attack * std::exp(-t * decay);
        const double wave = std::sin(2 * kPi * frequency * t) + 0.35 * std::sin(2 * kPi * 2 * frequency * t)
            + 0.12 * std::sin(2 * kPi * 3.01 * frequency * t);
        out[start + i] += static_cast<float>(level * envelope * wave / 1.47);
    }
}

// Noise through a one-pole low-pass whose cut-off glides, under a swell.
void sweep(Samples& out, double at, double length, double level, double fromHz, double toHz)
{
    const auto start = static_cast<std::size_t>(at * kRate);
    const auto count = static_cast<std::size_t>(length * kRate);
    uint32_t seed = 12345;
    double state = 0;
    for (std::size_t i = 0; i < count && start + i < out.size(); ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(count);
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 8388608.0) - 1.0;
        const double cutoff = fromHz + (toHz - fromHz) * f;
        const double k = 1 - std::exp(-2 * kPi * cutoff / kRate);
        state += k * (noise - state);
        const double envelope = std::sin(kPi * f);
        out[start + i] += static_cast<float>(level * envelope * envelope * state);
    }
}

bool write(const std::string& path, const Samples& samples, bool mp3)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = mp3 ? (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    Samples clipped = samples;
    for (auto& s : clipped)
        s = std::max(-0.98f, std::min(0.98f, s));
    const auto written = sf_writef_float(file, clipped.data(), static_cast<sf_count_t>(clipped.size()));
    // The encoder writes its last frames on closing.
    const bool closed = sf_close(file) == 0;
    return closed && written == static_cast<sf_count_t>(clipped.size());
}

double note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }
} // namespace

bool makeSounds(const std::string& folder)
{
    bool ok = true;
    // Opening: a soft rising swell with a low chime.
    Samples titleSub = silence(1.8);
    sweep(titleSub, 0.0, 1.7, 0.5, 200, 3000);
    bell(titleSub, 0.9, note(-9), 0.9, 0.25, 3.5);
    bell(titleSub, 1.1, note(-2), 0.7, 0.2, 4.0);
    ok &= write(folder + "/title_sub.wav", titleSub, false);

    // The flash: a bright chord that rings out fast.
    Samples flash = silence(0.7);
    for (int semitone : {15, 19, 22, 27})
        bell(flash, 0.0, note(semitone), 0.7, 0.22, 7.0);
    sweep(flash, 0.0, 0.25, 0.3, 4000, 9000);
    ok &= write(folder + "/se-033.wav", flash, false);

    // Sparkle: quick ascending pings.
    Samples sparkle = silence(0.5);
    int step = 0;
    for (int semitone : {24, 28, 31, 36, 40})
        bell(sparkle, 0.05 * step++, note(semitone), 0.35, 0.25, 14.0);
    ok &= write(folder + "/se-027b.mp3", sparkle, true);

    // Title: a major arpeggio that settles on its chord.
    Samples title = silence(1.6);
    step = 0;
    for (int semitone : {3, 7, 10, 15})
        bell(title, 0.09 * step++, note(semitone), 1.3, 0.28, 3.0);
    ok &= write(folder + "/title.wav", title, false);

    // Leaving the title: two rising tones, "correct!".
    Samples correct = silence(0.8);
    bell(correct, 0.0, note(19), 0.5, 0.4, 6.0);
    bell(correct, 0.12, note(26), 0.68, 0.4, 5.0);
    ok &= write(folder + "/Crrect_answer3.mp3", correct, true);
    return ok;
}

bool makeSecondScreenSounds(const std::string& folder)
{
    bool ok = true;
    // The photo screen's greeting: two soft falling chimes.
    Samples choise = silence(0.7);
    bell(choise, 0.0, note(24), 0.6, 0.3, 6.0);
    bell(choise, 0.1, note(19), 0.6, 0.3, 6.0);
    ok &= write(folder + "/choise.wav", choise, false);

    // The waiting show: a shimmering rise over a slow swell.
    Samples cosmic = silence(2.0);
    sweep(cosmic, 0.0, 2.0, 0.45, 300, 6000);
    int step = 0;
    for (int semitone : {12, 16, 19, 24, 28, 31, 36})
        bell(cosmic, 0.12 * step++, note(semitone), 0.9, 0.14, 4.0);
    ok &= write(folder + "/cosmic02.mp3", cosmic, true);
    return ok;
}

bool makeResultSounds(const std::string& folder)
{
    bool ok = true;
    // The reveal: a bright rising fanfare with a sparkle on top.
    Samples surprise = silence(1.6);
    int step = 0;
    for (int semitone : {3, 7, 10, 15, 19})
        bell(surprise, 0.08 * step++, note(semitone), 1.2, 0.26, 3.2);
    for (int semitone : {15, 19, 22})
        bell(surprise, 0.5, note(semitone), 1.1, 0.2, 2.5);
    sweep(surprise, 0.45, 0.5, 0.25, 3000, 9000);
    ok &= write(folder + "/Surprise.mp3", surprise, true);

    // No result: three falling tones, "oh no".
    Samples failure = silence(1.4);
    step = 0;
    for (int semitone : {-2, -3, -4})
        bell(failure, 0.28 * step++, note(semitone), 0.5, 0.35, 4.0);
    bell(failure, 0.84, note(-5), 0.56, 0.35, 2.0);
    ok &= write(folder + "/sippai.wav", failure, false);
    return ok;
}
