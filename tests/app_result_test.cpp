/*
 * Drives the result screen (ThirdViewController) end to end inside the app fixture's simulated
 * clock and window. Each test launches the app, presents the photo-choice screen and follows its
 * segue with a picked photo and an optional converted image. It then checks the layout, the timed
 * reveal, the compare hold, saving to the album folder, sharing through compose sheets and the
 * outbox, retry and the two ad banners. runUntil moves the main run loop's clock, so the order of
 * runUntil calls and touches decides which timed step a check sees. Saves run on a worker in real
 * time and are awaited before their answers run on the main queue, and tests that fork stop the
 * dispatch workers first so that only the forking thread exists in the child.
 */
#include "app_fixture.h"

#include "Dispatch/DispatchWorkerPool.h"
#include "FallbackAd/FallbackAdView.h"
#include "Foundation/FileWriting.h"
#include "Foundation/NSValueObjects.h"
#include "ImageIO/ImageIO.h"
#include "Photos/PhotoAlbum.h"
#include "SecondViewController.h"
#include "Social/SLComposeViewController.h"
#include "ThirdViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIWindow.h"
#include "iAd/ADBannerView.h"
#include "memory_limited_child.h"
#include "sanitizer_address_space.h"
#include "text_files.h"

#include <array>
#include <grp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {
using tavro_test::AppFixture;
using tavro_test::read_file;
namespace fs = std::filesystem;

// Every pixel gets the same four bytes, laid out row after row with alpha last, so the image has a
// single known colour that pixel checks can look for.
UIImagePtr solidImage(size_t width, size_t height, std::array<uint8_t, 4> rgba)
{
    // Four bytes per pixel: for example, 300 x 400 gives 480,000 bytes, and the loop stamps rgba
    // at offsets 0, 4, 8 and so on.
    std::vector<uint8_t> bytes(width * height * 4);
    for (size_t i = 0; i < bytes.size(); i += 4)
        std::copy(rgba.begin(), rgba.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
    return UIImageWithRGBA(std::move(bytes), width, height, kCGImageAlphaLast, 1);
}

// The picked photo and the converted result get clearly different colours, so a screenshot pixel
// tells which of the two is on screen.
const std::array<uint8_t, 4> kPhotoRed{200, 30, 30, 255};
const std::array<uint8_t, 4> kResultGreen{30, 170, 60, 255};

CGPoint centreOf(const UIView& view) { return view.center(); }

// Lists the entry names directly inside folder, sorted so that tests can compare whole lists. A
// missing path or a plain file gives an empty list, because is_directory with an error code
// reports false there rather than throwing.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    if (fs::is_directory(folder, error))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets a fresh root from AppFixture, an album path under it and a settings file naming
// that path. Tests that loop over cases call TearDown and then SetUp themselves, so each case
// starts clean.
class ResultTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Only the path is set here and no folder is created, so the save code must make the
        // folder or fail when something else is in the way.
        album_ = root_ / "album";
        // Settings exist before any launch. Tests that need accounts or another album path rewrite
        // them before showing the screen.
        settings("");
    }

    // The per-user settings: the album folder and any further lines.
    void settings(const std::string& more)
    {
        // The whole file is rewritten, so each call replaces the extra lines of any earlier call.
        writeUserFile("settings.conf", "photo_album = " + album_.string() + "\n" + more);
    }

    // The photo-choice screen on top of the title, then the segue to the
    // result screen with the two images handed over as the photo screen
    // hands them. The clock stays at 0.
    std::shared_ptr<ThirdViewController> showResult(UIImagePtr original, UIImagePtr executed,
                                                    double height = 568)
    {
        // Stored before launch so that the launch finds it already set.
        NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(1.0f), "version");
        if (!launch(height))
            return nullptr;
        auto second = title()->storyboard()->instantiateViewControllerWithIdentifier("second");
        title()->presentViewController(second, false, nullptr);
        // runUntil(0) runs the work that is due at time 0 without moving the clock, which lets the
        // presentation of the photo screen finish.
        runUntil(0);
        auto segue = second->storyboard()->segueFrom(second->sceneName(), "toThirdSegue", second);
        if (!segue)
            return nullptr;
        // The cast gives nullptr if the segue leads anywhere but the result screen, and the test's
        // ASSERT_NE then stops it.
        auto third = std::dynamic_pointer_cast<ThirdViewController>(segue->destinationViewController());
        if (!third)
            return nullptr;
        // Both images are handed over before perform, so the screen has them when it loads. A null
        // converted image puts the screen in its failure state.
        third->setOriginalImage(std::move(original));
        third->setExecutedTavroImage(std::move(executed));
        segue->perform();
        runUntil(0);
        return third;
    }

    std::shared_ptr<ThirdViewController> showSuccess()
    {
        // Two 3:4 images of 300 x 400, the shape most tests use. The composite drawn from them is
        // 600 x 467, as the save cases check.
        return showResult(solidImage(300, 400, kPhotoRed), solidImage(300, 400, kResultGreen));
    }

    // The tap goes through the window at the view's centre, so hit-testing and the hidden,
    // transparent and disabled states apply as they would to a finger.
    void tap(const UIViewPtr& view) { window()->tap(centreOf(*view)); }

    // Null when no alert is up. Many checks read a null here as "nothing was raised".
    static UIAlertViewPtr alert() { return UIApplication::sharedApplication()->visibleAlert(); }

    static void answer(long index)
    {
        // An ASSERT inside a helper returns only from the helper. The failure is still recorded,
        // but the calling test carries on.
        ASSERT_NE(alert(), nullptr);
        alert()->dismissWithClickedButtonIndex(index, true);
        // A save is written on a worker in real time; its answer then waits
        // on the main queue for the clock to move.
        ASSERT_TRUE(PhotoAlbumWaitForSaves(std::chrono::seconds(60)));
    }

    // Finds the system banner by its type among the screen's direct subviews only, and returns
    // null if none is there.
    static ADBannerViewPtr systemBanner(const ThirdViewController& screen)
    {
        for (const auto& view : const_cast<ThirdViewController&>(screen).view()->subviews())
            if (auto banner = std::dynamic_pointer_cast<ADBannerView>(view))
                return banner;
        return nullptr;
    }

    fs::path album_;
};

// --- Loading, the border and the reveal -----------------------------------

TEST_F(ResultTest, BothLayoutsWireEveryOutletActionAndTheBannerDelegate)
{
    // The two screen heights, in points, that the layouts are built for.
    for (const double height : {568.0, 480.0}) {
        SCOPED_TRACE(height);
        ::testing::internal::CaptureStderr();
        const auto third = showSuccess();
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(log.find("storyboard"), std::string::npos) << log;
        // Every outlet must be non-null, at both heights.
        EXPECT_TRUE(third->image_00() && third->btn_con() && third->saveButton() && third->shareButton()
                    && third->retryButton() && third->failureButton() && third->compareButton()
                    && third->blackBackground() && third->fallbackAdView());
        const auto banner = systemBanner(*third);
        ASSERT_NE(banner, nullptr);
        // Both sides are converted to the delegate interface before comparing. Converting to a
        // base class can move the pointer when there are several bases, so the screen's own
        // address would not compare equal.
        EXPECT_EQ(banner->delegate().get(), static_cast<ADBannerViewDelegate*>(third.get()));
        EXPECT_EQ(third->fallbackAdView()->delegate().get(),
                  static_cast<FallbackAdViewDelegate*>(third.get()));
        // A fresh fixture for the next height. Without it, the second launch would start on the
        // first run's window and files.
        TearDown();
        SetUp();
    }
}

