// Linked into every executable of the ThreadSanitizer build. OpenCV spreads cv::parallel_for_
// over a TBB pool, whose hand-offs ThreadSanitizer cannot see, so every
// piece of work it moves to another thread would be reported as racing.
// With one thread the loop bodies run on the calling thread; the threads the
// project starts itself are all still there and all still checked.
#include <opencv2/core/utility.hpp>

namespace {
const bool single_threaded = [] {
    cv::setNumThreads(1);
    return true;
}();
} // namespace
