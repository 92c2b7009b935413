/*
 * Checks the shape model: projecting landmark points onto the basis V to get the parameters p,
 * with optional per-point weights; rebuilding points as V times p; clamping parameters against the
 * variances e relative to the scale p[0]; aborting on misuse; and reading from YAML or XML.
 * square_model gives an orthonormal basis, so known parameters turn into points that must project
 * back exactly.
 */
#include "shape_model.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

namespace {

// Four landmarks with the orthonormal similarity basis of a square: scale,
// rotation, x and y translation.
tavro::shape_model square_model()
{
    const float corner[4][2] = {{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}};
    // The scale column's squares sum to 8k² = 1, and each translation column holds four entries of
    // 0.5, whose squares sum to 1. The corners sum to zero, which makes the columns orthogonal.
    const float k = 1.f / std::sqrt(8.f); // each column has norm 1
    tavro::shape_model m;
    m.V = cv::Mat(8, 4, CV_32F);
    for (int i = 0; i < 4; i++) {
        const float x = corner[i][0], y = corner[i][1];
        const float row_x[4] = {x * k, -y * k, 0.5f, 0.f};
        const float row_y[4] = {y * k, x * k, 0.f, 0.5f};
        for (int j = 0; j < 4; j++) {
            m.V.at<float>(2 * i, j) = row_x[j];
            m.V.at<float>(2 * i + 1, j) = row_y[j];
        }
    }
    // A negative variance marks a parameter that limiting never changes.
    m.e = (cv::Mat_<float>(4, 1) << -1, -1, -1, -1);
    m.p = cv::Mat::zeros(4, 1, CV_32F);
    return m;
}

std::vector<cv::Point2f> points_of(const cv::Mat& V, const cv::Mat& q)
{
    // s interleaves the coordinates: rows 2i and 2i + 1 are point i's x and y.
    const cv::Mat s = V * q;
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < s.rows / 2; i++)
        pts.emplace_back(s.at<float>(2 * i), s.at<float>(2 * i + 1));
    return pts;
}

void expect_params(const cv::Mat& p, const cv::Mat& q, float tol = 1e-4f)
{
    // ASSERT_EQ here returns only from this helper, not from the calling test.
    ASSERT_EQ(p.rows, q.rows);
    for (int i = 0; i < q.rows; i++)
        EXPECT_NEAR(p.at<float>(i), q.at<float>(i), tol) << "parameter " << i;
}

TEST(ShapeModelProjection, RecoversParametersOfAnOrthonormalBasis)
{
    tavro::shape_model m = square_model();
    const cv::Mat q = (cv::Mat_<float>(4, 1) << 10.f, -2.f, 30.f, 40.f);
    const std::vector<cv::Point2f> pts = points_of(m.V, q);

    // With orthonormal columns, the least-squares projection recovers q exactly.
    m.calc_params(pts);
    expect_params(m.p, q);
    const std::vector<cv::Point2f> back = m.calc_points();
    ASSERT_EQ(back.size(), pts.size());
    for (size_t i = 0; i < pts.size(); i++) {
        EXPECT_NEAR(back[i].x, pts[i].x, 1e-4);
        EXPECT_NEAR(back[i].y, pts[i].y, 1e-4);
    }
}

TEST(ShapeModelProjection, WeightWithRowsButNoColumnsIsThePlainProjection)
{
    tavro::shape_model m = square_model();
    const cv::Mat q = (cv::Mat_<float>(4, 1) << 10.f, -2.f, 30.f, 40.f);
    std::vector<cv::Point2f> pts = points_of(m.V, q);
    // The outlier makes the least-squares answer differ from q, so equal results below cannot come
    // from exact points alone.
    pts[0] += cv::Point2f(3.f, -1.f);

    m.calc_params(pts);
    const cv::Mat plain = m.p.clone();
    // A weight with 4 rows and 0 columns gives the same parameters as no weight; the tolerance of
    // 0 demands identical values.
    m.calc_params(pts, cv::Mat(4, 0, CV_32F));
    expect_params(m.p, plain, 0.f);
}