// One border layout: the picked photo's pixel size, the screen height and the frame the border
// view must take. The converted image is a fixed 30 x 30, because the border follows only the
// picked photo.
struct BorderCase {
    const char* name;
    size_t width, height;
    double screenHeight;
    CGRect expected; // frame
};

// gtest prints a parameter through PrintTo, and printing just the name keeps failure messages
// short.
void PrintTo(const BorderCase& c, std::ostream* os) { *os << c.name; }

class BorderTest : public ResultTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderTest, TheWhiteBorderFollowsThePickedPhotosShape)
{
    const auto& c = GetParam();
    const auto third = showResult(solidImage(c.width, c.height, kPhotoRed), solidImage(30, 30, kResultGreen),
                                  c.screenHeight);
    ASSERT_NE(third, nullptr);
    // back() is the white border view drawn behind the photo.
    const auto back = third->back();
    ASSERT_NE(back, nullptr);
    const CGRect f = back->frame();
    // Each edge is compared within 1e-3 points, to allow for floating-point rounding in the layout
    // arithmetic.
    EXPECT_NEAR(f.origin.x, c.expected.origin.x, 1e-3);
    EXPECT_NEAR(f.origin.y, c.expected.origin.y, 1e-3);
    EXPECT_NEAR(f.size.width, c.expected.size.width, 1e-3);
    EXPECT_NEAR(f.size.height, c.expected.size.height, 1e-3);
    EXPECT_EQ(back->layer().shadowOpacity, 0.5);
    EXPECT_EQ(back->layer().shadowRadius, 5.0);
    // Directly below the image view.
    const auto& subviews = third->view()->subviews();
    // Subviews run from back to front, so the element right after the border is the one drawn
    // directly over it.
    const auto at = std::find(subviews.begin(), subviews.end(), back);
    // Guards the dereference below: the border must not be the last subview.
    ASSERT_NE(at + 1, subviews.end());
    EXPECT_EQ(*(at + 1), third->imageView());
}

// The cases are a photo with the same 15:16 shape as 300 x 320, a square, a tall 3:4, a wide 2:1
// on the short screen and a square on the short screen. The last argument names each instance
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BorderTest,
    ::testing::Values(BorderCase{"exactly_15_to_16", 300, 320, 568, CGRectMake(0, 65, 320, 340)},
                      BorderCase{"square", 500, 500, 568, CGRectMake(0, 75, 320, 320)},
                      BorderCase{"three_by_four", 3000, 4000, 568, CGRectMake(30, 65, 260, 340)},
                      BorderCase{"wide_on_480", 400, 200, 480, CGRectMake(0, 120, 320, 170)},
                      BorderCase{"square_on_480", 320, 320, 480, CGRectMake(0, 45, 320, 320)}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses strict comparisons, so rectangles that only touch do not count as overlapping. For example,
// a at x 0 with width 84 and b at x 84 fail on 84 < 84.
bool overlaps(CGRect a, CGRect b)
{
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width
        && a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

// Each side moves out by `by`. With a 5-point shadow radius, a 260 x 340 frame at (30, 65) grows
// to 270 x 350 at (25, 60).
CGRect grown(CGRect r, double by)
{
    return CGRectMake(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by);
}

// The photo as an aspect-fit image view draws it, in its superview's points.
CGRect drawnPhoto(const UIImageView& view)
{
    const CGRect box = view.frame();
    const CGSize size = view.image()->size();
    // Aspect fit scales by the smaller ratio and centres the result. For a 300 x 400 image in a
    // 320 x 340 box, the scale is min(1.067, 0.85) = 0.85, so the image is drawn 255 x 340 with an
    // x offset of (320 - 255) / 2 = 32.5.
    const double scale = std::min(box.size.width / size.width, box.size.height / size.height);
    const double w = size.width * scale, h = size.height * scale;
    return CGRectMake(box.origin.x + (box.size.width - w) / 2, box.origin.y + (box.size.height - h) / 2, w,
                      h);
}

// The hold-to-compare button lies beside the result, never over the photo
// or its border and shadow, whatever the photo's shape, at both heights; it
// stays on the screen, clear of the other buttons and the banners.
TEST_F(ResultTest, TheCompareButtonNeverCoversThePhoto)
{
    // Shapes run from tall to very wide: 3:4, 1:10, square, 4:3 and 10:1. With two heights that
    // makes ten runs.
    const std::pair<size_t, size_t> shapes[] = {{300, 400}, {100, 1000}, {400, 400}, {400, 300}, {1000, 100}};
    for (const double height : {568.0, 480.0})
        for (const auto& [w, h] : shapes) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " on "
                         + std::to_string(std::lround(height)));
            const auto third = showResult(solidImage(w, h, kPhotoRed), solidImage(w, h, kResultGreen),
                                          height);
            ASSERT_NE(third, nullptr);
            const auto button = third->compareButton();
            const CGRect frame = button->frame();
            EXPECT_EQ(button->superview(), third->view());
            // The button keeps a fixed size of 84 x 30 in every layout.
            EXPECT_EQ(frame.size.width, 84);
            EXPECT_EQ(frame.size.height, 30);
            EXPECT_FALSE(overlaps(frame, drawnPhoto(*third->imageView()))) << "over the photo";
            // The border's shadow radius counts as part of its footprint, so the button must clear
            // the grown frame.
            EXPECT_FALSE(overlaps(frame, grown(third->back()->frame(), third->back()->layer().shadowRadius)))
                << "over the border";
            // The button must lie inside the 320-point-wide screen of the given height.
            EXPECT_TRUE(frame.origin.x >= 0 && frame.origin.y >= 0 && frame.origin.x + frame.size.width <= 320
                        && frame.origin.y + frame.size.height <= height);
            for (const UIViewPtr& other : {UIViewPtr(third->saveButton()), UIViewPtr(third->shareButton()),
                                           UIViewPtr(third->retryButton()), UIViewPtr(systemBanner(*third)),
                                           UIViewPtr(third->fallbackAdView())})
                EXPECT_FALSE(overlaps(frame, other->frame()));
            // Held, the picked photo takes the result's place, as uncovered.
            runUntil(2.5);
            // By 2.5 seconds the reveal and the button fade are over. While the button is held,
            // the image view shows the original, whose drawn rectangle is checked again.
            window()->touchDown(centreOf(*button));
            EXPECT_EQ(third->imageView()->image(), third->originalImage());
            EXPECT_FALSE(overlaps(frame, drawnPhoto(*third->imageView())));
            window()->touchUp(centreOf(*button));
            // A fresh fixture for each shape and height.
            TearDown();
            SetUp();
        }
}

