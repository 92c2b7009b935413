// The landmark layout's invariants and the committed tracker data file:
// its form, its shape model and how it tracks real faces.

#include "evaluation.h"
#include "landmark_layout.h"
#include "labelled_photos.h"
#include "test_bundle.h"

#include "face_model.h"
#include "face_tracker.h"
#include "resource_paths.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace tavro_training;

namespace {

// A plausible 68-point labelling: an oval outline and features placed
// like a frontal face, each label distinct.
std::vector<cv::Point2f> synthetic_labels()
{
    std::vector<cv::Point2f> p(label_count);
    for (int i = 0; i <= 14; ++i) {
        const double a = CV_PI * (1.0 - i / 14.0);
        p[size_t(i)] = cv::Point2f(float(100 + 70 * std::cos(a)), float(90 + 90 * std::sin(a)));
    }
    for (int k = 15; k < label_count; ++k) // everything else on a spiral, all distinct
        p[size_t(k)] = cv::Point2f(float(100 + (k - 14) * std::cos(k)), float(90 + (k - 14) * std::sin(k)));
    // Eyes: outer corner, upper lid, inner corner, lower lid.
    const cv::Point2f eye_a[] = {{60, 80}, {72, 74}, {84, 80}, {72, 85}};
    const cv::Point2f eye_b[] = {{140, 80}, {128, 74}, {116, 80}, {128, 85}};
    for (int k = 0; k < 4; ++k) {
        p[size_t(27 + k)] = eye_a[k];
        p[size_t(32 + k)] = eye_b[k];
    }
    return p;
}

double signed_area(const std::vector<cv::Point2f>& ring)
{
    double a = 0;
    for (size_t k = 0; k < ring.size(); ++k) {
        const cv::Point2f& p = ring[k];
        const cv::Point2f& q = ring[(k + 1) % ring.size()];
        a += double(p.x) * q.y - double(q.x) * p.y;
    }
    return 0.5 * a;
}

// Whether p lies within a pixel of the box round labels first to last.
bool near_labels(const std::vector<cv::Point2f>& labels, int first, int last, cv::Point2f p)
{
    float left = labels[size_t(first)].x, right = left, top = labels[size_t(first)].y, bottom = top;
    for (int k = first; k <= last; ++k) {
        left = std::min(left, labels[size_t(k)].x);
        right = std::max(right, labels[size_t(k)].x);
        top = std::min(top, labels[size_t(k)].y);
        bottom = std::max(bottom, labels[size_t(k)].y);
    }
    return p.x >= left - 1 && p.x <= right + 1 && p.y >= top - 1 && p.y <= bottom + 1;
}

std::vector<cv::Point2f> range(const std::vector<cv::Point2f>& v, int first, int count)
{
    return std::vector<cv::Point2f>(v.begin() + first, v.begin() + first + count);
}

} // namespace

TEST(LandmarkLayout, KeepsTheAnchorsAndTheEditedGroups)
{
    const auto labels = synthetic_labels();
    const auto model = model_from_labels(labels);
    ASSERT_EQ(int(model.size()), model_landmark_count);
    EXPECT_GE(model_landmark_count, tavro::min_tracker_landmarks);
    for (const anchor& a : anchors)
        EXPECT_EQ(model[size_t(a.model_index)], labels[size_t(a.label)]) << "label " << a.label;
    EXPECT_EQ(model[0], labels[0]);
    EXPECT_EQ(model[18], labels[14]);
    EXPECT_EQ(model[size_t(chin_index)], labels[7]);
    EXPECT_THROW(model_from_labels(std::vector<cv::Point2f>(67)), std::invalid_argument);
}

TEST(LandmarkLayout, OutlineIsEvenlySpacedOnEachSideOfTheChin)
{
    const auto model = model_from_labels(synthetic_labels());
    for (int half = 0; half < 2; ++half) {
        std::vector<double> gaps;
        for (int i = half * chin_index; i < (half + 1) * chin_index; ++i)
            gaps.push_back(cv::norm(model[size_t(i + 1)] - model[size_t(i)]));
        const auto [lo, hi] = std::minmax_element(gaps.begin(), gaps.end());
        EXPECT_LT(*hi / *lo, 1.05) << "half " << half;
    }
}