TEST(ShapeModelProjection, ZeroWeightIgnoresAnOutlier)
{
    tavro::shape_model m = square_model();
    const cv::Mat q = (cv::Mat_<float>(4, 1) << 10.f, -2.f, 30.f, 40.f);
    std::vector<cv::Point2f> pts = points_of(m.V, q);
    pts[2] += cv::Point2f(25.f, -17.f);

    // A zero weight drops point 2's two equations. The other three points still give six equations
    // for four parameters, all exact, so q comes back.
    m.calc_params(pts, (cv::Mat_<float>(4, 1) << 1.f, 1.f, 0.f, 1.f));
    expect_params(m.p, q, 1e-3f);

    // Equal weights give back the plain least-squares answer.
    m.calc_params(pts, (cv::Mat_<float>(4, 1) << 2.f, 2.f, 2.f, 2.f));
    const cv::Mat weighted = m.p.clone();
    m.calc_params(pts);
    expect_params(weighted, m.p, 1e-3f);
}

TEST(ShapeModelProjection, CalcPointsFollowsTheBasisNotTheLastInput)
{
    tavro::shape_model m = square_model();
    // p is zero after square_model, so V times p puts every point at the origin.
    EXPECT_EQ(m.calc_points().size(), 4u);
    for (const cv::Point2f& q : m.calc_points())
        EXPECT_EQ(q, cv::Point2f(0.f, 0.f));
}

struct limit_case {
    const char* name;
    float p0, pi, variance;
    float want_p0, want_pi;
};

class ShapeModelLimits : public ::testing::TestWithParam<limit_case> {};

TEST_P(ShapeModelLimits, ClampsRelativeToTheScale)
{
    const limit_case& c = GetParam();
    tavro::shape_model m;
    // Parameter 0 is never limited here, so only parameter 1 moves.
    m.e = (cv::Mat_<float>(2, 1) << -1.f, c.variance);
    m.p = (cv::Mat_<float>(2, 1) << c.p0, c.pi);
    m.limit_params(3.0f);
    EXPECT_FLOAT_EQ(m.p.at<float>(0), c.want_p0);
    EXPECT_FLOAT_EQ(m.p.at<float>(1), c.want_pi);
}

// variance 0.25 and c = 3 give the limit 1.5 times the scale.
INSTANTIATE_TEST_SUITE_P(
    Rules, ShapeModelLimits,
    ::testing::Values(limit_case{"exactly_at_limit", 2.f, 3.f, 0.25f, 2.f, 3.f},
                      limit_case{"above_limit", 2.f, 3.01f, 0.25f, 2.f, 3.f},
                      limit_case{"below_negative_limit", 2.f, -3.01f, 0.25f, 2.f, -3.f},
                      limit_case{"negative_scale_sign_rule", -2.f, 3.01f, 0.25f, -2.f, -3.f},
                      limit_case{"negative_variance_never_changes", 2.f, 1e6f, -0.5f, 2.f, 1e6f},
                      limit_case{"zero_scale_zeroes_the_rest", 0.f, 0.7f, 0.25f, 0.f, 0.f},
                      limit_case{"zero_scale_keeps_negative_variance", 0.f, 0.7f, -1.f, 0.f, 0.7f}),
    [](const ::testing::TestParamInfo<limit_case>& info) { return info.param.name; });

TEST(ShapeModelLimitsScale, FirstParameterIsLimitedButTheScaleIsReadOnce)
{
    tavro::shape_model m;
    // The bounds are 3 × √0.01 = 0.3 and 3 × √0.25 = 1.5 times the scale.
    m.e = (cv::Mat_<float>(2, 1) << 0.01f, 0.25f); // limits 0.3 and 1.5
    m.p = (cv::Mat_<float>(2, 1) << 2.f, 3.5f);
    m.limit_params(3.0f);
    EXPECT_FLOAT_EQ(m.p.at<float>(0), 0.6f);
    // The second bound uses the scale read before parameter 0 was clamped.
    EXPECT_FLOAT_EQ(m.p.at<float>(1), 3.0f); // 2 * 1.5, not 0.6 * 1.5
}

