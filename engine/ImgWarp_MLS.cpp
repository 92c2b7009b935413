#include "ImgWarp_MLS.h"

#include "MlsKernels.h"
#include "displacement_cache.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <stdexcept>

#include <cstddef>
#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

// The arithmetic of the solve and of the rendering lives in MlsKernels.cpp;
// this file validates, lays out the grid and splits the work over threads.

namespace {

// Any spacing at least as large as the output gives the same two nodes per
// axis (the first and the last line) and a single cell, so larger spacings
// are reduced to that size: the position arithmetic then cannot overflow.
int effectiveSpacing(int gridSpacing, int width, int height)
{
    if (gridSpacing < 1)
        throw std::invalid_argument("ImgWarp_MLS: gridSpacing must be at least 1");
    return std::min(gridSpacing, std::max({width, height, 1}));
}

// Grid positions along one axis: every multiple of g below size, then
// size - 1 when that is not already one, so the far border always carries
// a node for the last cell to interpolate towards.
std::vector<int> gridPositions(int size, int g)
{
    std::vector<int> positions;
    for (int p = 0;; p += g) {
        if (p >= size) {
            if (p >= size - 1 + g)
                break;
            p = size - 1;
        }
        positions.push_back(p);
    }
    return positions;
}

// A fresh buffer is paid for page by page on first touch. The output is
// written in full, so with 4 KiB pages a warp of a working picture takes
// close to a thousand page faults for it, which cost about as much as the
// solve on machines where faults are slow. Whole 2 MiB blocks inside such a
// buffer are offered to the kernel as huge pages instead; it may decline,
// and nothing else changes.
void preferHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t block = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + block - 1) & ~(block - 1);
    const std::uintptr_t end = (start + bytes) & ~(block - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// The displacement matrices are the opposite case: only the node rows (one
// row in g) are ever written or read, so with 4 KiB pages the rows between
// them never take memory at all, while a huge page would be faulted and
// cleared whole (2 MiB) for the few node rows inside it. Measured on a
// working picture in a fresh process, the first warp took about twice as
// long with huge pages here, and its displacement matrices took 19 MB of
// memory instead of about 3.
void preferSmallPages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_NOHUGEPAGE)
    constexpr std::uintptr_t page = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void ensureShape(cv::Mat_<double>& m, int rows, int cols)
{
    if (m.rows != rows || m.cols != cols) {
        m.create(rows, cols);
        preferSmallPages(m.data, m.total() * sizeof(double));
    }
}

// Every warp writes the displacement at each of its nodes before the
// rendering reads it (and nothing else), so matrices left by an earlier warp
// of the same size give the same result as fresh ones.
void ensureDisplacements(cv::Mat_<double>& x, cv::Mat_<double>& y, int rows, int cols)
{
    if (x.rows == rows && x.cols == cols && y.rows == rows && y.cols == cols)
        return;
    mls::displacement_cache& cache = mls::displacement_cache::shared();
    cache.give_back(x, y);
    if (cache.take(rows, cols, x, y))
        return;
    ensureShape(x, rows, cols);
    ensureShape(y, rows, cols);
}

// Index of p in the ascending positions, or -1 when p is not one of them.
int positionIndex(const std::vector<int>& positions, double p)
{
    const auto it = std::lower_bound(positions.begin(), positions.end(), p);
    return it != positions.end() && *it == p ? static_cast<int>(it - positions.begin()) : -1;
}

// A node on a control point maps exactly onto its pair: the weight there
// would be infinite. When several pairs share the node the earliest one
// decides.
void pinNodesOnTargets(const std::vector<int>& xs, const std::vector<int>& ys,
                       const std::vector<cv::Point2d>& targets, const std::vector<cv::Point2d>& sources,
                       int n, cv::Mat_<double>& deltaX, cv::Mat_<double>& deltaY)
{
    std::vector<bool> pinned(xs.size() * ys.size(), false);
    for (int k = 0; k < n; ++k) {
        const int col = positionIndex(xs, targets[k].x);
        const int row = positionIndex(ys, targets[k].y);
        if (col < 0 || row < 0 || pinned[row * xs.size() + col])
            continue;
        pinned[row * xs.size() + col] = true;
        deltaX(ys[row], xs[col]) = sources[k].x - xs[col];
        deltaY(ys[row], xs[col]) = sources[k].y - ys[row];
    }
}

} // namespace

