#include "ImgWarp_MLS.h"
#include "displacement_cache.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

cv::Mat randomImage(int rows, int cols, int type, int seed)
{
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// A warper with hand-set displacements, so rendering can be checked on its
// own: every node of the output grid gets (dx, dy) unless overridden.
ImgWarp_MLS_Similarity renderOnly(const cv::Mat& source, int outW, int outH, int g, double dx = 0,
                                  double dy = 0)
{
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = g;
    w.sourceWidth = source.cols;
    w.sourceHeight = source.rows;
    w.outputWidth = outW;
    w.outputHeight = outH;
    w.deltaX = cv::Mat_<double>(outH, outW, dx);
    w.deltaY = cv::Mat_<double>(outH, outW, dy);
    return w;
}

using NodeSet = std::set<std::pair<int, int>>; // (row, column)

// The entries computeDeltas writes: the rest keep the NaN they start with.
NodeSet computedNodes(int width, int height, int g)
{
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = g;
    w.outputWidth = width;
    w.outputHeight = height;
    w.setSourcePoints({{1, 1}, {5, 3}});
    w.setTargetPoints({{2, 1}, {4, 4}});
    w.deltaX = cv::Mat_<double>(height, width, std::numeric_limits<double>::quiet_NaN());
    w.deltaY = w.deltaX.clone();
    w.computeDeltas();
    NodeSet nodes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!std::isnan(w.deltaX(y, x)) || !std::isnan(w.deltaY(y, x)))
                nodes.insert({y, x});
    return nodes;
}

NodeSet grid(const std::vector<int>& rows, const std::vector<int>& cols)
{
    NodeSet nodes;
    for (int y : rows)
        for (int x : cols)
            nodes.insert({y, x});
    return nodes;
}

} // namespace

TEST(WarperGrid, NodesAreMultiplesOfTheSpacingPlusTheLastLine)
{
    EXPECT_EQ(computedNodes(7, 25, 10), grid({0, 10, 20, 24}, {0, 6}));
    EXPECT_EQ(computedNodes(21, 21, 10), grid({0, 10, 20}, {0, 10, 20}));
    EXPECT_EQ(computedNodes(20, 1, 10), grid({0}, {0, 10, 19}));
    EXPECT_EQ(computedNodes(4, 3, 1), grid({0, 1, 2}, {0, 1, 2, 3}));
}

TEST(WarperGrid, SpacingBeyondTheOutputActsAsOneCell)
{
    const cv::Mat src = randomImage(20, 30, CV_8UC3, 2);
    const std::vector<cv::Point> from{{3, 4}, {25, 15}, {10, 18}}, to{{5, 4}, {22, 16}, {12, 15}};
    ImgWarp_MLS_Similarity wide, huge;
    wide.gridSpacing = 30;
    huge.gridSpacing = std::numeric_limits<int>::max();
    const cv::Mat a = wide.warpImage(src, from, to, 30, 20);
    EXPECT_EQ(cv::norm(a, huge.warpImage(src, from, to, 30, 20), cv::NORM_INF), 0);

    ImgWarp_MLS_Similarity none;
    none.gridSpacing = 0;
    EXPECT_THROW(none.warpImage(src, from, to, 30, 20), std::invalid_argument);
}

TEST(WarperDeltas, FewerThanTwoPairsGiveAnIdentityCopy)
{
    for (int type : {CV_8UC1, CV_8UC3})
        for (int pairs : {0, 1}) {
            const cv::Mat src = randomImage(25, 37, type, 7);
            const std::vector<cv::Point> pts(pairs, cv::Point(3, 4));
            const std::vector<cv::Point> moved(pairs, cv::Point(9, 9));
            ImgWarp_MLS_Similarity w;
            w.gridSpacing = 10;
            const cv::Mat out = w.warpImage(src, pts, moved, src.cols, src.rows);
            ASSERT_EQ(out.type(), type);
            EXPECT_EQ(cv::norm(out, src, cv::NORM_INF), 0) << "type " << type << " pairs " << pairs;
            EXPECT_EQ(cv::countNonZero(w.deltaX), 0);
            EXPECT_EQ(cv::countNonZero(w.deltaY), 0);
            EXPECT_EQ(w.pointCount, pairs);
        }
}

TEST(WarperDeltas, NodeOnATargetTakesTheFirstPairThere)
{
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    w.outputWidth = 31;
    w.outputHeight = 21;
    w.setSourcePoints({{3, 4}, {17, 25}, {11, 29}, {0, 0}});
    w.setTargetPoints({{5, 5}, {10, 20}, {10, 20}, {30, 0}});
    w.computeDeltas();
    EXPECT_EQ(w.deltaX(20, 10), 17 - 10);
    EXPECT_EQ(w.deltaY(20, 10), 25 - 20);
    EXPECT_EQ(w.deltaX(0, 30), 0 - 30);
    EXPECT_EQ(w.deltaY(0, 30), 0);
}

