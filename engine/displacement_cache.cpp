#include "displacement_cache.h"

#include <utility>

namespace mls {

namespace {

// True when m is the only header of its memory. Read atomically: other
// threads may be dropping headers they hold at the same moment, in which case
// the answer is "shared" and the pair is simply not kept.
bool sole_owner(const cv::Mat& m)
{
    return m.u != nullptr && m.isContinuous() && m.data == m.datastart
        && __atomic_load_n(&m.u->refcount, __ATOMIC_ACQUIRE) == 1;
}

} // namespace

displacement_cache& displacement_cache::shared()
{
    static displacement_cache cache;
    return cache;
}

bool displacement_cache::take(int rows, int cols, cv::Mat_<double>& x, cv::Mat_<double>& y)
{
    cv::Mat_<double> kept_x, kept_y;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        kept_x = std::move(x_);
        kept_y = std::move(y_);
        x_.release();
        y_.release();
    }
    if (kept_x.rows != rows || kept_x.cols != cols || kept_y.rows != rows || kept_y.cols != cols)
        return false;
    x = std::move(kept_x);
    y = std::move(kept_y);
    return true;
}

void displacement_cache::give_back(cv::Mat_<double>& x, cv::Mat_<double>& y)
{
    if (x.empty() || x.size() != y.size() || !sole_owner(x) || !sole_owner(y) || x.u == y.u)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    x_ = std::move(x);
    y_ = std::move(y);
}

void displacement_cache::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    x_.release();
    y_.release();
}

} // namespace mls
