// The landmark model's measurement over many photos: one reading of the
// model for the whole run, each photo fitted with its own copy.
#include "evaluation.h"
#include "test_bundle.h"

#include "face_tracker.h"
#include "resource_paths.h"
#include "tracker_file_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tavro_training;

namespace {

// Two labelled photos of the first subject (measured on two threads at
// once) and a copy of the committed model; skipped when the annotated
// photos are not beside the repository.
class PhotoEvaluation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string data = tavro_test::shared_data_dir();
        if (data.empty())
            GTEST_SKIP() << "no annotated photos in ../shared/data";
        photos_ = list_labelled_photos(data + "/fgnet/images", data + "/fgnet/labels", subject_range{1, 1});
        ASSERT_GE(photos_.size(), 2u);
        photos_.resize(2);
        model_ = fs::temp_directory_path() / ("photo-evaluation-" + std::to_string(::getpid()) + ".tracker");
        fs::copy_file(tavro::tracker_file_path(), model_, fs::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        tavro::set_tracker_file_read_hook(nullptr);
        if (!model_.empty())
            fs::remove(model_);
    }

    std::vector<labelled_photo> photos_;
    fs::path model_;
};

// A model file replaced by a broken one while the photos are measured: the
// run has read it once, before any photo, and every photo is measured from
// that reading, with the figures of the good model; none shows as
// untracked.
TEST_F(PhotoEvaluation, ModelFileReplacedDuringTheRunIsReadOnceAndChangesNothing)
{
    const tavro::face_tracker good = read_evaluated_model(model_.string());
    const cv::Mat parameters_before = good.smodel.p.clone();
    const std::vector<photo_result> expected = evaluate_photos(photos_, good, false);
    EXPECT_EQ(cv::norm(good.smodel.p, parameters_before, cv::NORM_INF), 0.0)
        << "the photos' fits wrote into the shared model";

    std::atomic<int> reads{0};
    std::mutex writing;
    const std::string path = model_.string();
    tavro::set_tracker_file_read_hook([&](const std::string& read) {
        if (read != path)
            return;
        ++reads;
        const std::lock_guard<std::mutex> lock(writing);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "%YAML:1.0\nbroken: [\n";
    });
    const std::vector<photo_result> results = evaluate_photos(photos_, path, false);
    tavro::set_tracker_file_read_hook(nullptr);

    EXPECT_EQ(reads.load(), 1);
    ASSERT_EQ(results.size(), expected.size());
    int tracked = 0;
    for (size_t k = 0; k < results.size(); ++k) {
        SCOPED_TRACE(results[k].name);
        EXPECT_EQ(results[k].found, expected[k].found);
        EXPECT_EQ(results[k].tracked, expected[k].tracked);
        EXPECT_EQ(results[k].anchor, expected[k].anchor);
        EXPECT_EQ(results[k].all_points, expected[k].all_points);
        tracked += results[k].tracked;
    }
    EXPECT_GT(tracked, 0) << "no photo was tracked: nothing was compared";

    // The broken file now left there is refused before any photo, named.
    try {
        evaluate_photos(photos_, path, false);
        ADD_FAILURE() << "a broken model was measured";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
}

} // namespace
