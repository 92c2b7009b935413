/*
 * Tests the patch model's log-gray conversion and template matching, and the patch bank's
 * similarity alignment, per-landmark peak search, YAML reading and assertion deaths. Synthetic
 * scenes are built from Gaussian helpers: dot_template makes a dark-dot template, dots_image draws
 * dark dots on a light background, and identity_bank builds a bank whose reference is the
 * landmarks themselves centred, so search windows line up with picture pixels. The peak tests work
 * the same way: each test puts a dot where it expects a landmark's peak, then compares calc_peaks'
 * output with that dot or with a worked offset. The thread test repeats one search under several
 * OpenCV thread counts and requires bit-identical results.
 */
#include "patch_model.h"

#include "thread_sanitizer.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace {

// Holds a negated Gaussian that is -1 at the centre c = (size - 1) / 2, which is 5 for size 11, so
// the template is darkest in its middle like the drawn dots.
cv::Mat dot_template(int size, float sigma)
{
    cv::Mat P(size, size, CV_32F);
    const float c = (size - 1) * 0.5f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++)
            P.at<float>(y, x) = -std::exp(-((x - c) * (x - c) + (y - c) * (y - c)) / (2 * sigma * sigma));
    return P;
}

// Light picture with a dark Gaussian dot at each centre.
cv::Mat dots_image(cv::Size size, const std::vector<cv::Point2f>& centres, float sigma)
{
    // Each dot subtracts up to 150 from the background of 200, so an isolated dot centre reads 50
    // and overlapping dots darken further.
    cv::Mat im(size, CV_32F, cv::Scalar(200.f));
    for (int y = 0; y < size.height; y++)
        for (int x = 0; x < size.width; x++)
            for (const cv::Point2f& c : centres) {
                const float r2 = (x - c.x) * (x - c.x) + (y - c.y) * (y - c.y);
                im.at<float>(y, x) -= 150.f * std::exp(-r2 / (2 * sigma * sigma));
            }
    return im;
}

std::vector<cv::Point2f> triangle() { return {{30.f, 30.f}, {70.f, 34.f}, {48.f, 72.f}}; }

cv::Point2f centroid(const std::vector<cv::Point2f>& pts)
{
    cv::Point2f c(0.f, 0.f);
    for (const cv::Point2f& q : pts)
        c += q;
    return c * (1.f / static_cast<float>(pts.size()));
}

// A bank whose reference is the given points centred on the origin, so the
// alignment is a pure translation and window pixels are image pixels.
tavro::patch_bank identity_bank(const std::vector<cv::Point2f>& pts, const cv::Mat& templ)
{
    tavro::patch_bank bank;
    const int n = static_cast<int>(pts.size());
    // The reference is a 2n×1 float column laid out as x0, y0, x1, y1, and so on.
    bank.reference = cv::Mat(pts).reshape(1, 2 * n).clone();
    const cv::Point2f c = centroid(pts);
    for (int i = 0; i < n; i++) {
        bank.reference.at<float>(2 * i) -= c.x;
        bank.reference.at<float>(2 * i + 1) -= c.y;
    }
    // Every landmark gets a copy of the same template.
    bank.patches.assign(pts.size(), tavro::patch_model{templ});
    return bank;
}

TEST(PatchModelLogGray, EightBitAndFloatGiveTheSameImageAndTheInputIsKept)
{
    const cv::Mat u8 = (cv::Mat_<uchar>(1, 3) << 0, 1, 255);
    cv::Mat f32;
    u8.convertTo(f32, CV_32F);
    const cv::Mat f32_before = f32.clone();
    const tavro::patch_model model;

    // The same values as 8-bit and as float must give identical output, and converting must not
    // write into the float input.
    const cv::Mat a = model.log_gray(u8);
    const cv::Mat b = model.log_gray(f32);
    ASSERT_EQ(a.type(), CV_32FC1);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    // The values fit log(1 + v): 0 maps to 0 and 255 maps to log 256.
    EXPECT_FLOAT_EQ(a.at<float>(0), 0.f);
    EXPECT_NEAR(a.at<float>(2), std::log(256.f), 1e-5);
    EXPECT_EQ(cv::norm(f32, f32_before, cv::NORM_INF), 0.0);

    cv::Mat rgb(1, 1, CV_8UC3, cv::Scalar(255, 0, 0)); // channel 0 is red
    // Only channel 0 is set, so the expected grey is its weight alone: 0.299 × 255 = 76.245, which
    // rounds to 76.
    EXPECT_NEAR(model.log_gray(rgb).at<float>(0), std::log(1.f + std::round(0.299f * 255)), 1e-4);
}