// The similarity fit solved independently, as the weighted least-squares
// problem over (a, b, tx, ty) of the map (x, y) -> (a x - b y + tx, b x + a y + ty).
TEST(WarperDeltas, MatchesAWeightedLeastSquaresSimilarityFit)
{
    cv::RNG rng(11);
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 7;
    w.outputWidth = 40;
    w.outputHeight = 30;
    for (int k = 0; k < 9; ++k) {
        // Fractional targets never coincide with an integer node.
        const cv::Point2d t(rng.uniform(0.0, 40.0) + 0.25, rng.uniform(0.0, 30.0) + 0.5);
        w.targetPoints.push_back(t);
        w.sourcePoints.push_back(t + cv::Point2d(rng.uniform(-5.0, 5.0), rng.uniform(-5.0, 5.0)));
    }
    w.pointCount = 9;
    w.computeDeltas();

    for (int y : {0, 7, 14, 21, 28, 29})
        for (int x : {0, 7, 14, 21, 28, 35, 39}) {
            cv::Mat_<double> A(18, 4), b(18, 1);
            for (int k = 0; k < 9; ++k) {
                const cv::Point2d t = w.targetPoints[k], s = w.sourcePoints[k];
                const double sw = 1 / std::hypot(x - t.x, y - t.y);
                A.row(2 * k) << sw * t.x, -sw * t.y, sw, 0;
                A.row(2 * k + 1) << sw * t.y, sw * t.x, 0, sw;
                b(2 * k) = sw * s.x;
                b(2 * k + 1) = sw * s.y;
            }
            cv::Mat_<double> p;
            ASSERT_TRUE(cv::solve(A, b, p, cv::DECOMP_SVD));
            const double mx = p(0) * x - p(1) * y + p(2);
            const double my = p(1) * x + p(0) * y + p(3);
            EXPECT_NEAR(w.deltaX(y, x), mx - x, 1e-9) << x << "," << y;
            EXPECT_NEAR(w.deltaY(y, x), my - y, 1e-9) << x << "," << y;
        }
}

namespace {

// Renders a ramp (10 per line along one axis, 3 lines across) whose
// displacement along that axis is set on the given node lines, and returns
// the value at each position along the axis on the first line across: each
// value shows which source line that output line sampled.
std::vector<int> rampAlong(bool columns, int length, const std::vector<std::pair<int, double>>& shifts)
{
    cv::Mat src(3, length, CV_8UC1);
    for (int x = 0; x < length; ++x)
        src.col(x).setTo(10 * x);
    if (!columns)
        src = src.t();
    ImgWarp_MLS_Similarity w = renderOnly(src, src.cols, src.rows, 10);
    for (const auto& [line, shift] : shifts)
        (columns ? w.deltaX.col(line) : w.deltaY.row(line)).setTo(shift);
    cv::Mat out = w.renderWarped(src, 1.0);
    if (!columns)
        out = out.t();
    std::vector<int> values;
    for (int x = 0; x < length; ++x)
        values.push_back(out.at<uchar>(0, x));
    return values;
}

} // namespace

TEST(WarperRender, LastCellInterpolatesTowardsTheBorderNode)
{
    for (bool columns : {false, true}) {
        // Length 25: nodes 20 and 24, fractions 0, 0.2, ..., 0.8 over the
        // last five lines.
        std::vector<int> v = rampAlong(columns, 25, {{24, -20}});
        EXPECT_EQ(std::vector<int>(v.begin() + 20, v.end()), (std::vector<int>{200, 170, 140, 110, 80}))
            << (columns ? "columns" : "rows");
        // Length 21: the last cell is line 20 alone, sampled at its own
        // node; the cell before interpolates between nodes 10 and 20.
        v = rampAlong(columns, 21, {{10, 5}, {20, -3}});
        EXPECT_EQ(v[20], 170) << (columns ? "columns" : "rows");
        EXPECT_EQ(v[15], 160) << (columns ? "columns" : "rows");
    }
}

TEST(WarperRender, TransformationRatioScalesTheDisplacement)
{
    cv::Mat src(1, 20, CV_8UC1);
    for (int x = 0; x < src.cols; ++x)
        src.at<uchar>(0, x) = static_cast<uchar>(10 * x);
    // Spacing 1 puts a node on every pixel, so no interpolation blurs the
    // displacement.
    ImgWarp_MLS_Similarity w = renderOnly(src, 5, 1, 1, 4.0);
    const cv::Mat out = w.renderWarped(src, 0.5);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(out.at<uchar>(0, x), 10 * (x + 2));
}

TEST(WarperRender, SamplesOutsideTheSourceTakeTheBorder)
{
    const cv::Mat src = randomImage(6, 8, CV_8UC3, 3);
    struct Case {
        double dx, dy;
        int row, col; // source pixel every output pixel must show
    } cases[] = {{-100, -100, 0, 0}, {100, -100, 0, 7}, {-100, 100, 5, 0}, {1e9, 1e9, 5, 7}};
    for (const Case& c : cases) {
        const cv::Mat out = renderOnly(src, 12, 9, 5, c.dx, c.dy).renderWarped(src, 1.0);
        cv::Mat expected(9, 12, CV_8UC3, src.at<cv::Vec3b>(c.row, c.col));
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0) << c.dx << "," << c.dy;
    }
}