TEST(ShapeModelLimitsScale, CalcParamsClampsTheProjection)
{
    tavro::shape_model m = square_model();
    // 3 × √0.0001 × 10 gives a bound of 0.3, so the projected rotation of 5 is clamped to 0.3.
    m.e = (cv::Mat_<float>(4, 1) << -1.f, 0.0001f, -1.f, -1.f); // rotation within 0.03 p0
    const cv::Mat q = (cv::Mat_<float>(4, 1) << 10.f, 5.f, 0.f, 0.f);
    m.calc_params(points_of(m.V, q));
    EXPECT_NEAR(m.p.at<float>(1), 0.3f, 1e-5);
}

using ShapeModelDeathTest = ::testing::Test;

TEST_F(ShapeModelDeathTest, ProgrammingErrorsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tavro::shape_model m = square_model();
    const std::vector<cv::Point2f> three(3);
    // V has 8 rows, which needs 4 points, not 3.
    EXPECT_DEATH(m.calc_params(three), "V.rows == 2\\*n.*calc_params.*shape_model");

    const std::vector<cv::Point2f> four(4);
    // A single row of weights is refused.
    const cv::Mat row_weight(1, 4, CV_32F, cv::Scalar(1.f));
    EXPECT_DEATH(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            m.calc_params(four, row_weight);
        },
        "Invalid weighting matrix");

    // smodel is a scalar, not a map.
    cv::FileStorage fs("%YAML:1.0\nsmodel: 3\n", cv::FileStorage::READ | cv::FileStorage::MEMORY);
    EXPECT_DEATH(m.read(fs["smodel"]), "node.type\\(\\) == FileNode::MAP.*read.*shape_model");
}

struct document_case {
    const char* name;
    const char* text;
};

class ShapeModelRead : public ::testing::TestWithParam<document_case> {};

TEST_P(ShapeModelRead, ReadsMatricesAndZeroesTheParameters)
{
    cv::FileStorage fs(GetParam().text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::shape_model m;
    m.read(fs["smodel"]);
    // cv::Size is (cols, rows): V has 6 rows and 2 columns, which means 3 points and 2 parameters.
    EXPECT_EQ(m.V.size(), cv::Size(2, 6));
    EXPECT_EQ(m.e.rows, 2);
    EXPECT_TRUE(m.C.empty()); // absent entry
    ASSERT_EQ(m.p.size(), cv::Size(1, 2));
    // Reading sets p to zeros with as many rows as V has columns, so calc_points puts every point
    // at the origin.
    EXPECT_EQ(cv::countNonZero(m.p), 0);
    const std::vector<cv::Point2f> pts = m.calc_points();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[2], cv::Point2f(0.f, 0.f));
}

// Both documents hold the same V and e; each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShapeModelRead,
    ::testing::Values(
        document_case{
            "yaml",
            "%YAML:1.0\nsmodel:\n"
            "  V: !!opencv-matrix\n    rows: 6\n    cols: 2\n    dt: f\n    data: [1,0,0,1,1,0,0,1,1,0,0,1]\n"
            "  e: !!opencv-matrix\n    rows: 2\n    cols: 1\n    dt: f\n    data: [-1, 0.5]\n"},
        document_case{
            "xml",
            "<?xml version=\"1.0\"?>\n<opencv_storage>\n<smodel>\n"
            "<V type_id=\"opencv-matrix\"><rows>6</rows><cols>2</cols><dt>f</dt>"
            "<data>1 0 0 1 1 0 0 1 1 0 0 1</data></V>\n"
            "<e type_id=\"opencv-matrix\"><rows>2</rows><cols>1</cols><dt>f</dt><data>-1 0.5</data></e>\n"
            "</smodel>\n</opencv_storage>\n"}),
    [](const ::testing::TestParamInfo<document_case>& info) { return info.param.name; });

} // namespace
