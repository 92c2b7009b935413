// A photo file dropped onto the window while the picker is open is picked,
// with the same checks as a tap in the picker; elsewhere a drop is ignored.
#include "photo_screen_fixture.h"

#include <fstream>

namespace {
using tavro_test::PhotoScreenFixture;

class WindowDropTest : public PhotoScreenFixture {
protected:
    // Reads the image view's current picture; static_pointer_cast does no type check, so the
    // imageView outlet must really be a UIImageView.
    static UIImagePtr shownPhoto(const std::shared_ptr<SecondViewController>& s)
    {
        return std::static_pointer_cast<UIImageView>(s->outlet("imageView"))->image();
    }
    // Taps btn_01 and runs the virtual clock through one transition so the picker is up; the
    // ASSERT_NE only ends this helper, so the calling test goes on after a failure.
    void openPicker(const std::shared_ptr<SecondViewController>& s)
    {
        window()->tap(centerOf(s->outlet("btn_01")));
        runUntil(now() + UIWindow::kTransitionSeconds);
        ASSERT_NE(picker(), nullptr);
    }
};
} // namespace

TEST_F(WindowDropTest, ADroppedPhotoFromOutsideTheLibraryIsPickedWhileThePickerIsOpen)
{
    const auto outside = root_ / "desktop";
    std::filesystem::create_directories(outside);
    // cv::Mat takes rows then columns, so the JPEG is 200 wide and 240 high; the width check at
    // the end of the test relies on this.
    ImageIO::writeImage(cv::Mat(240, 200, CV_8UC3, cv::Scalar(10, 120, 200)),
                        (outside / "dropped.jpg").string(), ImageIO::ImageFormat::JPEG);
    const auto s = openPhotoScreen();

    // The photo screen itself takes no files.
    EXPECT_FALSE(window()->dropFile((outside / "dropped.jpg").string()));
    EXPECT_EQ(shownPhoto(s), nullptr);

    openPicker(s);
    // The same file, from a folder outside the library, is accepted once the picker is open.
    EXPECT_TRUE(window()->dropFile((outside / "dropped.jpg").string()));
    EXPECT_EQ(count("イメージピッカーコントローラー"), 1);
    runUntil(now() + UIWindow::kTransitionSeconds);
    // The pick closes the picker only after one more transition.
    EXPECT_EQ(picker(), nullptr);
    ASSERT_NE(shownPhoto(s), nullptr);
    EXPECT_EQ(shownPhoto(s)->size().width, 200);
}

TEST_F(WindowDropTest, ADroppedFileThatIsNoPhotoIsNamedInAnAlertAndNothingElseHappens)
{
    const auto outside = root_ / "desktop";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "notes.txt") << "not a picture";
    const auto s = openPhotoScreen();
    openPicker(s);
    EXPECT_TRUE(window()->dropFile((outside / "notes.txt").string()));
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), std::optional<std::string>(UIImagePickerController::kUnreadableTitle));
    ASSERT_TRUE(alert->message());
    // rfind from position 0 only matches at the start, so the message must begin with the file
    // name.
    EXPECT_EQ(alert->message()->rfind("notes.txt", 0), 0u) << *alert->message();
    // While the alert is shown, a drop goes nowhere.
    EXPECT_FALSE(window()->dropFile((library_ / "portrait.png").string()));
    // Dismissing the alert leaves the picker open and picks nothing.
    alert->dismissWithClickedButtonIndex(0, true);
    EXPECT_NE(picker(), nullptr) << "the picker stays open";
    EXPECT_EQ(shownPhoto(s), nullptr);
    EXPECT_EQ(count("イメージピッカーコントローラー"), 0);
}
