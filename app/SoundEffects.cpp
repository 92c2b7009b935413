#include "SoundEffects.h"

#include "Foundation/NSBundle.h"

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