TEST_F(ResultTest, TheRevealFadesTheCoverThenTheButtonsAndPlaysTheSuccessSound)
{
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    // The cover sits over the result during the reveal.
    const auto cover = third->revealCover();
    EXPECT_EQ(third->imageView()->image(), third->executedTavroImage());
    EXPECT_TRUE(third->failureButton()->isHidden());
    EXPECT_DOUBLE_EQ(cover->presentedAlpha(), 1.0);
    // With interaction off, the cover lets touches through to the views under it.
    EXPECT_FALSE(cover->isUserInteractionEnabled());
    // Save, share and retry start invisible and take touches exclusively, so one of them cannot be
    // pressed together with another. Compare is not exclusive, so it can be held while other
    // touches happen.
    for (const auto& b : {third->saveButton(), third->shareButton(), third->retryButton()}) {
        EXPECT_EQ(b->alpha(), 0);
        EXPECT_TRUE(b->isExclusiveTouch());
    }
    EXPECT_FALSE(third->compareButton()->isExclusiveTouch());

    // Halfway through the fade the cover is neither opaque nor gone; by 1.0 it has reached zero.
    runUntil(0.5);
    EXPECT_GT(cover->presentedAlpha(), 0.05);
    EXPECT_LT(cover->presentedAlpha(), 0.95);
    // Transparent buttons take no touches during the reveal.
    tap(third->saveButton());
    EXPECT_EQ(alert(), nullptr);
    // The success sound has not played yet at 0.5 seconds.
    EXPECT_TRUE(playsOf("Surprise.mp3").empty());

    // At 1.0 the cover's fade has ended and the sound is logged at exactly that time. The save
    // button is still at alpha 0, so the buttons fade in only after the cover.
    runUntil(1.0);
    EXPECT_DOUBLE_EQ(cover->presentedAlpha(), 0.0);
    EXPECT_EQ(third->blackBackground()->alpha(), 0);
    EXPECT_EQ(cover->superview(), third->view()) << "the cover stays, transparent";
    ASSERT_EQ(playsOf("Surprise.mp3").size(), 1u);
    EXPECT_DOUBLE_EQ(playsOf("Surprise.mp3")[0].time, 1.0);
    EXPECT_EQ(third->effectAudio()->volume(), 1.0f);
    EXPECT_NEAR(third->saveButton()->presentedAlpha(), 0.0, 1e-9);

    // By 2.0 the three buttons are fully shown, and a tap on save now raises its alert.
    runUntil(2.0);
    for (const auto& b : {third->saveButton(), third->shareButton(), third->retryButton()})
        EXPECT_DOUBLE_EQ(b->presentedAlpha(), 1.0);
    tap(third->saveButton());
    ASSERT_NE(alert(), nullptr);
}

TEST_F(ResultTest, TheFailureStateShowsThePickedPhotoAndOnlyRetryWorks)
{
    const auto original = solidImage(300, 400, kPhotoRed);
    // A Twitter account is present, so the disabled share button is checked with an account
    // configured.
    settings("twitter_account = @someone\n");
    // No converted image gives the failure state.
    const auto third = showResult(original, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->imageView()->image(), original);
    EXPECT_FALSE(third->failureButton()->isHidden());
    EXPECT_EQ(third->compareButton()->alpha(), 0);
    EXPECT_FALSE(third->compareButton()->isEnabled());
    EXPECT_FALSE(third->saveButton()->isEnabled());
    EXPECT_FALSE(third->shareButton()->isEnabled());
    EXPECT_TRUE(third->retryButton()->isEnabled());
    EXPECT_EQ(third->blackBackground()->alpha(), 1) << "only a success fades the backdrop";

    runUntil(2.0);
    // The failure sound plays in place of the success sound.
    EXPECT_EQ(playsOf("sippai.wav").size(), 1u);
    EXPECT_TRUE(playsOf("Surprise.mp3").empty());
    EXPECT_DOUBLE_EQ(third->saveButton()->presentedAlpha(), 1.0) << "save and share appear, disabled";
    // Taps on disabled buttons raise no alert.
    tap(third->saveButton());
    tap(third->shareButton());
    tap(third->compareButton());
    EXPECT_EQ(alert(), nullptr);
    // Even a stray save answer writes nothing and draws no composite.
    const auto stray = UIAlertView::initWithTitle(std::string("画像の保存"), std::nullopt, nullptr,
                                                  "キャンセル", {"a", "b"});
    // The delegate method is called directly, past the disabled button, with both save choices: 2
    // and then 1.
    third->alertView_clickedButtonAtIndex(*stray, 2);
    third->alertView_clickedButtonAtIndex(*stray, 1);
    // Gives any queued answer time to run before checking that nothing was written.
    runUntil(2.1);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(third->compareImg(), nullptr);
    EXPECT_TRUE(filesIn(album_).empty());
    // The share outbox under home stays empty as well.
    EXPECT_TRUE(filesIn(root_ / "home" / "outbox").empty());

    // Retry is the only working button and presents a fresh photo-choice screen.
    tap(third->retryButton());
    EXPECT_NE(std::dynamic_pointer_cast<SecondViewController>(third->presentedViewController()), nullptr);
}

// --- Compare ---------------------------------------------------------------

TEST_F(ResultTest, HoldingCompareShowsThePickedPhotoUntilReleasedInsideOrOutside)
{
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    const auto button = third->compareButton();
    const CGPoint inside = centreOf(*button);

    // It answers from the start, during the reveal (once the screen's
    // presentation is over).
    runUntil(0.6);
    // At 0.6 the screen's own presentation is over, but the reveal is still running.
    window()->touchDown(inside);
    EXPECT_EQ(third->imageView()->image(), third->originalImage());
    // While the button is held, the black backdrop is shown behind the picked photo; it is hidden
    // again on release.
    EXPECT_FALSE(third->blackBackground()->isHidden());
    window()->touchUp(inside);
    EXPECT_EQ(third->imageView()->image(), third->executedTavroImage());
    EXPECT_TRUE(third->blackBackground()->isHidden());

    // After the reveal, the press is released at (20, 20), outside the button, and still restores
    // the result.
    runUntil(3);
    window()->touchDown(inside);
    EXPECT_EQ(third->imageView()->image(), third->originalImage());
    window()->touchUp(CGPointMake(20, 20));
    EXPECT_EQ(third->imageView()->image(), third->executedTavroImage());
    EXPECT_TRUE(third->blackBackground()->isHidden());
    EXPECT_EQ(third->blackBackground()->alpha(), 0) << "the hold changes only the hidden flag";

    // Four events are logged in order: touch, release inside, touch, release outside.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"比較ボタン触れる", "比較ボタン内で離す", "比較ボタン触れる",
                                        "比較ボタン外で離す"}));
}

// --- Save ------------------------------------------------------------------

