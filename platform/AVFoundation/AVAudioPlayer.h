#pragma once

#include "AVFoundation/AVAudioOutput.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A one-shot sound player. Making one decodes the whole file; a file that
// is missing or cannot be decoded gives no player. It plays through the
// sound output installed with AVAudioSetOutput, when there is one, and
// always records what it was told, with the time on the main run loop's
// clock, in AVAudioPlayerLog, which tests and the headless runner read.
// The rate is honoured only when enableRate is set before play; rate and
// loops are taken when play starts, the volume also while it plays.
// Releasing a player that still plays stops it.
class AVAudioPlayer : public NSObject {
public:
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURL(const NSURLPtr& url);

    float volume() const { return volume_; }
    void setVolume(float volume);
    float rate() const { return rate_; }
    void setRate(float rate);
    bool enableRate() const { return enableRate_; }
    void setEnableRate(bool enable);
    int numberOfLoops() const { return loops_; }
    void setNumberOfLoops(int loops);

    bool play();
    void stop();
    bool isPlaying() const;
    // Seconds of the main run loop's clock until a playing sound ends: 0
    // when it does not play, infinity when it loops for ever.
    double secondsLeft() const;
    // Seconds of sound at rate 1.
    double duration() const { return duration_; }
    // The resource's file name, e.g. "title.wav".
    const std::string& name() const { return name_; }

    AVAudioPlayer(std::string name, AVAudioSamplesPtr sound);
    ~AVAudioPlayer() override;
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

private:
    // The speed the sound plays at: the rate when it is enabled.
    float speed() const;

    std::string name_;
    AVAudioSamplesPtr sound_;
    double duration_;
    std::shared_ptr<AVAudioOutput> output_;
    AVAudioOutput::Voice voice_ = 0;
    float volume_ = 1;
    float rate_ = 1;
    bool enableRate_ = false;
    int loops_ = 0;
    bool started_ = false;
    double startedAt_ = 0;
};
using AVAudioPlayerPtr = std::shared_ptr<AVAudioPlayer>;

// What the players did, in order.
struct AVAudioEvent {
    double time;
    std::string sound; // file name
    std::string what;  // "load", "volume", "rate", "enableRate", "loops", "play", "stop"
    double value;
};

class AVAudioPlayerLog {
public:
    static void record(AVAudioEvent event);
    static std::vector<AVAudioEvent> events();
    // The "play" events only.
    static std::vector<AVAudioEvent> plays();
    static void clear();
};
