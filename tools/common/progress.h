#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace tavro_training {

// Progress of one stage of a long run, on standard error: on a terminal a
// single line rewritten in place ("detecting faces 120/821, 1:05 left"),
// otherwise a plain line at every tenth of the work, so that a log stays
// short. Each stage ends with a line that gives its count and duration.
// Safe to advance from several threads at once.
class progress {
public:
    // Starts a stage of `total` steps named `stage`. `out` is where the
    // lines go (standard error by default); lines are rewritten in place
    // only when it is a terminal.
    progress(std::string stage, long total, std::FILE* out = stderr);
    ~progress();

    progress(const progress&) = delete;
    progress& operator=(const progress&) = delete;

    // Counts `steps` more steps done and shows the state when due.
    void advance(long steps = 1);

    // Ends the stage (the destructor does it too): the closing line.
    void finish();

    // "1:05" for 65 seconds, "1:02:03" past an hour; "?" below zero.
    static std::string clock_text(double seconds);

private:
    double elapsed() const;
    void show(long done, bool final);

    const std::string stage_;
    const long total_;
    std::FILE* const out_;
    const bool terminal_;
    const std::chrono::steady_clock::time_point start_;
    std::atomic<long> done_{0};
    std::mutex mutex_;         // guards the fields below and the writing
    long tenths_shown_ = 0;    // tenths of the work the plain lines have shown
    double last_shown_ = -1.0; // when the terminal line was last rewritten
    bool finished_ = false;
};

} // namespace tavro_training