struct SaveCase {
    const char* name;
    // The button index answered on the save alert: 0 cancels, 1 saves the converted image only, 2
    // saves the before/after composite.
    long answer;
    const char* event;    // nullptr: nothing logged
    double width, height; // of the saved file; 0: nothing saved
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveTest : public ResultTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveTest, EachAnswerOfTheSaveAlertWritesItsPicture)
{
    const auto& c = GetParam();
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    // By 2 seconds the buttons are shown and take taps.
    runUntil(2);
    tap(third->saveButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), std::optional<std::string>("画像の保存"));
    EXPECT_EQ(alert()->message(), std::optional<std::string>("保存する画像を選んでください"));
    // Cancel, converted only and before/after, in that order.
    ASSERT_EQ(alert()->numberOfButtons(), 3);
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "キャンセル");
    EXPECT_EQ(alert()->buttonTitleAtIndex(1), "変換後だけ");
    EXPECT_EQ(alert()->buttonTitleAtIndex(2), "前後比較");
    // answer waits for the worker's write, and runUntil(2.1) then lets the answer run on the main
    // queue.
    answer(c.answer);
    runUntil(2.1);

    const auto files = filesIn(album_);
    // A zero width marks the cancel case: no file, no answer alert and no event.
    if (c.width == 0) {
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(alert(), nullptr);
        EXPECT_TRUE(events().empty());
        return;
    }
    EXPECT_EQ(events(), std::vector<std::string>{c.event});
    ASSERT_EQ(files.size(), 1u);
    // The saved file is read back, so its pixel size is checked rather than assumed.
    const auto saved = UIImageWithContentsOfPNGFile((album_ / files[0]).string());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->size().width, c.width);
    EXPECT_EQ(saved->size().height, c.height);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), std::optional<std::string>(""));
    EXPECT_EQ(alert()->message(), std::optional<std::string>("画像を保存しました"));
    EXPECT_EQ(alert()->numberOfButtons(), 1);
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "OK");
    // The answer alert has only OK and no delegate, so dismissing it starts nothing further.
    EXPECT_EQ(alert()->delegate(), nullptr);
}

// Two 300 x 400 images side by side make 600 points of width, and 67 rows are added to the
// 400-high photos, giving 467.
INSTANTIATE_TEST_SUITE_P(Answers, SaveTest,
                         ::testing::Values(SaveCase{"cancel", 0, nullptr, 0, 0},
                                           SaveCase{"converted_only", 1, "変換後画像を保存する", 300, 400},
                                           SaveCase{"before_and_after", 2, "比較画像を保存する", 600, 467}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultTest, AnAlbumThatCannotBeWrittenReportsFailureAndLeavesNothing)
{
    // The album path names a file, so no folder can be made there.
    {
        // A plain file sits at the album path before the screen exists.
        std::ofstream(album_) << "not a folder";
    }
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    // Both save choices must fail the same way. Each failure alert is dismissed with answer(0)
    // before the next try.
    for (const long choice : {1L, 2L}) {
        tap(third->saveButton());
        answer(choice);
        // Runs the main-queue work due at the current time without moving the clock, which
        // delivers the save's answer.
        runUntil(NSRunLoop::mainRunLoop().currentTime());
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), std::optional<std::string>("画像の保存に失敗しました"));
        answer(0);
    }
    // The file that stood in the way is left unchanged.
    EXPECT_EQ(read_file(album_), "not a folder");
    // Nothing else is created under root: only the album file and the home folder exist.
    EXPECT_EQ(filesIn(root_), (std::vector<std::string>{"album", "home"}));

    // A folder without write permission: the same, and nothing half-written.
    if (::geteuid() != 0) {
        fs::remove(album_);
        fs::create_directories(album_);
        // Read and search are allowed, but writing is not.
        fs::permissions(album_, fs::perms::owner_read | fs::perms::owner_exec);
        tap(third->saveButton());
        answer(1);
        runUntil(NSRunLoop::mainRunLoop().currentTime());
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), std::optional<std::string>("画像の保存に失敗しました"));
        // Owner rights are restored before the folder is listed, so it can be read and later
        // removed.
        fs::permissions(album_, fs::perms::owner_all);
        EXPECT_TRUE(filesIn(album_).empty());
    }
}

// A save whose file names the system refuses ends with the failure alert;
// it once tried further names for ever on the main thread. A 4,080-byte
// album folder can be made, but no file name fits inside it.
TEST_F(ResultTest, AnAlbumWhoseFileNamesAreRefusedReportsFailure)
{
    fs::path album = root_;
    while (album.string().size() < 4080)
        album /= std::string(std::min<std::size_t>(200, 4080 - album.string().size() - 1), 'l');
    ASSERT_EQ(album.string().size(), 4080u);
    // Both the fixture's path and the settings file now name the long folder.
    album_ = album;
    settings("");
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->saveButton());
    answer(1);
    runUntil(NSRunLoop::mainRunLoop().currentTime());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), std::optional<std::string>("画像の保存に失敗しました"));
}

// Root passes every permission check, so as root (as CI runs) the save is
// made in a child process that has become the unprivileged user 65534;
// everything up to the save choice is done before, and the child needs only
// to read the settings and try the album folder.
TEST_F(ResultTest, AnAlbumFolderWithoutSearchPermissionReportsFailure)
{
    // Read and write are allowed without search, so no entry inside the folder can be reached.
    fs::create_directories(album_);
    fs::permissions(album_, fs::perms::owner_read | fs::perms::owner_write);
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->saveButton());
    ASSERT_NE(alert(), nullptr);
    // The save of the converted photo and its alert: "" when it fails as it
    // should, else what went wrong.
    const auto saveFails = [this]() -> std::string {
        // If the settings cannot be read, the album folder reported differs from the fixture's
        // path.
        if (PhotoAlbumFolder() != album_.string())
            return "the settings naming the album cannot be read";
        // Chooses to save the converted image only.
        alert()->dismissWithClickedButtonIndex(1, true);
        if (!PhotoAlbumWaitForSaves(std::chrono::seconds(60)))
            return "the save did not end";
        runUntil(NSRunLoop::mainRunLoop().currentTime());
        if (!alert() || alert()->message() != std::optional<std::string>("画像の保存に失敗しました"))
            return "no failure alert after the save";
        return "";
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(saveFails(), "");
    } else {
        // Only this thread goes on in the child: the workers end first. The
        // per-user folder and its settings are made readable to the user.
        ASSERT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
        // Search permission only, so user 65534 can pass through these folders without listing
        // them.
        for (const fs::path& folder : {root_, root_ / "home"})
            fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
        fs::permissions(root_ / "home" / "settings.conf", fs::perms::others_read, fs::perm_options::add);
        int report[2];
        // The pipe carries the child's problem text to the parent. An empty string means the save
        // failed as expected.
        ASSERT_EQ(::pipe(report), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(report[0]);
            const gid_t nobody = 65534;
            // Groups are dropped first, then the group, then the user. setuid has to come last
            // because, once the uid is unprivileged, setgid and setgroups would be refused. The
            // geteuid check confirms the change took hold.
            const std::string problem = ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0
                    || ::setuid(nobody) != 0 || ::geteuid() == 0
                ? "cannot become the unprivileged user"
                : saveFails();
            // _exit skips destructors and exit handlers, so the child does not run the parent's
            // test teardown. Status 2 tells the parent that the report could not be sent.
            if (::write(report[1], problem.data(), problem.size()) < 0)
                ::_exit(2);
            ::_exit(0);
        }
        ::close(report[1]);
        std::string problem;
        char buffer[256];
        // Collects everything the child wrote, 256 bytes at a time, until end-of-file.
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
            problem.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Anything but a normal exit with status 0 fails, including a signal or a failed write.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended abnormally: " << status;
        EXPECT_EQ(problem, "");
    }
    // Owner rights are restored so the folder can be listed and removed.
    fs::permissions(album_, fs::perms::owner_all);
    EXPECT_TRUE(filesIn(album_).empty());
}

