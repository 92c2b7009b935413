#include "ImgWarp_MLS.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// Every floating-point expression below keeps the operand order of the
// deformation's definition: the displacements and the samples must come out
// identical to the bit on every build, so no expression is regrouped and no
// sum is reordered, even where that would be faster.

namespace {

void requireGrid(int gridSpacing)
{
    if (gridSpacing < 1)
        throw std::invalid_argument("ImgWarp_MLS: gridSpacing must be at least 1");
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

struct PointSums {
    double w = 0, x = 0, y = 0;
};

// The source position that the similarity fit sends node v to. `weights`
// is scratch space of n entries.
cv::Point2d solveNode(const cv::Point2d& v, const cv::Point2d* t, const cv::Point2d* s, int n,
                      double* weights)
{
    // A node on a control point maps exactly onto its pair (the weight there
    // would be infinite); the earliest pair at that position decides.
    for (int k = 0; k < n; ++k)
        if (v.x == t[k].x && v.y == t[k].y)
            return s[k];

    PointSums tw, sw;
    for (int k = 0; k < n; ++k) {
        const double dx = v.x - t[k].x;
        const double dy = v.y - t[k].y;
        const double w = 1 / (dx * dx + dy * dy);
        weights[k] = w;
        tw.w += w;
        tw.x += w * t[k].x;
        tw.y += w * t[k].y;
        sw.x += w * s[k].x;
        sw.y += w * s[k].y;
    }
    const cv::Point2d tStar(tw.x / tw.w, tw.y / tw.w);
    const cv::Point2d sStar(sw.x / tw.w, sw.y / tw.w);

    double mu = 0;
    for (int k = 0; k < n; ++k) {
        const double px = t[k].x - tStar.x;
        const double py = t[k].y - tStar.y;
        mu += weights[k] * (px * px + py * py);
    }

    const double vx = v.x - tStar.x;
    const double vy = v.y - tStar.y;
    double sumX = 0, sumY = 0;
    for (int k = 0; k < n; ++k) {
        const double px = t[k].x - tStar.x;
        const double py = t[k].y - tStar.y;
        const double c = px * vx + py * vy;
        const double d = px * vy - py * vx;
        const double f = weights[k] / mu;
        sumX += f * (c * s[k].x - d * s[k].y);
        sumY += f * (c * s[k].y + d * s[k].x);
    }
    return {sStar.x + sumX, sStar.y + sumY};
}

void ensureShape(cv::Mat_<double>& m, int rows, int cols)
{
    if (m.rows != rows || m.cols != cols)
        m.create(rows, cols);
}

// One output cell: its top-left corner, its size and its far node.
struct Cell {
    int i, j, h, w, ni, nj;
};

Cell cellAt(int i, int j, int g, int outW, int outH)
{
    Cell c{i, j, g, g, i + g, j + g};
    if (i + g >= outH) {
        c.h = outH - i;
        c.ni = outH - 1;
    }
    if (j + g >= outW) {
        c.w = outW - j;
        c.nj = outW - 1;
    }
    return c;
}

struct SourceView {
    const cv::Mat& image;
    int width, height;
};

template <int Channels>
void renderCell(const SourceView& src, const cv::Mat_<double>& dX, const cv::Mat_<double>& dY,
                const Cell& c, double r, cv::Mat& out)
{
    const double x00 = dX(c.i, c.j), x01 = dX(c.i, c.nj), x10 = dX(c.ni, c.j), x11 = dX(c.ni, c.nj);
    const double y00 = dY(c.i, c.j), y01 = dY(c.i, c.nj), y10 = dY(c.ni, c.j), y11 = dY(c.ni, c.nj);
    for (int di = 0; di < c.h; ++di) {
        const double fr = double(di) / c.h;
        uchar* dst = out.ptr<uchar>(c.i + di) + c.j * Channels;
        for (int dj = 0; dj < c.w; ++dj) {
            const double fc = double(dj) / c.w;
            const double DX = (1 - fr) * ((1 - fc) * x00 + fc * x01) + fr * ((1 - fc) * x10 + fc * x11);
            const double DY = (1 - fr) * ((1 - fc) * y00 + fc * y01) + fr * ((1 - fc) * y10 + fc * y11);
            double px = (c.j + dj) + DX * r;
            double py = (c.i + di) + DY * r;
            // Clamp high first, then low; the negated test also sends a NaN
            // (from a degenerate fit) to the border instead of out of bounds.
            if (px > src.width - 1)
                px = src.width - 1;
            if (!(px >= 0))
                px = 0;
            if (py > src.height - 1)
                py = src.height - 1;
            if (!(py >= 0))
                py = 0;
            const int x0 = int(px), x1 = int(std::ceil(px));
            const int y0 = int(py), y1 = int(std::ceil(py));
            const double fx = px - x0, fy = py - y0;
            const uchar* r0 = src.image.ptr<uchar>(y0);
            const uchar* r1 = src.image.ptr<uchar>(y1);
            for (int ch = 0; ch < Channels; ++ch) {
                const double value = (1 - fy) * ((1 - fx) * r0[x0 * Channels + ch] + fx * r0[x1 * Channels + ch])
                                     + fy * ((1 - fx) * r1[x0 * Channels + ch] + fx * r1[x1 * Channels + ch]);
                dst[dj * Channels + ch] = static_cast<uchar>(value);
            }
        }
    }
}

}  // namespace

cv::Mat ImgWarp_MLS::warpImage(const cv::Mat& source, const std::vector<cv::Point>& sourcePositions,
                               const std::vector<cv::Point>& targetPositions, int outWidth,
                               int outHeight, double transRatio)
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
    requireGrid(gridSpacing);
    if (source.depth() != CV_8U || (source.channels() != 1 && source.channels() != 3))
        throw std::invalid_argument("ImgWarp_MLS: the source must be 8-bit with one or three channels");
    cv::Mat out(outputHeight, outputWidth, source.type());
    if (out.empty())
        return out;
    if (source.empty())
        throw std::invalid_argument("ImgWarp_MLS: cannot sample an empty source");
    if (deltaX.rows != outputHeight || deltaX.cols != outputWidth || deltaY.size() != deltaX.size())
        throw std::logic_error("ImgWarp_MLS: displacements do not match the output size");

