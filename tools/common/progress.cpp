/*
 * Reports one stage's progress. The constructor shows a starting line, advance adds to an atomic
 * count and redraws under the mutex when a line is due, and finish (also run by the destructor)
 * writes the closing line once. show builds "stage done/total" followed by either the duration or
 * an estimate of the time left. On a terminal it rewrites that line in place; otherwise it writes
 * it as a line of its own. Every write, and every field but the count, is guarded by mutex_.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>

namespace tavro_training {

progress::progress(std::string stage, long total, std::FILE* out)
    : stage_(std::move(stage)), total_(total > 0 ? total : 0), out_(out),
      terminal_(::isatty(::fileno(out)) != 0), start_(std::chrono::steady_clock::now())
{
    std::lock_guard<std::mutex> lock(mutex_);
    show(0, false);
}

progress::~progress() { finish(); }

void progress::advance(long steps)
{
    // fetch_add returns the count before this call, so adding `steps` gives this call's own total,
    // whatever other threads add afterwards.
    const long done = done_.fetch_add(steps) + steps;
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
        return;
    if (terminal_) {
        // A few updates a second are enough for the eye and cost nothing.
        if (elapsed() - last_shown_ >= 0.2)
            show(done, false);
    } else if (done < total_ && done * 10 / total_ > tenths_shown_) {
        show(done, false);
        tenths_shown_ = done * 10 / total_;
    }
}

void progress::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_)
        return;
    // Set before the closing line so that a later advance, or the destructor's finish, writes
    // nothing more.
    finished_ = true;
    show(done_.load(), true);
}

std::string progress::clock_text(double seconds)
{
    // The negated test also sends NaN to "?".
    if (!(seconds >= 0))
        return "?";
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

double progress::elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void progress::show(long done, bool final)
{
    const double seconds = elapsed();
    std::string line = stage_ + " " + std::to_string(done) + "/" + std::to_string(total_);
    if (final) {
        line += ", done in " + clock_text(seconds);
    } else if (done > 0 && total_ > 0) {
        // Assumes the rest goes at the average pace so far: 65 s for 120 of 821 steps gives 65 /
        // 120 * 701, about 380 s, shown as "6:20".
        const double left = seconds / double(done) * double(total_ - done);
        line += ", " + clock_text(left) + " left";
    }
    if (terminal_)
        // Back to the line's start and clear it, so a shorter line leaves
        // nothing of the last one behind.
        std::fprintf(out_, "\r\033[K%s%s", line.c_str(), final ? "\n" : "");
    else
        std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    // advance compares against this to wait 0.2 s between terminal rewrites.
    last_shown_ = seconds;
}

} // namespace tavro_training