TEST(PatchModelMatch, ResponseSizeAndSumToOne)
{
    const tavro::patch_model model{dot_template(11, 2.f)};
    const cv::Mat window = dots_image({32, 32}, {{14.f, 17.f}}, 2.f);
    // A 32×32 window and an 11×11 template give 32 - 11 + 1 = 22 placements per axis.
    const cv::Mat R = model.calc_match(window);
    EXPECT_EQ(R.size(), cv::Size(22, 22));
    cv::Point peak;
    double best = 0;
    cv::minMaxLoc(R, nullptr, &best, nullptr, &peak);
    // Response cells index the template's top-left corner, so the dot at (14, 17) peaks at (14 -
    // 5, 17 - 5).
    EXPECT_EQ(peak, cv::Point(14 - 5, 17 - 5));
    EXPECT_GT(best, 0.95);

    // The normalised form must be non-negative (within rounding) and sum to 1.
    const cv::Mat N = model.calc_match(window, true);
    EXPECT_NEAR(cv::sum(N)[0], 1.0, 1e-4);
    double lo = 0;
    cv::minMaxLoc(N, &lo);
    EXPECT_GE(lo, -1e-6);
}

TEST(PatchBankAlignment, FindsScaleRotationAndCentroid)
{
    tavro::patch_bank bank;
    // The four points sum to (0, 0), so the expected translation is just (tx, ty).
    const std::vector<cv::Point2f> ref{{-1.f, -1.f}, {2.f, -1.f}, {1.f, 1.f}, {-2.f, 1.f}}; // centred
    bank.reference = cv::Mat(ref).reshape(1, 8).clone();
    const float s = 2.5f, theta = 0.4f, tx = 10.f, ty = -3.f;
    std::vector<cv::Point2f> pts;
    for (const cv::Point2f& r : ref)
        pts.emplace_back(s * (std::cos(theta) * r.x - std::sin(theta) * r.y) + tx,
                         s * (std::sin(theta) * r.x + std::cos(theta) * r.y) + ty);

    // Returns a 2×3 similarity [s·cos, -s·sin, tx; s·sin, s·cos, ty] that maps reference to
    // points.
    const cv::Mat S = bank.calc_alignment(cv::Mat(pts).reshape(1, 8));
    const cv::Mat want = (cv::Mat_<float>(2, 3) << s * std::cos(theta), -s * std::sin(theta), tx,
                          s * std::sin(theta), s * std::cos(theta), ty);
    EXPECT_LT(cv::norm(S, want, cv::NORM_INF), 1e-4);

    // A reference off the origin still puts the translation at the centroid.
    bank.reference += 5.f;
    const cv::Mat S2 = bank.calc_alignment(cv::Mat(pts).reshape(1, 8));
    EXPECT_NEAR(S2.at<float>(0, 2), tx, 1e-4);
    EXPECT_NEAR(S2.at<float>(1, 2), ty, 1e-4);
}

TEST(PatchBankAlignment, ApplyThenInvertGivesThePointsBack)
{
    const tavro::patch_bank bank;
    const cv::Mat S = (cv::Mat_<float>(2, 3) << 1.7f, -0.6f, 12.f, 0.6f, 1.7f, -4.f);
    const std::vector<cv::Point2f> pts{{0.f, 0.f}, {3.5f, -2.f}, {100.f, 250.f}};
    const std::vector<cv::Point2f> there = bank.apply_alignment(S, pts);
    // x' = 12 + 1.7·3.5 + (-0.6)·(-2) = 19.15.
    EXPECT_NEAR(there[1].x, 12.f + 1.7f * 3.5f + 0.6f * 2.f, 1e-4);
    // Inverting and then applying must bring every point back to within 1e-3.
    const std::vector<cv::Point2f> back = bank.apply_alignment(bank.invert_alignment(S), there);
    ASSERT_EQ(back.size(), pts.size());
    for (size_t i = 0; i < pts.size(); i++) {
        EXPECT_NEAR(back[i].x, pts[i].x, 1e-3);
        EXPECT_NEAR(back[i].y, pts[i].y, 1e-3);
    }
}

