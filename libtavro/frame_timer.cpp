/*
 * Measures frames per second over windows of 30 calls: reset starts the clock, and every thirtieth
 * increment sets the rate from the elapsed ticks and starts a new window.
 */
#include "face_tracker.h"

namespace tavro {

void frame_timer::reset()
{
    start_ticks = cv::getTickCount();
    frames_per_second = 0.f;
    frame_count = 0;
}

void frame_timer::increment()
{
    constexpr int window = 30;
    if (++frame_count < window)
        return;
    end_ticks = cv::getTickCount();
    const double seconds = static_cast<double>(end_ticks - start_ticks) / cv::getTickFrequency();
    frames_per_second = static_cast<float>(window / seconds);
    start_ticks = end_ticks;
    frame_count = 0;
}

} // namespace tavro
