/*
 * Checks how resource lookups resolve in a scoped test bundle: a present file gives the bundle
 * path plus its name, an absent one gives the empty string, and names that climb out of the bundle
 * or have no base name find nothing.
 */
#include "resource_paths.h"
#include "test_bundle.h"

#include "Foundation/NSBundle.h"

#include <gtest/gtest.h>

#include <string>

TEST(Bundle, AnswersResourcePathsAndEmptyForMissing)
{
    tavro_test::scoped_bundle bundle;
    EXPECT_EQ(std::string(tavro::haarcascade_path()), bundle.path() + "/haarcascade_frontalface_default.xml");
    EXPECT_STREQ(tavro::tracker_file_path(), "");

    // The tracker path stays empty until this file is put into the bundle.
    bundle.put("face_tracker_file_tavro_v1.tracker", "%YAML:1.0\n");
    EXPECT_EQ(std::string(tavro::tracker_file_path()), bundle.path() + "/face_tracker_file_tavro_v1.tracker");
}

TEST(Bundle, NamesThatLeaveTheBundleFindNothing)
{
    tavro_test::scoped_bundle bundle;
    EXPECT_EQ(NSBundle::mainBundle().pathForResource("../etc/passwd", ""), "");
    EXPECT_EQ(NSBundle::mainBundle().pathForResource("..", ""), "");
    EXPECT_EQ(NSBundle::mainBundle().pathForResource("", "xml"), "");
}

TEST(Bundle, DefaultBundleHoldsTheCascade)
{
    // The build lays out resources/ beside the test executables.
    EXPECT_NE(std::string(tavro::haarcascade_path()), "");
}