TEST(PatchBankPeaks, MovesEachLandmarkToItsDot)
{
    const std::vector<cv::Point2f> pts = triangle();
    // The half-pixel shifts make the dots fall between pixels, so matching to 1e-3 needs sub-pixel
    // peak positions.
    const std::vector<cv::Point2f> shift{{3.5f, -2.5f}, {-6.5f, 0.5f}, {1.5f, 4.5f}};
    std::vector<cv::Point2f> dots;
    for (size_t i = 0; i < pts.size(); i++)
        dots.push_back(pts[i] + shift[i]);
    cv::Mat im;
    // The 8-bit picture checks that calc_peaks takes the same input type as log_gray.
    dots_image({100, 100}, dots, 2.f).convertTo(im, CV_8U);

    const tavro::patch_bank bank = identity_bank(pts, dot_template(11, 2.f));
    const std::vector<cv::Point2f> peaks = bank.calc_peaks(im, pts, cv::Size(21, 21));
    ASSERT_EQ(peaks.size(), pts.size());
    for (size_t i = 0; i < pts.size(); i++) {
        EXPECT_NEAR(peaks[i].x, dots[i].x, 1e-3) << i;
        EXPECT_NEAR(peaks[i].y, dots[i].y, 1e-3) << i;
    }
}

TEST(PatchBankPeaks, FlatResponsePicksTheFirstCellAtMinusHalfTheSearchSize)
{
    const std::vector<cv::Point2f> pts = triangle();
    // An all-ones template on a flat picture scores the same everywhere, so the peak falls on the
    // first cell.
    const tavro::patch_bank bank = identity_bank(pts, cv::Mat(9, 7, CV_32F, cv::Scalar(1.f)));
    const cv::Mat im = dots_image({100, 100}, {}, 1.f);
    for (const cv::Size ssize : {cv::Size(21, 21), cv::Size(11, 11), cv::Size(5, 5), cv::Size(6, 3)}) {
        const std::vector<cv::Point2f> peaks = bank.calc_peaks(im, pts, ssize);
        for (size_t i = 0; i < pts.size(); i++) {
            // For 21×21 this is pts.x - 10.5 and pts.y - 10.5; the non-square 6×3 gives -3 and
            // -1.5.
            EXPECT_NEAR(peaks[i].x, pts[i].x - 0.5f * ssize.width, 1e-3) << ssize;
            EXPECT_NEAR(peaks[i].y, pts[i].y - 0.5f * ssize.height, 1e-3) << ssize;
        }
    }
}

TEST(PatchBankPeaks, WindowOutsideThePictureReadsAsBlack)
{
    // A step template (dark left half) can only match where the window
    // crosses the picture's left edge: the outside must read as 0.
    cv::Mat step(11, 11, CV_32F, cv::Scalar(1.f));
    step.colRange(0, 6) = 0.f;
    // The first landmark is 4 pixels from the left edge, so its 21-wide search reaches past the
    // picture.
    std::vector<cv::Point2f> pts{{4.f, 50.f}, {60.f, 40.f}, {60.f, 60.f}};
    const tavro::patch_bank bank = identity_bank(pts, step);
    const cv::Mat im(100, 100, CV_8U, cv::Scalar(200));
    const std::vector<cv::Point2f> peaks = bank.calc_peaks(im, pts, cv::Size(21, 21));
    // The dark-to-light step fits where the outside (read as 0) meets the picture at 200, so the
    // peak lands within about a pixel of x = -0.5.
    EXPECT_NEAR(peaks[0].x, -0.5f, 1.01f);
}