    const int g = gridSpacing;
    const SourceView src{source, sourceWidth, sourceHeight};
    if (sourceWidth != source.cols || sourceHeight != source.rows)
        throw std::invalid_argument("ImgWarp_MLS: the source size differs from sourceWidth/sourceHeight");
    for (int i = 0; i < outputHeight; i += g)
        for (int j = 0; j < outputWidth; j += g) {
            const Cell c = cellAt(i, j, g, outputWidth, outputHeight);
            if (source.channels() == 1)
                renderCell<1>(src, deltaX, deltaY, c, transRatio, out);
            else
                renderCell<3>(src, deltaX, deltaY, c, transRatio, out);
        }
    return out;
}

void ImgWarp_MLS_Similarity::computeDeltas()
{
    requireGrid(gridSpacing);
    ensureShape(deltaX, outputHeight, outputWidth);
    ensureShape(deltaY, outputHeight, outputWidth);
    const int n = std::min({pointCount, static_cast<int>(targetPoints.size()),
                            static_cast<int>(sourcePoints.size())});
    if (n < 2) {
        deltaX.setTo(0);
        deltaY.setTo(0);
        return;
    }
    const std::vector<int> xs = gridPositions(outputWidth, gridSpacing);
    const std::vector<int> ys = gridPositions(outputHeight, gridSpacing);
    std::vector<double> weights(n);
    for (int y : ys)
        for (int x : xs) {
            const cv::Point2d m = solveNode(cv::Point2d(x, y), targetPoints.data(),
                                            sourcePoints.data(), n, weights.data());
            deltaX(y, x) = m.x - x;
            deltaY(y, x) = m.y - y;
        }
}
