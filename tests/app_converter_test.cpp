// The app's road into the engine, with the engine itself behind it.
#include "TavroConverter.h"

#include "TavroIO.h"
#include "test_bundle.h"
#include "test_photos.h"
#include "tracker_file_check.h"
#include "tracker_fixture.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace {

// A missing or broken model ends the run without a result and one log line
// naming the file or the bundle, before the engine runs (no "people:" line)
// and without ending the process in the engine's reader.
TEST(AppConverter, AMissingOrBrokenModelGivesNoResultAndSaysWhy)
{
    cv::Mat rgb;
    cv::cvtColor(tavro_test::sample_face_rgbx(), rgb, cv::COLOR_RGBA2RGB);
    const UIImagePtr photo = TavroIO::UIImageFromCVMat(rgb);
    ASSERT_TRUE(photo);
    const std::atomic<bool> cancel{false};
    tavro_test::scoped_bundle bundle;
    struct Case {
        const char* name;
        const char* model;
        const char* says;
    };
    const std::string model = tavro_test::synthetic_tracker_document();
    const std::string half_written = model.substr(0, model.size() / 2);
    const Case cases[] = {
        {"missing", nullptr, "holds no tracker data file"},
        {"half-written", half_written.c_str(), "face_tracker_file_tavro_v1.tracker: line "},
        {"scalar", "%YAML:1.0\n---\nft object: 5\n",
         "face_tracker_file_tavro_v1.tracker: line 3: \"ft object\" is not a map"},
        // The storage parser never returns on this one.
        {"parser never returns", "%YAML:1.0\n---\n  s:3\n5, -.\n ", "line 3: the top level is indented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.model)
            bundle.put("face_tracker_file_tavro_v1.tracker", c.model);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const UIImagePtr converted = TavroConverter::convert(photo, &cancel);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(converted);
        EXPECT_NE(err.find(bundle.path()), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(out, "") << "the engine ran";
    }
}

// The model rewritten in place while a conversion runs, right after the
// conversion read it: the conversion goes on with the model it read and
// checked. Before, the check and the engine read the file apart, and the
// engine's half-written model found no face in the photo.
TEST(AppConverter, AModelRewrittenDuringTheRunIsUsedAsItWasRead)
{
    cv::Mat rgb;
    cv::cvtColor(tavro_test::sample_face_rgbx(), rgb, cv::COLOR_RGBA2RGB);
    const UIImagePtr photo = TavroIO::UIImageFromCVMat(rgb);
    const std::atomic<bool> cancel{false};
    tavro_test::scoped_bundle bundle;
    const std::string name = "face_tracker_file_tavro_v1.tracker";
    const std::string model = tavro_test::synthetic_tracker_document();
    bundle.put(name, model);
    auto rewrite = std::make_shared<bool>(true);
    tavro::set_tracker_file_read_hook([&, rewrite](const std::string&) {
        if (std::exchange(*rewrite, false))
            std::ofstream(bundle.path() + "/" + name, std::ios::binary | std::ios::trunc)
                << model.substr(0, model.size() / 2);
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const UIImagePtr converted = TavroConverter::convert(photo, &cancel);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    tavro::set_tracker_file_read_hook(nullptr);
    EXPECT_FALSE(*rewrite) << "the model was not read";
    EXPECT_TRUE(converted) << out << err;
    EXPECT_EQ(out.find("failed to track face"), std::string::npos) << out;

    // The next conversion reads the half-written model and says so.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TavroConverter::convert(photo, &cancel));
    const std::string next = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(next.find(name + ": line "), std::string::npos) << next;
}

} // namespace