TEST(PatchBankPeaks, FollowsAScaledAndRotatedShape)
{
    // The reference is twice as large as the picture's shape and turned,
    // so the windows are sampled at half a pixel per unit, rotated; the
    // peaks still land on the dots in picture coordinates.
    const std::vector<cv::Point2f> pts = triangle();
    const float theta = 0.3f, scale = 2.f;
    std::vector<cv::Point2f> ref;
    for (const cv::Point2f& q : pts) {
        const cv::Point2f c = q - centroid(pts);
        // The reference is the centred shape turned by -theta and doubled, so the alignment maps
        // it back with scale 0.5 and rotation theta.
        ref.emplace_back(scale * (std::cos(theta) * c.x + std::sin(theta) * c.y),
                         scale * (-std::sin(theta) * c.x + std::cos(theta) * c.y));
    }
    tavro::patch_bank bank;
    bank.reference = cv::Mat(ref).reshape(1, 6).clone();
    // The template sigma is 4 because a dot of sigma 2 in the picture spans twice as many
    // reference units.
    bank.patches.assign(3, tavro::patch_model{dot_template(11, 4.f)});
    std::vector<cv::Point2f> dots;
    for (const cv::Point2f& q : pts)
        dots.push_back(q + cv::Point2f(2.f, -1.f));
    const cv::Mat im = dots_image({100, 100}, dots, 2.f);
    const std::vector<cv::Point2f> peaks = bank.calc_peaks(im, pts, cv::Size(21, 21));
    for (size_t i = 0; i < pts.size(); i++) {
        // Sampling between pixels blurs the peak, so the bound here is 0.5 pixel rather than 1e-3.
        EXPECT_NEAR(peaks[i].x, dots[i].x, 0.5) << i;
        EXPECT_NEAR(peaks[i].y, dots[i].y, 0.5) << i;
    }
}

// n landmarks on a grid 32 pixels apart, each with a dark dot at its own
// offset, searched with a reference turned and scaled against the picture,
// so that every window is interpolated.
struct grid_scene {
    std::vector<cv::Point2f> points;
    std::vector<cv::Point2f> dots;
    tavro::patch_bank bank;
    cv::Mat picture;

    explicit grid_scene(int n)
    {
        const float theta = 0.2f, scale = 1.25f;
        // The fixed seed makes the noise, the templates and the picture the same on every run.
        cv::RNG rng(11);
        for (int i = 0; i < n; i++) {
            // Nine columns per row: 68 landmarks fill seven full rows and five more, reaching at
            // most (281, 249) inside the 320×290 picture.
            points.emplace_back(25.f + 32.f * static_cast<float>(i % 9),
                                25.f + 32.f * static_cast<float>(i / 9));
            // Dot offsets run from -3 to 3 in x and -2 to 2 in y, so each landmark has to find its
            // own displaced dot.
            dots.push_back(points.back()
                           + cv::Point2f(static_cast<float>(i % 7) - 3.f, static_cast<float>(i % 5) - 2.f));
        }
        const cv::Point2f middle = centroid(points);
        bank.reference = cv::Mat(2 * n, 1, CV_32F);
        for (int i = 0; i < n; i++) {
            const cv::Point2f c = points[i] - middle;
            bank.reference.at<float>(2 * i) = scale * (std::cos(theta) * c.x + std::sin(theta) * c.y);
            bank.reference.at<float>(2 * i + 1) = scale * (-std::sin(theta) * c.x + std::cos(theta) * c.y);
            cv::Mat grain(11, 11, CV_32F);
            // The grain makes each template slightly different, so results depend on which patch
            // goes with which landmark.
            rng.fill(grain, cv::RNG::UNIFORM, -0.05f, 0.05f);
            bank.patches.push_back(tavro::patch_model{dot_template(11, 2.5f) + grain});
        }
        const cv::Size size(320, 290);
        cv::Mat noise(size, CV_32F);
        rng.fill(noise, cv::RNG::UNIFORM, -20.f, 20.f);
        const cv::Mat light = dots_image(size, dots, 2.f) + noise;
        // The ±20 noise can push values past 0..255; convertTo saturates them into the 8-bit
        // picture.
        light.convertTo(picture, CV_8U);
    }
};

bool same_bits(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b)
{
    // Compares raw bytes, so even the smallest difference in a float counts as a mismatch.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(cv::Point2f)) == 0;
}

