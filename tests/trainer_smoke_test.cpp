// Trains a tracker on a handful of annotated photos and checks that the
// file loads, tracks and comes out the same on a second run.

#include "evaluation.h"
#include "landmark_layout.h"
#include "test_bundle.h"
#include "trainer.h"

#include "face_tracker.h"
#include "tracker_data.h"
#include "tracker_file_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

using namespace tavro_training;

// Three labelled photos of the first subject; the test is skipped when the
// annotated photos are not beside the repository.
class TrainerSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string data = tavro_test::shared_data_dir();
        if (data.empty())
            GTEST_SKIP() << "no annotated photos in ../shared/data";
        photos = list_labelled_photos(data + "/fgnet/images", data + "/fgnet/labels", subject_range{1, 1});
        ASSERT_GE(photos.size(), 3u);
        photos.resize(3);
    }

    std::vector<labelled_photo> photos;
};

TEST_F(TrainerSmoke, HandfulOfPhotosGivesALoadableTrackerThatTracks)
{
    training_summary summary;
    const tracker_data model = train_tracker(photos, training_settings(), &summary);
    EXPECT_EQ(summary.samples, 6); // mirrored copies included
    EXPECT_GT(summary.placements, 0);
    const std::string text = tracker_yaml(model);
    EXPECT_EQ(tracker_yaml(train_tracker(photos, training_settings())), text)
        << "training is not reproducible";

    const auto path = std::filesystem::temp_directory_path()
        / ("trainer-smoke-" + std::to_string(::getpid()) + ".tracker");
    write_tracker_file(model, path.string());
    // The callers' check takes the training tool's form and values.
    const tavro::checked_tracker read = tavro::read_checked_tracker(path.string());
    EXPECT_EQ(read.problem, "");
    const tavro::face_tracker& tracker = read.tracker;
    EXPECT_EQ(tavro::validate_tracker(tracker), "");
    EXPECT_EQ(tracker.smodel.V.rows, 2 * model_landmark_count);

    const photo_result fitted = evaluate_photo(photos.front(), path.string(), false);
    std::filesystem::remove(path);
    ASSERT_TRUE(fitted.found);
    ASSERT_TRUE(fitted.tracked);
    EXPECT_LT(fitted.anchor, 0.08);
}

// Two ways of sampling the training faces that only the templates learn
// from: also in the frame the initialiser's placement gives each detected
// face, and with the landmarks between the windows' pixels. The shape model
// and the initialiser stay as they were, and training stays reproducible.
TEST_F(TrainerSmoke, SamplingOptionsChangeTheTemplatesOnly)
{
    const tracker_data plain = train_tracker(photos, training_settings());
    training_settings framed, phased;
    framed.initialiser_frames = true;
    phased.patch.sub_unit_phase = true;
    for (const auto& [name, settings] : std::vector<std::pair<const char*, training_settings>>{
             {"initialiser frames", framed}, {"sub-unit phase", phased}}) {
        SCOPED_TRACE(name);
        const tracker_data model = train_tracker(photos, settings);
        EXPECT_EQ(cv::norm(plain.V, model.V, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(plain.detector_reference, model.detector_reference, cv::NORM_INF), 0.0);
        EXPECT_EQ(plain.offset, model.offset);
        ASSERT_EQ(plain.templates.size(), model.templates.size());
        double changed = 0;
        for (size_t i = 0; i < plain.templates.size(); ++i)
            changed = std::max(changed, cv::norm(plain.templates[i], model.templates[i], cv::NORM_INF));
        EXPECT_GT(changed, 0.0);
        EXPECT_EQ(tracker_yaml(train_tracker(photos, settings)), tracker_yaml(model))
            << "training is not reproducible";
    }
}
