/*
 * Decodes a sound file whole with libsndfile, keeps a process-wide log of every player command,
 * and holds the one installed sound output. A player is made only from a file URL whose data
 * decodes to at least one frame. Its setters store the value and record an event. play reads the
 * current output, rate and loops at that moment and records its start time on the main run loop's
 * clock; isPlaying and secondsLeft are worked out from that time, not asked of the output. stop,
 * which the destructor also runs, silences the voice and forgets the output.
 */
#include "AVFoundation/AVAudioPlayer.h"

#include "Foundation/NSRunLoop.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <sndfile.h>

namespace {
// Never destroyed: a player released while the process exits still records
// its stop.
std::mutex& logMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

// Kept on the heap, like the mutex, and reached under logMutex in record, events and clear.
std::vector<AVAudioEvent>& log()
{
    static auto* events = new std::vector<AVAudioEvent>;
    return *events;
}

// Every event time and the timing in secondsLeft read this one clock, so they stay on the same
// time base.
double now() { return NSRunLoop::mainRunLoop().currentTime(); }

// Decodes every frame, so a file whose header is fine but whose data is
// not gives no sound either.
AVAudioSamplesPtr decode(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return nullptr;
    auto sound = std::make_shared<AVAudioSamples>();
    sound->channels = info.channels;
    sound->sampleRate = info.samplerate;
    // A zero or negative channel count is taken as one only to size the buffer; such a file is
    // still rejected after reading.
    const std::size_t channels = static_cast<std::size_t>(std::max(info.channels, 1));
    // Reads blocks of 4096 frames; with 2 channels the buffer holds 8192 floats.
    std::vector<float> buffer(4096 * channels);
    for (;;) {
        // sf_readf_float counts frames, not samples, so only n times channels floats are appended:
        // a last stereo block of 100 frames adds 200 values.
        const sf_count_t n = sf_readf_float(file, buffer.data(), 4096);
        if (n <= 0)
            break;
        sound->samples.insert(sound->samples.end(), buffer.begin(),
                              buffer.begin()
                                  + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * channels));
    }
    // The error state is checked after reading, so a failure partway through rejects the whole
    // file instead of keeping part of it.
    const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    // A zero sample rate is rejected here as well as an empty sound, because the constructor
    // divides by the sample rate.
    if (failed || info.channels <= 0 || info.samplerate <= 0 || sound->frameCount() == 0)
        return nullptr;
    return sound;
}

std::mutex& outputMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<AVAudioOutput>& output()
{
    static auto* current = new std::shared_ptr<AVAudioOutput>;
    return *current;
}
} // namespace

void AVAudioSetOutput(std::shared_ptr<AVAudioOutput> newOutput)
{
    // The lock lets players on any thread read the output while it is replaced; a player that is
    // already playing keeps the pointer it took at play.
    std::lock_guard<std::mutex> lock(outputMutex());
    output() = std::move(newOutput);
}

std::shared_ptr<AVAudioOutput> AVAudioCurrentOutput()
{
    std::lock_guard<std::mutex> lock(outputMutex());
    // Gives the caller its own shared pointer, so that output stays alive even if another is
    // installed.
    return output();
}

void AVAudioPlayerLog::record(AVAudioEvent event)
{
    std::lock_guard<std::mutex> lock(logMutex());
    log().push_back(std::move(event));
}

std::vector<AVAudioEvent> AVAudioPlayerLog::events()
{
    std::lock_guard<std::mutex> lock(logMutex());
    // Copies the log under the lock, so callers scan the copy while players keep recording.
    return log();
}

std::vector<AVAudioEvent> AVAudioPlayerLog::plays()
{
    std::vector<AVAudioEvent> result;
    // Filters the copy from events(), so the lock is held only while that copy is made.
    for (auto& e : events())
        if (e.what == "play")
            result.push_back(e);
    return result;
}

void AVAudioPlayerLog::clear()
{
    std::lock_guard<std::mutex> lock(logMutex());
    log().clear();
}

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURL(const NSURLPtr& url)
{
    if (!url || !url->isFileURL())
        return nullptr;
    auto sound = decode(url->path());
    if (!sound)
        return nullptr;
    // The player and its events are named by file name only: a path ending in title.wav gives
    // "title.wav".
    auto player = std::make_shared<AVAudioPlayer>(std::filesystem::path(url->path()).filename().string(),
                                                  std::move(sound));
    AVAudioPlayerLog::record({now(), player->name_, "load", player->duration_});
    return player;
}

// Duration in seconds at rate 1: 88200 frames at 44100 Hz give 2.0.
AVAudioPlayer::AVAudioPlayer(std::string name, AVAudioSamplesPtr sound)
    : name_(std::move(name)), sound_(std::move(sound)),
      duration_(static_cast<double>(sound_->frameCount()) / sound_->sampleRate)
{
}

// Stopping here silences the output's voice and logs a stop if the clock says the sound is still
// running.
AVAudioPlayer::~AVAudioPlayer() { stop(); }

void AVAudioPlayer::setVolume(float volume)
{
    volume_ = volume;
    AVAudioPlayerLog::record({now(), name_, "volume", volume});
    // Forwarded only while the voice still runs by the clock; otherwise the stored volume is used
    // at the next play.
    if (output_ && isPlaying())
        output_->setVolume(voice_, volume);
}

void AVAudioPlayer::setRate(float rate)
{
    // Stored only; the output gets the speed when play starts.
    rate_ = rate;
    AVAudioPlayerLog::record({now(), name_, "rate", rate});
}

void AVAudioPlayer::setEnableRate(bool enable)
{
    enableRate_ = enable;
    AVAudioPlayerLog::record({now(), name_, "enableRate", enable ? 1.0 : 0.0});
}

void AVAudioPlayer::setNumberOfLoops(int loops)
{
    loops_ = loops;
    AVAudioPlayerLog::record({now(), name_, "loops", static_cast<double>(loops)});
}

bool AVAudioPlayer::play()
{
    // A second play restarts the sound: the earlier voice is silenced first, so the sound does not
    // play twice over.
    if (output_)
        output_->stop(voice_);
    started_ = true;
    startedAt_ = now();
    // The play event carries the volume as its value.
    AVAudioPlayerLog::record({startedAt_, name_, "play", static_cast<double>(volume_)});
    // The output is read again on each play, so one installed after the player was made is used
    // from its next play; with none, the player only records.
    output_ = AVAudioCurrentOutput();
    if (output_)
        voice_ = output_->start(sound_, volume_, speed(), loops_);
    return true;
}

// A rate of 0 or less, or any rate while enableRate is off, plays at 1.
float AVAudioPlayer::speed() const { return enableRate_ && rate_ > 0 ? rate_ : 1.0f; }

bool AVAudioPlayer::isPlaying() const { return secondsLeft() > 0; }

double AVAudioPlayer::secondsLeft() const
{
    if (!started_)
        return 0;
    if (loops_ < 0)
        return std::numeric_limits<double>::infinity();
    // The end is the start plus every pass at the chosen speed. A 2 s sound with loops 1 at speed
    // 2 ends 2 s after play, so 0.5 s after play this gives 1.5.
    return std::max(0.0, startedAt_ + duration_ * (loops_ + 1) / speed() - now());
}

void AVAudioPlayer::stop()
{
    // Only a sound still running by the clock logs a stop, so stopping a finished or never-played
    // player adds no event.
    if (isPlaying())
        AVAudioPlayerLog::record({now(), name_, "stop", 0});
    if (output_)
        output_->stop(voice_);
    output_.reset();
    started_ = false;
}
