/*
 * Plays short sounds bundled with the app. playSoundEffect builds a player with makeSoundPlayer
 * and stores it in the caller's field before applying settings and starting it, so that field
 * keeps the player alive while it plays. letSoundFinish moves the last reference into a main run
 * loop callback and drops it once the remaining time has passed.
 */
#include "SoundEffects.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSRunLoop.h"

#include <cmath>

AVAudioPlayerPtr makeSoundPlayer(const std::string& name, const std::string& type)
{
    return AVAudioPlayer::initWithContentsOfURL(
        NSURL::fileURLWithPath(NSBundle::mainBundle().pathForResource(name, type)));
}

void playSoundEffect(AVAudioPlayerPtr& field, const std::string& name, const std::string& type,
                     const SoundSettings& settings)
{
    field = makeSoundPlayer(name, type);
    if (!field)
        return;
    if (settings.volume)
        field->setVolume(*settings.volume);
    if (settings.rate)
        field->setRate(*settings.rate);
    if (settings.enableRate)
        field->setEnableRate(true);
    field->setNumberOfLoops(0);
    field->play();
}

void letSoundFinish(AVAudioPlayerPtr player)
{
    const double left = player ? player->secondsLeft() : 0;
    // A zero, negative, NaN or infinite remaining time lets the player go at once; the negated
    // test also catches NaN, which fails every comparison.
    if (!(left > 0 && std::isfinite(left)))
        return;
    // Past the last microsecond of the sound, so that it has ended when the
    // player goes.
    auto& loop = NSRunLoop::mainRunLoop();
    // Example: 0.25 s left gives 250000 µs plus 1. The empty callback exists only to own the
    // player until then.
    loop.scheduleAtMicros(loop.currentMicros() + static_cast<std::int64_t>(std::ceil(left * 1e6)) + 1,
                          [kept = std::move(player)] {});
}