TEST_F(ResultTest, TheCompositeIsDrawnOnceAndEverySaveWritesANewFile)
{
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->saveButton());
    // Chooses the composite. The second runUntil(2) does not move the clock; it only runs the
    // answer now queued.
    answer(2);
    runUntil(2);
    const auto first = third->compareImg();
    answer(0);
    tap(third->saveButton());
    answer(2);
    runUntil(2);
    answer(0);
    // The same image object after the second save shows the composite was not drawn again.
    EXPECT_EQ(third->compareImg(), first);
    // Two saves leave two files, so the second save did not reuse or overwrite the first name.
    EXPECT_EQ(filesIn(album_).size(), 2u);
    // Sharing afterwards reuses it.
    EXPECT_EQ(third->shareHelper()->image(), first);
}

// The before/after composite of a big photo with too little memory left to
// draw it: the save fails as any failed save does, nothing is written, and
// the screen goes on.
TEST_F(ResultTest, ACompositeThatDoesNotFitInMemoryFailsTheSaveAndTheScreenGoesOn)
{
    // Skipped under a sanitizer because it reserves address space.
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    // The composite is 5000 x 2500 pixels, 50 MB; the child may take 24 MB,
    // room for the save's worker thread but not for the composite.
    const auto third = showResult(solidImage(2500, 2500, kPhotoRed), solidImage(2500, 2500, kResultGreen));
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->saveButton());
    // The child has none of the parent's threads: its save starts a worker
    // of its own.
    ASSERT_TRUE(DispatchWorkerPool::shared().stopAndJoin(std::chrono::seconds(30)));
    // Runs the lambda in a child limited to 24 << 20 = 25,165,824 bytes of address space and
    // returns the child's wait status. The lambda's return value is the exit code that the message
    // below lists.
    const int status = tavro_test::inMemoryLimitedChild(24u << 20, [&] {
        answer(2);
        if (!PhotoAlbumWaitForSaves(std::chrono::seconds(60)))
            return 4;
        runUntil(NSRunLoop::mainRunLoop().currentTime());
        if (!alert() || alert()->message() != std::optional<std::string>("画像の保存に失敗しました"))
            return 1;
        answer(0);
        if (!filesIn(album_).empty())
            return 2;
        tap(third->saveButton());
        // The save button must still raise the save alert after the failure.
        return alert() && alert()->title() == std::optional<std::string>("画像の保存") ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: no failure alert, 2: a file written, 3: the save button no longer works, 4: the save never ended, "
           "121: an exception";
}

// The composite of a large photo takes a while to draw and write: the save
// alert goes at once, the screen goes on drawing and taking touches while
// the save is written, and its answer comes when it is done.
TEST_F(ResultTest, TheScreenDrawsAndTakesTouchesWhileASaveIsWritten)
{
    // State shared between the save hook on the writing thread and the test thread, all guarded by
    // the mutex. mainThread is recorded when the gate is created on the test thread.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, open = false, onMainThread = false;
        const std::thread::id mainThread = std::this_thread::get_id();
    };
    // A shared_ptr, so the hook's copy keeps the gate alive for as long as the hook can run.
    const auto gate = std::make_shared<Gate>();
    // Runs when a save starts writing. It records which thread that is, wakes the test, then
    // blocks until released or until its timeout ends.
    PhotoAlbumSetSaveHook([gate] {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->started = true;
        gate->onMainThread = std::this_thread::get_id() == gate->mainThread;
        gate->changed.notify_all();
        // A save on the main thread cannot be let go by the test.
        gate->changed.wait_for(lock, std::chrono::seconds(gate->onMainThread ? 2 : 60), [&] { return gate->open; });
    });
    const auto release = [gate] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    };
    // The destructor runs on every exit, including an ASSERT's early return. It opens the gate
    // first so a blocked save can end, then removes the hook.
    struct Unhook {
        std::function<void()> release;
        ~Unhook()
        {
            release();
            PhotoAlbumSetSaveHook(nullptr);
        }
    } unhook{release};

    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->saveButton());
    ASSERT_NE(alert(), nullptr);
    // Dismissed directly rather than through answer, which would wait for a save that the closed
    // gate holds back.
    alert()->dismissWithClickedButtonIndex(2, true);
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        // Waits up to 30 seconds for the hook to report that the save has started.
        ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->started; }));
        EXPECT_FALSE(gate->onMainThread) << "the save was written on the main thread";
    }
    // The clock moves while the save is blocked, which shows the main loop keeps running.
    runUntil(2.5);
    EXPECT_EQ(alert(), nullptr) << "the save alert has gone and no answer has come yet";
    // The snapshot proves drawing still works during the save; the PNG is kept for a person to
    // look at.
    const auto shot = UIWindowSnapshot(*window());
    ASSERT_NE(shot, nullptr);
    UIImageWritePNGFile(*shot, "result-while-saving.png");
    const CGPoint compare = centreOf(*third->compareButton());
    window()->touchDown(compare);
    EXPECT_EQ(third->imageView()->image(), third->originalImage()) << "the compare button answers";
    window()->touchUp(compare);
    // No file can exist yet, because the gate still holds the write.
    EXPECT_TRUE(filesIn(album_).empty());

    // The write is let go and awaited, and the clock step to 2.6 then delivers its answer.
    release();
    ASSERT_TRUE(PhotoAlbumWaitForSaves(std::chrono::seconds(60)));
    runUntil(2.6);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), std::optional<std::string>("画像を保存しました"));
    EXPECT_EQ(filesIn(album_).size(), 1u);
    EXPECT_NE(third->compareImg(), nullptr);
}

// --- Share -----------------------------------------------------------------

struct ShareCase {
    const char* name;
    const char* accounts; // settings lines
    long answer;
    const char* alertMessage; // nullptr: no alert
    const char* sheetService; // nullptr: no sheet
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareTest : public ResultTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareTest, TheShareAlertOpensTheSheetOnlyForAServiceWithAnAccount)
{
    const auto& c = GetParam();
    // The account lines are written before the screen is shown.
    settings(c.accounts);
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), std::optional<std::string>("SNSでシェア"));
    EXPECT_EQ(alert()->message(), std::optional<std::string>(""));
    EXPECT_EQ(alert()->buttonTitleAtIndex(0), "キャンセル");
    EXPECT_EQ(alert()->buttonTitleAtIndex(1), "Twitter");
    EXPECT_EQ(alert()->buttonTitleAtIndex(2), "Facebook");
    // The alert's delegate is the share helper, not the screen.
    EXPECT_EQ(alert()->delegate(), third->shareHelper());
    answer(c.answer);
    // Gives the sheet or the answer alert time to appear.
    runUntil(3);

    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    if (c.alertMessage) {
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->message(), std::optional<std::string>(c.alertMessage));
        EXPECT_EQ(alert()->buttonTitleAtIndex(0), "OK");
    } else {
        EXPECT_EQ(alert(), nullptr);
    }
    if (!c.sheetService) {
        EXPECT_EQ(sheet, nullptr);
        return;
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->serviceType(), c.sheetService);
    EXPECT_EQ(sheet->initialText(), "#タヴロ");
    // Two store links, with iOS first.
    ASSERT_EQ(sheet->urls().size(), 2u);
    EXPECT_EQ(sheet->urls()[0]->absoluteString(), ShareHelper::iOSStorePageURL()->absoluteString());
    EXPECT_EQ(sheet->urls()[1]->absoluteString(), ShareHelper::androidStorePageURL()->absoluteString());
    ASSERT_EQ(sheet->images().size(), 1u);
    // The sheet shares the composite image object itself.
    EXPECT_EQ(sheet->images()[0], third->compareImg());
}