ImgWarp_MLS::~ImgWarp_MLS() { mls::displacement_cache::shared().give_back(deltaX, deltaY); }

cv::Mat ImgWarp_MLS::warpImage(const cv::Mat& source, const std::vector<cv::Point>& sourcePositions,
                               const std::vector<cv::Point>& targetPositions, int outWidth, int outHeight,
                               double transRatio)
{
    if (sourcePositions.size() != targetPositions.size())
        throw std::invalid_argument("ImgWarp_MLS: the point lists differ in length");
    sourceWidth = source.cols;
    sourceHeight = source.rows;
    outputWidth = outWidth;
    outputHeight = outHeight;
    setSourcePoints(sourcePositions);
    setTargetPoints(targetPositions);
    computeDeltas();
    return renderWarped(source, transRatio);
}

void ImgWarp_MLS::setSourcePoints(const std::vector<cv::Point>& points)
{
    sourcePoints.assign(points.begin(), points.end());
    pointCount = static_cast<int>(points.size());
}

void ImgWarp_MLS::setTargetPoints(const std::vector<cv::Point>& points)
{
    targetPoints.assign(points.begin(), points.end());
    pointCount = static_cast<int>(points.size());
}

cv::Mat ImgWarp_MLS::renderWarped(const cv::Mat& source, double transRatio) const
{
    const int g = effectiveSpacing(gridSpacing, outputWidth, outputHeight);
    if (source.depth() != CV_8U || (source.channels() != 1 && source.channels() != 3))
        throw std::invalid_argument("ImgWarp_MLS: the source must be 8-bit with one or three channels");
    if (source.cols != sourceWidth || source.rows != sourceHeight)
        throw std::invalid_argument("ImgWarp_MLS: the source size differs from sourceWidth/sourceHeight");
    cv::Mat out(outputHeight, outputWidth, source.type());
    preferHugePages(out.data, out.total() * out.elemSize());
    if (out.empty())
        return out;
    if (source.empty())
        throw std::invalid_argument("ImgWarp_MLS: cannot sample an empty source");
    if (deltaX.size() != out.size() || deltaY.size() != out.size())
        throw std::logic_error("ImgWarp_MLS: the displacements do not match the output size");

    const mls::RenderJob job{&source, &deltaX, &deltaY, g, transRatio, &out};
    // Each band of cells writes only its own output rows.
    const int bands = (outputHeight + g - 1) / g;
    cv::parallel_for_(cv::Range(0, bands),
                      [&job](const cv::Range& r) { mls::renderBands(job, r.start, r.end); });
    return out;
}

void ImgWarp_MLS_Similarity::computeDeltas()
{
    const int g = effectiveSpacing(gridSpacing, outputWidth, outputHeight);
    ensureDisplacements(deltaX, deltaY, outputHeight, outputWidth);
    const int n = std::min(
        {pointCount, static_cast<int>(targetPoints.size()), static_cast<int>(sourcePoints.size())});
    if (n < 2) {
        deltaX.setTo(0);
        deltaY.setTo(0);
        return;
    }
    const std::vector<int> xs = gridPositions(outputWidth, g);
    const std::vector<int> ys = gridPositions(outputHeight, g);
    // Nodes are independent of each other, so rows of nodes run in parallel.
    cv::parallel_for_(cv::Range(0, static_cast<int>(ys.size())), [&](const cv::Range& r) {
        for (int row = r.start; row < r.end; ++row) {
            const int y = ys[row];
            mls::solveNodeRow({targetPoints.data(), sourcePoints.data(), n, xs.data(),
                               static_cast<int>(xs.size()), y, deltaX[y], deltaY[y]});
        }
    });
    pinNodesOnTargets(xs, ys, targetPoints, sourcePoints, n, deltaX, deltaY);
}
