/*
 * Checks the app's settings by name through the sharing configurator, and how AppSettings::load
 * lets a per-user settings.conf replace bundle values. AppFixture supplies the bundle and the user
 * files. A test replaces the bundle or writes the user file first, then builds the configurator or
 * calls load.
 */
#include "app_fixture.h"

#include "AppSettings.h"
#include "Foundation/NSValueObjects.h"
#include "SharingConfigurator.h"

namespace {
using tavro_test::AppFixture;

class SettingsTest : public AppFixture {};

// Turns a setting into its UTF-8 text; a null or non-string value gives a marker no expected text
// equals, so a wrong type fails the comparison instead of crashing.
std::string text(const std::shared_ptr<NSObject>& value)
{
    const auto string = std::dynamic_pointer_cast<NSString>(value);
    return string ? string->UTF8String() : "<not a string>";
}

TEST_F(SettingsTest, TheConfiguratorAnswersItsTenSettings)
{
    const SharingConfigurator settings;
    EXPECT_EQ(text(settings.settingNamed("appName")), "タヴロ");
    // The store link comes from the loaded settings; the next check makes sure this is not a match
    // of two empty strings.
    EXPECT_EQ(text(settings.settingNamed("appURL")), AppSettings::load().iOSStorePageURL);
    EXPECT_FALSE(AppSettings::load().iOSStorePageURL.empty());
    for (const char* name : {"twitterConsumerKey", "twitterSecret", "twitterCallbackUrl", "twitterUsername",
                             "facebookAppId", "facebookLocalAppId"}) {
        EXPECT_EQ(text(settings.settingNamed(name)), "") << name;
    }
    // The two flags differ in type, a Bool number and an Int number, so both the kind and the
    // value are checked.
    const auto force = std::dynamic_pointer_cast<NSNumber>(
        settings.settingNamed("forcePreIOS5TwitterAccess"));
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->kind(), NSNumber::Kind::Bool);
    EXPECT_FALSE(force->boolValue());
    const auto xauth = std::dynamic_pointer_cast<NSNumber>(settings.settingNamed("twitterUseXAuth"));
    ASSERT_NE(xauth, nullptr);
    EXPECT_EQ(xauth->kind(), NSNumber::Kind::Int);
    EXPECT_EQ(xauth->intValue(), 0);
    EXPECT_EQ(settings.settingNamed("noSuchSetting"), nullptr);
}

TEST_F(SettingsTest, WithoutADisplayNameAppNameIsNilAndTheRestStillAnswer)
{
    useBundleWith({{"Info.plist", infoPlist(std::string("1.0"), std::nullopt)}});
    const SharingConfigurator settings;
    EXPECT_EQ(settings.settingNamed("appName"), nullptr);
    // Every other listed setting still answers, so a missing display name empties only its own
    // entry.
    for (const auto& name : SharingKitConfiguration::settingNames()) {
        if (name != "appName") {
            EXPECT_NE(settings.settingNamed(name), nullptr) << name;
        }
    }
}

TEST_F(SettingsTest, TheDisplayNameIsReadAnewAtEachCall)
{
    useBundleWith({{"Info.plist", infoPlist(std::string("1.0"), std::string("A &amp; B"))}});
    const SharingConfigurator settings;
    EXPECT_EQ(text(settings.settingNamed("appName")), "A & B");
    // Replacing the bundle after construction changes the next answer, so the name is not cached
    // in the configurator.
    useBundleWith({{"Info.plist", infoPlist(std::string("1.0"), std::string("C"))}});
    EXPECT_EQ(text(settings.settingNamed("appName")), "C");
}

TEST_F(SettingsTest, PerUserSettingsWinAndMalformedValuesAreIgnored)
{
    // A comment, a valid key, an https link, a javascript: link and an unknown key; only the key
    // and the https link replace bundle values.
    writeUserFile("settings.conf",
                  "# mine\n"
                  "analytics_api_key = ZZZZZZZZZZ0000000000\n"
                  "ios_store_url = https://example.com/ios\n"
                  "android_store_url = javascript:alert(1)\n"
                  "unknown = 1\n");
    ::testing::internal::CaptureStderr();
    const auto settings = AppSettings::load();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.analyticsApiKey, "ZZZZZZZZZZ0000000000");
    EXPECT_EQ(settings.iOSStorePageURL, "https://example.com/ios");
    EXPECT_EQ(settings.androidStorePageURL.rfind("https://", 0), 0u) << "the bundle's link stays";

    // A key of the wrong length is dropped to empty, and the rejected value is not echoed to
    // stderr.
    writeUserFile("settings.conf", "analytics_api_key = SHORT\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AppSettings::load().analyticsApiKey, "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr().find("SHORT"), std::string::npos);
}
} // namespace