// The cases are cancel, Twitter with no account at all, Facebook when only Twitter has an account,
// and each service with its own account.
INSTANTIATE_TEST_SUITE_P(
    Answers, ShareTest,
    ::testing::Values(ShareCase{"cancel", "twitter_account = a\n", 0, nullptr, nullptr},
                      ShareCase{"twitter_without_account", "", 1, "端末にアカウントが登録されていません。",
                                nullptr},
                      ShareCase{"facebook_asked_on_its_own", "twitter_account = a\n", 2,
                                "端末にアカウントが登録されていません。", nullptr},
                      ShareCase{"twitter", "twitter_account = a\n", 1, nullptr, SLServiceTypeTwitter},
                      ShareCase{"facebook", "facebook_account = b\n", 2, nullptr, SLServiceTypeFacebook}),
    [](const auto& info) { return std::string(info.param.name); });

// The messaging app's path: the picture goes onto the general pasteboard as
// PNG data and the application is asked to open the address that names it.
TEST_F(ResultTest, SharingToTheMessagingAppPutsThePictureOnThePasteboardAndOpensItsAddress)
{
    // Six different pixels, one half transparent: the PNG must keep each.
    const std::vector<uint8_t> rgba{255, 0, 0, 255, 0,  255, 0,  255, 0, 0, 255, 255,
                                    9,   8, 7, 128, 50, 60,  70, 255, 1, 2, 3,   0};
    // Six pixels in three columns and two rows, 24 bytes; the fourth pixel has alpha 128 and the
    // sixth alpha 0.
    const UIImagePtr picture = UIImageWithRGBA(rgba, 3, 2, kCGImageAlphaLast, 1);
    const auto helper = ShareHelper::initWithImage(picture);
    const auto pasteboard = UIPasteboard::generalPasteboard();
    // An unrelated text item is put there first, so the test can see it is replaced and not added
    // to.
    pasteboard->setData(NSData::dataWithVector({1, 2, 3}), "public.text");

    helper->shareToLine("not used", picture);

    // After sharing, PNG is the only type on the pasteboard.
    EXPECT_EQ(pasteboard->pasteboardTypes(), std::vector<std::string>{UIPasteboardTypePNG});
    const NSDataPtr png = pasteboard->dataForPasteboardType(UIPasteboardTypePNG);
    ASSERT_NE(png, nullptr);
    const fs::path pasted = root_ / "pasted.png";
    // The PNG bytes are written to a file so that ImageIO can decode them.
    std::ofstream(pasted, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes()), static_cast<std::streamsize>(png->length()));
    const cv::Mat decoded = ImageIO::uprightPixels(*ImageIO::readImage(pasted.string()));
    ASSERT_EQ(decoded.type(), CV_8UC4);
    // Compared byte for byte, including the colour of the half-transparent and fully transparent
    // pixels.
    EXPECT_EQ(std::vector<uint8_t>(decoded.datastart, decoded.dataend), rgba);
    // The address that is opened carries the pasteboard's name.
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs(),
              std::vector<std::string>{"line://msg/image/" + pasteboard->name()});

    // Without a picture nothing is handed over: the pasteboard keeps what it
    // held and no second address is opened.
    helper->shareToLine("not used", nullptr);
    // The very same data object is still there, and no second address was opened.
    EXPECT_EQ(pasteboard->dataForPasteboardType(UIPasteboardTypePNG), png);
    EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 1u);
}

TEST_F(ResultTest, PostingWritesThePostIntoTheOutboxAndConfirmsIt)
{
    settings("twitter_account = @tavro_user\n");
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    ::testing::internal::CaptureStderr();
    answer(1);
    runUntil(3);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("completion"), std::string::npos);
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    // The sheet's own post button.
    const auto root = sheet->view();
    // Held in a std::function so the lambda can call itself. The search is depth first and returns
    // the first view named "post".
    std::function<UIViewPtr(const UIViewPtr&)> find = [&](const UIViewPtr& v) -> UIViewPtr {
        if (v->name() == "post")
            return v;
        for (const auto& child : v->subviews())
            if (auto found = find(child))
                return found;
        return nullptr;
    };
    const auto postButton = find(root);
    ASSERT_NE(postButton, nullptr);
    // The centre is in the superview's points, and adding that superview's origin gives the point
    // tapped in the window.
    const CGPoint inWindow{postButton->center().x + postButton->superview()->frame().origin.x,
                           postButton->center().y + postButton->superview()->frame().origin.y};
    window()->tap(inWindow);
    runUntil(4);

    EXPECT_EQ(third->presentedViewController(), nullptr) << "the sheet closes itself";
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), std::optional<std::string>("シェアしました！"));
    const auto posts = filesIn(root_ / "home" / "outbox");
    ASSERT_EQ(posts.size(), 1u);
    const fs::path post = root_ / "home" / "outbox" / posts[0];
    // Each post is a folder holding the image and the text.
    EXPECT_EQ(filesIn(post), (std::vector<std::string>{"image.png", "post.txt"}));
    const std::string text = read_file(post / "post.txt");
    EXPECT_NE(text.find("service: Twitter\n"), std::string::npos) << text;
    EXPECT_NE(text.find("account: @tavro_user\n"), std::string::npos);
    EXPECT_NE(text.find("text: #タヴロ\n"), std::string::npos);
    const auto ios = text.find("link: " + ShareHelper::iOSStorePageURL()->absoluteString());
    const auto android = text.find("link: " + ShareHelper::androidStorePageURL()->absoluteString());
    // The iOS link comes before the Android link in the post text.
    EXPECT_LT(ios, android);
    const auto image = UIImageWithContentsOfPNGFile((post / "image.png").string());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size().width, 600);
    EXPECT_EQ(image->size().height, 467); // labels redrawn 300 wide, 67 high
}

