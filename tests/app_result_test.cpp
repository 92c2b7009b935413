#include "app_fixture.h"

#include "ThirdViewController.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"

namespace {
using tavro_test::AppFixture;

UIImagePtr solidImage(size_t width, size_t height, std::array<uint8_t, 4> rgba)
{
    std::vector<uint8_t> bytes(width * height * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::copy(rgba.begin(), rgba.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    return UIImageWithRGBA(std::move(bytes), width, height, kCGImageAlphaLast, 1);
}

class ResultTest : public AppFixture {
protected:
    // The photo-choice screen on top of the title, then the segue to the
    // result screen with the two images handed over as the photo screen
    // hands them.
    std::shared_ptr<ThirdViewController> showResult(UIImagePtr original, UIImagePtr executed)
    {
        if (!launch())
            return nullptr;
        auto second = title()->storyboard()->instantiateViewControllerWithIdentifier("second");
        title()->presentViewController(second, false, nullptr);
        runUntil(0);
        auto segue = second->storyboard()->segueFrom(second->sceneName(), "toThirdSegue", second);
        if (!segue)
            return nullptr;
        auto third = std::dynamic_pointer_cast<ThirdViewController>(segue->destinationViewController());
        if (!third)
            return nullptr;
        third->setOriginalImage(std::move(original));
        third->setExecutedTavroImage(std::move(executed));
        segue->perform();
        runUntil(0);
        return third;
    }
};

TEST_F(ResultTest, TheSegueMakesTheResultScreenShowingTheConvertedPhoto)
{
    const auto original = solidImage(30, 40, {200, 0, 0, 255});
    const auto executed = solidImage(30, 40, {0, 200, 0, 255});
    const auto third = showResult(original, executed);
    ASSERT_NE(third, nullptr);
    ASSERT_TRUE(third->isViewLoaded());
    EXPECT_EQ(third->imageView()->image(), executed);
    EXPECT_EQ(third->originalImage(), original);
    EXPECT_EQ(third->imageView()->contentMode(), UIViewContentMode::ScaleAspectFit);
}

TEST_F(ResultTest, WithoutAConvertedPhotoThePickedPhotoIsShown)
{
    const auto original = solidImage(30, 40, {200, 0, 0, 255});
    const auto third = showResult(original, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->imageView()->image(), original);
}
} // namespace