TEST(LandmarkLayout, EyesRunRoundTheLidsWithBothCorners)
{
    const auto labels = synthetic_labels();
    const auto model = model_from_labels(labels);
    for (const tavro::landmark_group group : {pair_b_group, pair_a_group}) {
        const auto eye = range(model, group.first, group.count);
        EXPECT_GT(std::abs(signed_area(eye)), 50.0);
        // Upper lid above the corners, lower lid below.
        for (int k = 1; k < 4; ++k)
            EXPECT_LT(eye[size_t(k)].y, eye[0].y);
        for (int k = 5; k < 8; ++k)
            EXPECT_GT(eye[size_t(k)].y, eye[0].y);
    }
    EXPECT_EQ(model[size_t(pair_b_group.first + 4)], labels[29]);
    EXPECT_EQ(model[size_t(pair_a_group.first + 4)], labels[34]);
}

// The face model's edits move its groups by index: each must hold the
// labelled feature it is meant to, as the trainer lays the points out.
TEST(LandmarkLayout, PutsEachGroupWhereTheFaceModelReadsIt)
{
    const tavro_test::scoped_bundle bundle(false);
    const tavro::face_model face(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(0)));
    const auto labels = synthetic_labels();
    const auto model = model_from_labels(labels);
    const auto at = [&model](int index) { return model.at(size_t(index)); };

    // The outline, label 0 round the chin (label 7) to label 14.
    const std::vector<int>& chain = face.chain_indices;
    ASSERT_EQ(chain.size(), 19u);
    EXPECT_EQ(at(chain.front()), labels[0]);
    EXPECT_EQ(at(chain[chain.size() / 2]), labels[7]);
    EXPECT_EQ(at(chain.back()), labels[14]);
    for (int index : chain)
        EXPECT_TRUE(near_labels(labels, 0, 14, at(index))) << index;

    // Each eye group holds both corners of its labelled eye and stays inside
    // that eye: group a the eye of labels 32 to 35, group b that of 27 to 30.
    struct Eye {
        const std::vector<int>& group;
        int first_label;
    };
    for (const Eye& eye : {Eye{face.pair_a_indices, 32}, Eye{face.pair_b_indices, 27}}) {
        ASSERT_EQ(eye.group.size(), 8u) << eye.first_label;
        EXPECT_EQ(at(eye.group[0]), labels[size_t(eye.first_label)]);
        EXPECT_EQ(at(eye.group[4]), labels[size_t(eye.first_label + 2)]);
        for (int index : eye.group)
            EXPECT_TRUE(near_labels(labels, eye.first_label, eye.first_label + 3, at(index)))
                << eye.first_label << " " << index;
    }
}

TEST(LandmarkLayout, MirroringSwapsSidesAndUndoesItself)
{
    const auto& partner = mirror_partner();
    for (int i = 0; i < model_landmark_count; ++i)
        EXPECT_EQ(partner[size_t(partner[size_t(i)])], i);
    EXPECT_EQ(partner[0], 18);
    EXPECT_EQ(partner[size_t(chin_index)], chin_index);
    EXPECT_EQ(partner[size_t(pair_b_group.first)], pair_a_group.first);

    const auto labels = synthetic_labels();
    const auto model = model_from_labels(labels);
    const auto twice = mirror_shape(mirror_shape(model, 200), 200);
    for (size_t i = 0; i < model.size(); ++i)
        EXPECT_LT(cv::norm(twice[i] - model[i]), 1e-4);
    // The synthetic face is symmetric about x = 100, so its mirror image in a
    // picture 201 pixels wide lands on itself for the outline and the eyes.
    const auto mirrored = mirror_shape(model, 201);
    for (int i : {0, 5, 9, 32, 36, 44})
        EXPECT_LT(cv::norm(mirrored[size_t(i)] - model[size_t(i)]), 0.05) << i;
}

TEST(LandmarkLayout, ConnectionsNameValidLandmarks)
{
    for (const auto& c : connections()) {
        EXPECT_GE(std::min(c[0], c[1]), 0);
        EXPECT_LT(std::max(c[0], c[1]), model_landmark_count);
    }
}

class CommittedModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = tavro::tracker_file_path();
        ASSERT_FALSE(path_.empty()) << "the bundle holds no tracker data file";
        const tavro::checked_tracker read = tavro::read_checked_tracker(path_);
        ASSERT_EQ(read.problem, "");
        tracker_ = read.tracker;
    }
    std::string path_;
    tavro::face_tracker tracker_;
};

TEST_F(CommittedModel, IsASoundTrackerInTheModelsLayout)
{
    EXPECT_EQ(tavro::validate_tracker(tracker_), "");
    EXPECT_EQ(tracker_.smodel.V.rows, 2 * model_landmark_count);
    EXPECT_EQ(tracker_.pmodel.n_patches(), model_landmark_count);
    for (const auto& patch : tracker_.pmodel.patches)
        EXPECT_EQ(patch.P.size(), cv::Size(15, 15));
}

TEST_F(CommittedModel, ShapeBasisIsOrthonormalWithTheSimilarityFirst)
{
    const cv::Mat& V = tracker_.smodel.V;
    const cv::Mat& e = tracker_.smodel.e;
    ASSERT_EQ(e.rows, V.cols);
    cv::Mat gram = V.t() * V;
    EXPECT_LT(cv::norm(gram - cv::Mat::eye(V.cols, V.cols, CV_32F), cv::NORM_INF), 1e-4);
    for (int k = 0; k < e.rows; ++k)
        EXPECT_EQ(e.at<float>(k) < 0, k < 4) << k;

    // A scaled, turned and shifted reference shape is pure similarity: the
    // projection puts everything into the first four parameters, and p[0]
    // grows with the scale.
    const cv::Mat& ref = tracker_.pmodel.reference;
    std::vector<cv::Point2f> pts;
    for (int i = 0; i < ref.rows / 2; ++i) {
        const cv::Point2f r(ref.at<float>(2 * i), ref.at<float>(2 * i + 1));
        pts.emplace_back(2.f * (0.9f * r.x - 0.1f * r.y) + 300.f, 2.f * (0.1f * r.x + 0.9f * r.y) + 200.f);
    }
    tracker_.smodel.calc_params(pts, cv::Mat(), 3.0f);
    const cv::Mat p = tracker_.smodel.p;
    EXPECT_GT(p.at<float>(0), 0.f);
    EXPECT_LT(cv::norm(p.rowRange(4, p.rows)), 1e-3 * p.at<float>(0));
    const auto back = tracker_.smodel.calc_points();
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_LT(cv::norm(back[i] - pts[i]), 0.05);

    double lo = 0, hi = 0;
    cv::minMaxLoc(ref.reshape(1, ref.rows / 2).col(0), &lo, &hi);
    EXPECT_NEAR(hi - lo, 70.0, 0.5);
}

// The committed file is trained on every subject here, so this checks the
// file and the tracking path, not accuracy on unseen faces: that is
// measured by cross-validation across subjects (scripts/cross-validate.sh).
TEST_F(CommittedModel, TracksTheFacesItWasTrainedOnWithinTheBars)
{
    const std::string data = tavro_test::shared_data_dir();
    if (data.empty())
        GTEST_SKIP() << "no annotated photos in ../shared/data";
    const auto all = list_labelled_photos(data + "/fgnet/images", data + "/fgnet/labels",
                                          subject_range{1, 69});
    // Every eighth photo: enough faces of every age for the median to mean something.
    std::vector<labelled_photo> photos;
    for (size_t k = 0; k < all.size(); k += 8)
        photos.push_back(all[k]);
    const evaluation_summary s = summarise(evaluate_photos(photos, path_, false));
    ASSERT_GE(s.photos, 100);
    // The system detector's cut-off keeps false faces out at the price of
    // some missed ones.
    EXPECT_GE(s.found, int(0.9 * s.photos));
    EXPECT_EQ(s.tracked, s.found);
    // Linear templates fit their own training faces hardly better than
    // unseen ones (0.032 / 0.041 here against 0.032 / 0.041 cross-validated),
    // so these limits guard against a broken file, not for the bars.
    EXPECT_LE(s.anchor_median, 0.035);
    EXPECT_LE(s.anchor_mean, 0.045);
    EXPECT_LT(s.anchor_mean, 0.5 * s.initial_mean);
}