// A post interrupted while it is written (its image and text in its hidden
// folder, not yet renamed) leaves no hidden folder: the interrupt removes it
// before the process ends. A hidden folder whose writer is gone (a process
// ended otherwise) is removed at the next post; one being written (its
// writer holds its lock) is left alone.
TEST_F(ResultTest, AnInterruptedPostLeavesNoHiddenFolderAndTheNextPostRemovesStaleOnes)
{
    settings("twitter_account = a\n");
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    answer(1);
    runUntil(3);
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    const fs::path outbox = root_ / "home" / "outbox";

    // Only this thread goes on in the child: the workers end first.
    ASSERT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // In the child, an interrupt ends the process with status 42. The environment variable
        // tells the post where to be interrupted, and _exit(1) is reached only if post returns.
        NSAtomicFile::endProcessOnInterrupts(42, nullptr);
        ::setenv("TAVRO_SIGNAL_AT", "post-written:15", 1);
        sheet->post();
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 42 shows that the interrupt path ended the child.
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_TRUE(filesIn(outbox).empty()) << filesIn(outbox).front();

    // Two hidden folders are made by hand: one left by a gone writer and one still being written.
    const fs::path stale = outbox / ".writing-20200101-000000";
    const fs::path busy = outbox / ".writing-20200101-000001";
    fs::create_directories(stale);
    fs::create_directories(busy);
    std::ofstream(stale / "image.png") << "half";
    // The exclusive flock is held across the post. flock locks belong to each open file
    // description, so the post's own lock attempt on the same folder conflicts even within this
    // process.
    const int lock = ::open(busy.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    sheet->post();
    runUntil(4);
    ::close(lock);
    const auto left = filesIn(outbox);
    ASSERT_EQ(left.size(), 2u);
    // '.' sorts before 'p', so the busy folder comes first and the new post second; rfind at 0
    // checks the "post-" prefix.
    EXPECT_EQ(left[0], busy.filename().string());
    EXPECT_EQ(left[1].rfind("post-", 0), 0u) << left[1];
}

TEST_F(ResultTest, CancellingTheSheetPostsNothingAndSaysNothing)
{
    settings("facebook_account = someone\n");
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    answer(2);
    runUntil(3);
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    // Cancelling the sheet must post nothing and raise no alert.
    sheet->cancel();
    runUntil(4);
    EXPECT_EQ(third->presentedViewController(), nullptr);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(filesIn(root_ / "home" / "outbox").empty());
}

TEST_F(ResultTest, ASheetAnsweredWhileItSlidesInClosesOnceItIsShown)
{
    settings("twitter_account = a\n");
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    answer(1);
    // At 2.1 the sheet is still sliding in, as the window's pending transition shows.
    runUntil(2.1);
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(window()->transition().has_value());
    sheet->cancel();
    runUntil(4);
    EXPECT_EQ(third->presentedViewController(), nullptr);
    // Once the slide ends, the cancelled sheet closes and the result screen is on top again.
    EXPECT_EQ(window()->topViewController(), third);
}

TEST_F(ResultTest, AnOutboxThatCannotBeWrittenNeverReportsAPost)
{
    settings("twitter_account = a\n");
    {
        // A plain file named outbox keeps the outbox folder from being made.
        std::ofstream(root_ / "home" / "outbox") << "in the way";
    }
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->shareButton());
    answer(1);
    runUntil(3);
    const auto sheet = std::dynamic_pointer_cast<SLComposeViewController>(third->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    sheet->post();
    runUntil(4);
    ASSERT_NE(alert(), nullptr);
    // Some alert is raised, but not the success message.
    EXPECT_NE(alert()->message(), std::optional<std::string>("シェアしました！"));
    EXPECT_EQ(third->presentedViewController(), sheet) << "the sheet stays open";
    // The file in the way is left unchanged.
    EXPECT_EQ(read_file(root_ / "home" / "outbox"), "in the way");
}

// --- Retry -----------------------------------------------------------------

TEST_F(ResultTest, RetryFlipsAFreshPhotoScreenOnTopThatThenReplacesEveryScreen)
{
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2);
    tap(third->retryButton());
    const auto second = std::dynamic_pointer_cast<SecondViewController>(third->presentedViewController());
    ASSERT_NE(second, nullptr);
    // The fresh screen flips in over the result screen.
    EXPECT_EQ(second->modalTransitionStyle(), UIModalTransitionStyle::FlipHorizontal);
    EXPECT_EQ(second->presentingViewController(), third);
    // By 3 seconds the fresh screen has replaced every earlier screen.
    runUntil(3);
    // Nothing leads back: the fresh screen is the window's only screen.
    EXPECT_EQ(window()->topViewController(), second);
    EXPECT_EQ(window()->rootViewController(), second);
    EXPECT_EQ(second->presentingViewController(), nullptr);
    EXPECT_EQ(third->presentedViewController(), nullptr);
    EXPECT_EQ(window()->subviews(), std::vector<UIViewPtr>{second->view()});
    EXPECT_EQ(events(), std::vector<std::string>{"リトライ"});
}

// --- Banners ---------------------------------------------------------------

struct BannerCase {
    const char* name;
    const char*
        steps; // s: system ad, S: system failure, f: fallback ad, F: fallback error, e: fallback empty
    // Whether the fallback view is visible at the end.
    bool fallbackShown;
    // The system banner's on-screen alpha at the end.
    double systemAlpha;
};

void PrintTo(const BannerCase& c, std::ostream* os) { *os << c.name; }

class BannerTest : public ResultTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerTest, TheFallbackShowsOnceTheSystemBannerFailedAndTheFallbackHadAnAd)
{
    const auto& c = GetParam();
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    const auto banner = systemBanner(*third);
    const auto fallback = third->fallbackAdView();
    ASSERT_TRUE(banner && fallback);
    // At the start the fallback view is hidden and the system banner is transparent.
    EXPECT_TRUE(fallback->isHidden());
    EXPECT_EQ(banner->alpha(), 0);
    // Each step comes 2 seconds after the previous one so its animation settles; the final check
    // is 1 second after the last step.
    double t = 0;
    for (const char* s = c.steps; *s; ++s) {
        t += 2;
        runUntil(t);
        switch (*s) {
        case 's':
            banner->deliverAd();
            break;
        case 'S':
            banner->deliverFailure();
            break;
        case 'f':
            fallback->deliverAd();
            break;
        case 'F':
            fallback->deliverFailure();
            break;
        case 'e':
            fallback->deliverEmpty();
            break;
        }
    }
    runUntil(t + 1);
    EXPECT_EQ(!fallback->isHidden(), c.fallbackShown);
    EXPECT_DOUBLE_EQ(banner->presentedAlpha(), c.systemAlpha);
    // The fallback view's alpha stays at 1; only its hidden flag shows or hides it.
    EXPECT_DOUBLE_EQ(fallback->alpha(), 1.0);
}

