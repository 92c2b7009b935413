#pragma once

#include "AVFoundation/AVAudioPlayer.h"

#include <optional>
#include <string>

// How one sound effect is played: the settings named for it, applied in
// the order volume, rate, rate change enabled.
struct SoundSettings {
    std::optional<float> volume;
    std::optional<float> rate;
    bool enableRate = false;
};

// A new player of the bundle resource (name and type), without playing;
// nil when it is missing or cannot be decoded.
AVAudioPlayerPtr makeSoundPlayer(const std::string& name, const std::string& type);

// Replaces (and so releases) the player in the field with a new one of the
// resource, applies the settings, sets no loops and plays it once. A sound
// that cannot be played leaves the field empty and is not reported.
void playSoundEffect(AVAudioPlayerPtr& field, const std::string& name, const std::string& type,
                     const SoundSettings& settings = {});

// Keeps a player that still plays until its sound has ended, so that a
// screen released meanwhile does not cut it short (releasing a player stops
// it); then lets it go. A player that does not play, or loops for ever, is
// let go now. Main thread.
void letSoundFinish(AVAudioPlayerPtr player);
