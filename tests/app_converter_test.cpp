// The app's road into the engine, with the engine itself behind it.
#include "TavroConverter.h"

#include "TavroIO.h"
#include "test_bundle.h"
#include "test_photos.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>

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
    const Case cases[] = {
        {"missing", nullptr, "holds no tracker data file"},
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

} // namespace