// For example, "sfF" gets a system ad first, so the fallback stays hidden even after its own ad.
// "Sfs" shows the fallback, which stays visible after the system banner's ad brings it back to
// alpha 1.
INSTANTIATE_TEST_SUITE_P(
    Reports, BannerTest,
    ::testing::Values(BannerCase{"system_ad", "sfF", false, 1.0},
                      BannerCase{"system_failure_then_fallback_ad", "Sf", true, 0.0},
                      BannerCase{"fallback_ad_then_system_failure", "fS", true, 0.0},
                      BannerCase{"failure_with_only_empty_or_errors", "SeFe", false, 0.0},
                      BannerCase{"success_then_failure_after_fallback_ad", "sfS", true, 0.0},
                      BannerCase{"shown_fallback_stays_after_a_system_ad", "Sfs", true, 1.0},
                      BannerCase{"fallback_error_keeps_its_earlier_ad", "fFS", true, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResultTest, BannerFlagsFollowTheirReports)
{
    const auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    const auto banner = systemBanner(*third);
    const auto fallback = third->fallbackAdView();
    // No flag is set before any report.
    EXPECT_FALSE(third->isiAdReceived() || third->isiAdSuccess() || third->isFallbackAdReceived()
                 || third->isFallbackAdSuccess());
    fallback->deliverAd();
    EXPECT_TRUE(third->isFallbackAdReceived() && third->isFallbackAdSuccess());
    // An empty report clears the received flag but keeps the earlier success.
    fallback->deliverEmpty();
    EXPECT_FALSE(third->isFallbackAdReceived());
    EXPECT_TRUE(third->isFallbackAdSuccess());
    // A failure counts as received without success.
    banner->deliverFailure();
    EXPECT_TRUE(third->isiAdReceived());
    EXPECT_FALSE(third->isiAdSuccess());
    banner->deliverAd();
    EXPECT_TRUE(third->isiAdSuccess());
    EXPECT_NE(banner->image(), nullptr) << "an ad shows its picture";
}

// --- Screenshots -------------------------------------------------------------

// A screenshot's pixels, kept as a PNG under screenshots/ for a person to
// look at.
struct Shot {
    // The snapshot is taken when the Shot is built; later changes on screen do not affect it.
    Shot(const UIWindow& window, const std::string& name) : image(UIWindowSnapshot(window))
    {
        fs::create_directories("screenshots");
        std::string reason;
        // The PNG file is only for a person to look at, and checks read the image held in memory.
        UIImageWritePNGFile(*image, "screenshots/" + name, &reason);
    }
    std::array<int, 3> at(int x, int y) const
    {
        // Assumes rows 320 pixels wide with four bytes each. For (160, 235) the offset is (235 *
        // 320 + 160) * 4 = 301,440.
        const uint8_t* p = UIImageBytes(*image) + (static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 4;
        return {p[0], p[1], p[2]};
    }
    // How many distinct grey levels the green channel takes: a blank or flat
    // picture has very few.
    size_t levels() const
    {
        std::set<int> seen;
        const auto& bitmap = image->CGImage();
        // Reads the green byte of every pixel over the bitmap's full width and height.
        for (size_t i = 0; i < bitmap->width * bitmap->height; ++i)
            seen.insert(UIImageBytes(*image)[i * 4 + 1]);
        return seen.size();
    }
    UIImagePtr image;
};

::testing::AssertionResult near(std::array<int, 3> got, std::array<uint8_t, 4> want, int tolerance = 12)
{
    // Compares only red, green and blue, ignoring alpha. Any channel further off than the
    // tolerance fails, and the message shows the pixel that was found.
    for (int c = 0; c < 3; ++c)
        if (std::abs(got[static_cast<size_t>(c)] - want[static_cast<size_t>(c)]) > tolerance)
            return ::testing::AssertionFailure() << "pixel " << got[0] << "," << got[1] << "," << got[2];
    return ::testing::AssertionSuccess();
}

TEST_F(ResultTest, ScreenshotsShowTheResultTheCompareHoldTheFailureAndTheSheet)
{
    settings("twitter_account = @tavro_user\n");
    auto third = showSuccess();
    ASSERT_NE(third, nullptr);
    runUntil(2.5);
    const Shot revealed(*window(), "result-revealed.png");
    // More than 20 green levels means the screen was actually drawn and is not blank.
    EXPECT_GT(revealed.levels(), 20u);
    EXPECT_TRUE(near(revealed.at(160, 235), kResultGreen)) << "the converted photo in the middle";
    // x = 34 falls inside the white border beside the photo.
    EXPECT_TRUE(near(revealed.at(34, 235), {255, 255, 255, 255})) << "the white border";
    // The save button at (56, 440) differs from the plain background colour, so it was drawn.
    EXPECT_FALSE(near(revealed.at(56, 440), {0xfd, 0xee, 0xf5, 255})) << "the save button is drawn";

    window()->touchDown(centreOf(*third->compareButton()));
    const Shot hold(*window(), "result-compare-hold.png");
    EXPECT_TRUE(near(hold.at(160, 235), kPhotoRed)) << "the picked photo while held";
    window()->touchUp(centreOf(*third->compareButton()));

    // Under an alert the screen is dimmed, buttons included.
    tap(third->saveButton());
    const Shot saveChoice(*window(), "result-save-choice.png");
    const auto dimmedButton = saveChoice.at(56, 440);
    // A channel sum under 600 shows the button is dimmed under the alert.
    EXPECT_LT(dimmedButton[0] + dimmedButton[1] + dimmedButton[2], 3 * 200)
        << "the save button under the alert";
    answer(0);

    tap(third->shareButton());
    answer(1);
    runUntil(4);
    const Shot sheet(*window(), "result-compose-sheet.png");
    EXPECT_GT(sheet.levels(), 20u);
    // The title bar colour is checked with a wider tolerance of 20.
    EXPECT_TRUE(near(sheet.at(300, 60), {0xeb, 0xeb, 0xef, 255}, 20)) << "the sheet's title bar";
    // The composite in the preview: the before photo left, the result right.
    bool red = false, green = false;
    // Scans row 330 every 4 pixels for both colours of the composite.
    for (int x = 30; x < 290; x += 4) {
        red = red || near(sheet.at(x, 330), kPhotoRed, 20);
        green = green || near(sheet.at(x, 330), kResultGreen, 20);
    }
    EXPECT_TRUE(red && green) << "the before/after composite is previewed";

    // A fresh fixture for the failure state.
    TearDown();
    SetUp();
    third = showResult(solidImage(300, 400, kPhotoRed), nullptr);
    ASSERT_NE(third, nullptr);
    runUntil(2.5);
    const Shot failure(*window(), "result-failure.png");
    EXPECT_TRUE(near(failure.at(160, 120), kPhotoRed)) << "the picked photo";
    // The failure notice colour is checked with a tolerance of 40.
    EXPECT_TRUE(near(failure.at(40, 235), {38, 26, 38, 255}, 40)) << "the failure notice";
    EXPECT_GT(failure.levels(), 20u);
}

TEST_F(ResultTest, TheShortLayoutFitsTheBannersUnderTheButtons)
{
    const auto third = showResult(solidImage(300, 400, kPhotoRed), solidImage(300, 400, kResultGreen), 480);
    ASSERT_NE(third, nullptr);
    runUntil(2.5);
    const Shot noAd(*window(), "result-480.png");
    // The system banner fails and the fallback gets an ad, so the fallback should appear.
    systemBanner(*third)->deliverFailure();
    third->fallbackAdView()->deliverAd();
    runUntil(4);
    const Shot fallback(*window(), "result-480-fallback-ad.png");
    EXPECT_TRUE(near(noAd.at(160, 205), kResultGreen));
    // With no ad, the background colour shows where the banner would sit.
    EXPECT_TRUE(near(noAd.at(160, 455), {0xfd, 0xee, 0xf5, 255})) << "no banner without an ad";
    EXPECT_FALSE(near(fallback.at(160, 455), {0xfd, 0xee, 0xf5, 255})) << "the fallback ad";
    // At 480 points the save button sits above the fallback ad and is still drawn.
    EXPECT_FALSE(near(fallback.at(56, 404), {0xfd, 0xee, 0xf5, 255})) << "the save button above it";
}
} // namespace