// The landmarks are searched on OpenCV's threads: each must find its own dot,
// and every thread count must give the same bits as one thread.
TEST(PatchBankPeaks, GivesTheSameBitsWhateverTheThreadCount)
{
    TAVRO_SKIP_UNDER_THREAD_SANITIZER();
    const grid_scene scene(68);
    // Remembered so the original thread count can be checked and then restored at the end.
    const int threads_before = cv::getNumThreads();
    for (const cv::Size ssize : {cv::Size(21, 21), cv::Size(11, 11), cv::Size(5, 5)}) {
        cv::setNumThreads(1);
        const std::vector<cv::Point2f> one = scene.bank.calc_peaks(scene.picture, scene.points, ssize);
        ASSERT_EQ(one.size(), scene.points.size());
        for (size_t i = 0; i < one.size(); i++)
            EXPECT_LT(cv::norm(one[i] - scene.dots[i]), 1.5) << "landmark " << i << ", " << ssize;
        // The list ends with 1 so that returning to one thread after multi-threaded runs is also
        // checked.
        for (const int threads : {2, 4, threads_before, 1}) {
            cv::setNumThreads(threads);
            for (int run = 0; run < 3; run++)
                EXPECT_TRUE(same_bits(scene.bank.calc_peaks(scene.picture, scene.points, ssize), one))
                    << threads << " threads, run " << run << ", " << ssize;
        }
    }
    cv::setNumThreads(threads_before);
}

TEST(PatchBankRead, ReadsReferenceCountAndPatches)
{
    // In-memory YAML: patch 0 has a 1×2 P, patch 1 is absent, and patch 2 is a map without P.
    cv::FileStorage fs(
        "%YAML:1.0\npmodel:\n"
        "  reference: !!opencv-matrix\n    rows: 2\n    cols: 1\n    dt: f\n    data: [1, 2]\n"
        "  n_patches: 3\n"
        "  patch 0:\n    P: !!opencv-matrix\n      rows: 1\n      cols: 2\n      dt: f\n      data: [1, 2]\n"
        "  patch 2:\n    Q: 1\n",
        cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::patch_bank bank;
    bank.read(fs["pmodel"]);
    EXPECT_EQ(bank.reference.rows, 2);
    // n_patches comes from the stored count, not from how many patch maps are present.
    ASSERT_EQ(bank.n_patches(), 3);
    EXPECT_EQ(bank.patches[0].P.size(), cv::Size(2, 1));
    EXPECT_TRUE(bank.patches[1].P.empty()); // map missing
    EXPECT_TRUE(bank.patches[2].P.empty()); // no "P" in the map
}

using PatchModelDeathTest = ::testing::Test;

TEST_F(PatchModelDeathTest, ProgrammingErrorsEndTheProcess)
{
    // The threadsafe style re-runs the test binary for each death statement instead of only
    // forking, which matters when OpenCV has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const tavro::patch_bank bank = identity_bank(triangle(), cv::Mat(5, 5, CV_32F, cv::Scalar(1.f)));
    const cv::Mat im(100, 100, CV_8U, cv::Scalar(100));
    const std::vector<cv::Point2f> two{{10.f, 10.f}, {20.f, 30.f}};
    // Two points for a three-patch bank fail the count assertion inside calc_peaks.
    EXPECT_DEATH(bank.calc_peaks(im, two), "n == int\\(patches.size\\(\\)\\).*calc_peaks.*patch_model");

    const tavro::patch_model model;
    EXPECT_DEATH(
        {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            model.log_gray(cv::Mat(2, 2, CV_8UC2));
        },
        "Unsupported image type!");

    cv::FileStorage fs("%YAML:1.0\na: [1, 2]\n", cv::FileStorage::READ | cv::FileStorage::MEMORY);
    tavro::patch_model one;
    tavro::patch_bank many;
    // A sequence node is not a map, and both readers must die on it; the bank's message also names
    // patch_model.
    EXPECT_DEATH(one.read(fs["a"]), "node.type\\(\\) == FileNode::MAP.*read.*patch_model");
    EXPECT_DEATH(many.read(fs["a"]), "node.type\\(\\) == FileNode::MAP.*read.*patch_model");
}

} // namespace