TEST(WarperRender, LargerOutputRepeatsTheBorderSamples)
{
    const cv::Mat src = randomImage(7, 9, CV_8UC3, 5);
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 4;
    const cv::Mat out = w.warpImage(src, {}, {}, 15, 11);
    ASSERT_EQ(out.size(), cv::Size(15, 11));
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            ASSERT_EQ(out.at<cv::Vec3b>(y, x), src.at<cv::Vec3b>(std::min(y, 6), std::min(x, 8)))
                << x << "," << y;
}

TEST(WarperRender, InterpolatedSamplesAreTruncated)
{
    // 0.1 * 200 + 0.9 * 201 = 200.9, stored as 200.
    cv::Mat gray = (cv::Mat_<uchar>(1, 2) << 200, 201);
    EXPECT_EQ(renderOnly(gray, 1, 1, 10, 0.9).renderWarped(gray, 1.0).at<uchar>(0, 0), 200);

    cv::Mat color(2, 1, CV_8UC3);
    color.at<cv::Vec3b>(0, 0) = {200, 10, 0};
    color.at<cv::Vec3b>(1, 0) = {201, 15, 255};
    const cv::Vec3b v = renderOnly(color, 1, 1, 10, 0, 0.9).renderWarped(color, 1.0).at<cv::Vec3b>(0, 0);
    EXPECT_EQ(v, cv::Vec3b(200, 14, 229));
}

TEST(WarperRender, UnsupportedInputsAreRejected)
{
    ImgWarp_MLS_Similarity w;
    const cv::Mat rgba(4, 4, CV_8UC4, cv::Scalar::all(1));
    EXPECT_THROW(w.warpImage(rgba, {}, {}, 4, 4), std::invalid_argument);
    const cv::Mat gray(4, 4, CV_8UC1, cv::Scalar::all(1));
    EXPECT_THROW(w.warpImage(gray, {{1, 1}}, {}, 4, 4), std::invalid_argument);
    EXPECT_THROW(w.warpImage(cv::Mat(0, 0, CV_8UC1), {}, {}, 4, 4), std::invalid_argument);
}

TEST(WarperWarp, MovesContentFromSourceToTargetPoints)
{
    // A pure translation of every control point moves the whole picture.
    const cv::Mat src = randomImage(30, 40, CV_8UC3, 9);
    const std::vector<cv::Point> from{{10, 10}, {30, 10}, {20, 25}};
    const std::vector<cv::Point> to{{13, 8}, {33, 8}, {23, 23}};
    ImgWarp_MLS_Similarity w;
    w.gridSpacing = 10;
    const cv::Mat out = w.warpImage(src, from, to, 40, 30);
    const cv::Rect inner(3, 0, 37, 28);
    // The fit is exact only up to rounding, which truncation can turn into
    // one grey level.
    EXPECT_LE(cv::norm(out(inner), src(inner - cv::Point(3, -2)), cv::NORM_INF), 1);
    EXPECT_EQ(w.pointCount, 3);
}

// A warper takes over the displacement matrices the last one of the same
// output size left behind; what that warp wrote there must not show.
TEST(WarperReuse, LeftoverDisplacementsChangeNoResult)
{
    const cv::Mat src = randomImage(47, 61, CV_8UC3, 4);
    const std::vector<cv::Point> from{{10, 10}, {50, 12}, {30, 40}, {20, 30}};
    const std::vector<cv::Point> to{{12, 9}, {47, 15}, {31, 36}, {22, 30}};
    const auto warp = [&](int g, const std::vector<cv::Point>& a, const std::vector<cv::Point>& b) {
        ImgWarp_MLS_Similarity w;
        w.gridSpacing = g;
        return w.warpImage(src, a, b, 61, 47);
    };
    mls::displacement_cache::shared().clear();
    const cv::Mat fresh = warp(10, from, to);
    for (int g : {3, 7, 10}) {
        warp(g, to, from); // other nodes, other values, left behind
        EXPECT_EQ(cv::norm(warp(10, from, to), fresh, cv::NORM_INF), 0) << "after grid " << g;
    }
}

TEST(WarperReuse, MatricesSomeoneStillHoldsAreNotWrittenAgain)
{
    const cv::Mat src = randomImage(20, 30, CV_8UC1, 5);
    cv::Mat_<double> heldX, keptX;
    {
        ImgWarp_MLS_Similarity w;
        w.warpImage(src, {{5, 5}, {20, 10}}, {{6, 5}, {18, 12}}, 30, 20);
        heldX = w.deltaX;
        keptX = w.deltaX.clone();
    }
    ImgWarp_MLS_Similarity next;
    next.warpImage(src, {{3, 3}, {25, 15}}, {{9, 1}, {20, 18}}, 30, 20);
    EXPECT_NE(next.deltaX.data, heldX.data);
    EXPECT_EQ(cv::norm(heldX, keptX, cv::NORM_INF), 0);
}
