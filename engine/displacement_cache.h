#pragma once

#include <opencv2/core.hpp>

#include <mutex>

namespace mls {

// Keeps the displacement matrices of the last warper that finished, so that
// the next warp of the same output size writes into memory that is already
// paged in: fresh matrices of a working picture cost more in first-touch
// page faults than the solve and the rendering together. One pair is kept,
// the most recent; the process may use it from any thread.
class displacement_cache {
public:
    static displacement_cache& shared();

    // Hands out the kept pair when it has this size (the contents are
    // whatever the last warp left) and empties the cache either way, so that
    // a pair of another size is not kept alive while a new one is made.
    // False leaves both matrices as they were.
    bool take(int rows, int cols, cv::Mat_<double>& x, cv::Mat_<double>& y);

    // Keeps the pair when nothing else shares its memory: a matrix someone
    // still holds a header of must not be written by another warp.
    void give_back(cv::Mat_<double>& x, cv::Mat_<double>& y);

    // Frees the kept pair.
    void clear();

private:
    std::mutex mutex_;
    cv::Mat_<double> x_;
    cv::Mat_<double> y_;
};

} // namespace mls
