#include "AVFoundation/AVAudioPlayer.h"

#include "Foundation/NSRunLoop.h"

#include <filesystem>
#include <sndfile.h>

namespace {
// Never destroyed: a player released while the process exits still records
// its stop.
std::mutex& logMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<AVAudioEvent>& log()
{
    static auto* events = new std::vector<AVAudioEvent>;
    return *events;
}

double now() { return NSRunLoop::mainRunLoop().currentTime(); }

// Decodes every frame, so a file whose header is fine but whose data is
// not gives no player either. Returns the duration, or a negative value.
double decodedDuration(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    std::vector<float> buffer(4096 * static_cast<std::size_t>(std::max(info.channels, 1)));
    sf_count_t frames = 0;
    for (;;) {
        const sf_count_t n = sf_readf_float(file, buffer.data(), 4096);
        if (n <= 0)
            break;
        frames += n;
    }
    const bool failed = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    if (failed || frames == 0 || info.samplerate <= 0)
        return -1;
    return static_cast<double>(frames) / info.samplerate;
}
} // namespace

void AVAudioPlayerLog::record(AVAudioEvent event)
{
    std::lock_guard<std::mutex> lock(logMutex());
    log().push_back(std::move(event));
}

std::vector<AVAudioEvent> AVAudioPlayerLog::events()
{
    std::lock_guard<std::mutex> lock(logMutex());
    return log();
}

std::vector<AVAudioEvent> AVAudioPlayerLog::plays()
{
    std::vector<AVAudioEvent> result;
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
    const double duration = decodedDuration(url->path());
    if (duration < 0)
        return nullptr;
    auto player = std::make_shared<AVAudioPlayer>(
        std::filesystem::path(url->path()).filename().string(), duration);
    AVAudioPlayerLog::record({now(), player->name_, "load", duration});
    return player;
}

AVAudioPlayer::AVAudioPlayer(std::string name, double duration) : name_(std::move(name)), duration_(duration) {}

AVAudioPlayer::~AVAudioPlayer() { stop(); }

void AVAudioPlayer::setVolume(float volume)
{
    volume_ = volume;
    AVAudioPlayerLog::record({now(), name_, "volume", volume});
}

void AVAudioPlayer::setRate(float rate)
{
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
    started_ = true;
    startedAt_ = now();
    AVAudioPlayerLog::record({startedAt_, name_, "play", static_cast<double>(volume_)});
    return true;
}

bool AVAudioPlayer::isPlaying() const
{
    if (!started_)
        return false;
    const double speed = enableRate_ && rate_ > 0 ? rate_ : 1.0;
    const double length = loops_ < 0 ? 1e300 : duration_ * (loops_ + 1) / speed;
    return now() < startedAt_ + length;
}

void AVAudioPlayer::stop()
{
    if (isPlaying())
        AVAudioPlayerLog::record({now(), name_, "stop", 0});
    started_ = false;
}
