// The photo-choice screen on the main thread: set-up, the picker and the
// framed photo, the first pick's effects with the ready pulse, the start
// button's checks, and the waiting show's light sprites.
#include "memory_limited_child.h"
#include "photo_screen_fixture.h"
#include "sanitizer_address_space.h"
#include "test_photos.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {
using tavro_test::PhotoScreenFixture;
using tavro_test::solidPicture;

// Extends the screen fixture with two helpers. indexOf finds a view's position in a parent's
// subviews. deliver hands the screen a photo the way the picker does. shownPhoto reads the photo
// shown in the imageView outlet.
class PhotoScreenTest : public PhotoScreenFixture {
protected:
    // The index of the border among the root view's subviews.
    static std::ptrdiff_t indexOf(const UIViewPtr& root, const UIViewPtr& view)
    {
        // A reference, not a copy: the position is measured in the root's own list of subviews.
        const auto& views = root->subviews();
        const auto found = std::find(views.begin(), views.end(), view);
        // Returns -1 for a view that is not a direct subview, so a missing border fails the index
        // checks instead of matching a real position.
        return found == views.end() ? -1 : found - views.begin();
    }

    // Opens the picker and hands the screen a photo as the picker does.
    void deliver(const std::shared_ptr<SecondViewController>& s, const UIImagePtr& photo)
    {
        // The picker only exists after the choose-photo button is tapped and the transition has
        // run. The pick below needs that open picker.
        window()->tap(centerOf(s->outlet("btn_01")));
        runUntil(now() + UIWindow::kTransitionSeconds);
        ASSERT_NE(picker(), nullptr);
        // Calls the delegate method directly with only the original-image key. This skips the
        // picker's own file reading, so any UIImage, including one at an unusual scale, can be
        // handed in.
        s->imagePickerController_didFinishPickingMediaWithInfo(
            *picker(), UIImagePickerInfo{{UIImagePickerControllerOriginalImage, photo}});
        // The picker closes with a transition of its own. The assert after this wait checks that
        // the pick dismissed it.
        runUntil(now() + UIWindow::kTransitionSeconds);
        ASSERT_EQ(picker(), nullptr);
    }

    static UIImagePtr shownPhoto(const std::shared_ptr<SecondViewController>& s)
    {
        return std::static_pointer_cast<UIImageView>(s->outlet("imageView"))->image();
    }
};

// Runs the set-up checks once for each of the two screen heights, then checks the delayed sound of
// the last opening.
TEST_F(PhotoScreenTest, SetUpDimsTheStartButtonHidesTheShowAndPutsTheBorderBehindTwentyViews)
{
    for (double height : {568.0, 480.0}) {
        SCOPED_TRACE(height);
        // Each height gets a fresh application and a fresh virtual clock, so the second opening
        // does not inherit the first one's views, timers or time.
        UIApplication::resetSharedApplication();
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        const auto s = openPhotoScreen(height);
        ASSERT_NE(s, nullptr);
        // phonetype() is expected to be true for every height except 480.
        EXPECT_EQ(s->phonetype(), height != 480);
        const auto root = s->view();
        const auto border = s->back();
        // The border must have exactly twenty views above it. For example, with 30 subviews its
        // index is 9, leaving indices 10 to 29 in front of it.
        EXPECT_EQ(indexOf(root, border), static_cast<std::ptrdiff_t>(root->subviews().size()) - 21);
        // Being earlier in the list than the imageView means the border draws behind the photo.
        EXPECT_LT(indexOf(root, border), indexOf(root, s->outlet("imageView")));
        EXPECT_EQ(border->frame().size.width, 260);
        EXPECT_EQ(border->frame().size.height, 340);
        // The border's centre sits 30 points higher on the 480-point screen (205) than on the
        // 568-point one (235).
        EXPECT_EQ(border->center().y, height == 480 ? 205 : 235);
        for (const char* name : {"image_03", "image_04", "image_05", "image_06", "image_07", "light_00",
                                 "light_04", "image_change", "l_00", "l_01", "l_02", "light_stbtn"})
            EXPECT_EQ(s->outlet(name)->alpha(), 0) << name;
        // The start button is dimmed to half opacity before any photo is chosen, but it stays
        // enabled so a tap can still reach it.
        EXPECT_EQ(s->outlet("btn_00")->alpha(), 0.5);
        EXPECT_TRUE(std::static_pointer_cast<UIButton>(s->outlet("btn_00"))->isEnabled());
        EXPECT_TRUE(s->outlet("imageView")->isUserInteractionEnabled());
        EXPECT_TRUE(s->outlet("imageView")->isExclusiveTouch());
        EXPECT_EQ(SecondViewController::flashCount(), 0);
        EXPECT_EQ(SecondViewController::flashThreshold(), 3);
    }
    // The choice sound 1 s after set-up, at the player's defaults.
    runUntil(loadedAt_ + 0.999);
    EXPECT_TRUE(playsOf("choise.wav").empty());
    runUntil(loadedAt_ + 1.0);
    ASSERT_EQ(playsOf("choise.wav").size(), 1u);
    // value 1.0 is the player's default for the recorded play.
    EXPECT_FLOAT_EQ(playsOf("choise.wav")[0].value, 1.0f);
}

// One photo size and the border size expected for it. Sizes are given in points, and the border
// adds 20 points to each side of the fitted photo.
struct BorderCase {
    const char* name;
    int width, height; // the photo's size in points
    double borderWidth, borderHeight;
};

// Makes gtest print only the case's name when a parameterised case fails, instead of dumping its
// bytes.
void PrintTo(const BorderCase& c, std::ostream* os) { *os << c.name; }

class BorderTest : public PhotoScreenTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(BorderTest, TheBorderFitsThePhotoIntoThreeHundredByThreeHundredTwentyPlusTwenty)
{
    const auto& c = GetParam();
    for (double height : {568.0, 480.0}) {
        SCOPED_TRACE(height);
        UIApplication::resetSharedApplication();
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        const auto s = openPhotoScreen(height);
        // A tenth of the pixels at a scale of 0.1: the same size in points.
        deliver(s, solidPicture(c.width / 10, c.height / 10, 50, 50, 50, 0.1));
        const CGRect frame = s->back()->frame();
        // The comparison is done in float because the tall case's expected width is itself
        // computed in float. 320/3000 of 1000 is about 106.67, and adding 20 gives about 126.67.
        EXPECT_FLOAT_EQ(static_cast<float>(frame.size.width), static_cast<float>(c.borderWidth));
        EXPECT_FLOAT_EQ(static_cast<float>(frame.size.height), static_cast<float>(c.borderHeight));
        // Whatever its size, the border stays centred at x 160 and at the height-dependent y used
        // during set-up.
        EXPECT_EQ(s->back()->center().x, 160);
        EXPECT_EQ(s->back()->center().y, height == 480 ? 205 : 235);
        EXPECT_EQ(s->back()->backgroundColor()->red(), 1);
        // A new pick must still leave the border twenty views from the top.
        EXPECT_EQ(indexOf(s->view(), s->back()),
                  static_cast<std::ptrdiff_t>(s->view()->subviews().size()) - 21);
    }
}

// Worked fits against a 300 by 320 area. For 3000×4000 the height limits, so the photo is 240×320
// and the border 260×340. For 4000×3000 the width limits, giving 300×225 and a 320×245 border. For
// 1500×1600 both limits are met exactly, giving a 320×340 border. The lambda names each test after
// its case.
INSTANTIATE_TEST_SUITE_P(Sizes, BorderTest,
                         ::testing::Values(BorderCase{"upright_3_4", 3000, 4000, 260, 340},
                                           BorderCase{"wide_4_3", 4000, 3000, 320, 245},
                                           BorderCase{"square", 1000, 1000, 320, 320},
                                           BorderCase{"exactly_15_16", 1500, 1600, 320, 340},
                                           BorderCase{"tall_1_3", 1000, 3000,
                                                      1000.0f * 320.0f / 3000.0f + 20.0f, 340}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotoScreenTest, TheChoosePhotoButtonAndATouchOnThePhotoOpenThePickerOtherTouchesOnlyLog)
{
    const auto s = openPhotoScreen();
    // The point (300, 30) lies outside the photo. It must log both lines but open no picker.
    window()->tap(CGPointMake(300, 30)); // the background, outside the photo
    runUntil(now() + 0.6);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(count("画像選択大きい方"), 1);
    EXPECT_EQ(count("変換キャンセル"), 1) << "every touch that begins on the screen";

    // A touch on the photo area opens the picker just as the button does, and logs the same line a
    // second time.
    window()->tap(centerOf(s->outlet("imageView")));
    EXPECT_EQ(count("画像選択大きい方"), 2);
    runUntil(now() + 0.5);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
    // The fixture's library holds only portrait.png, so that is the only photo the picker offers.
    EXPECT_EQ(picker()->photoNames(), std::vector<std::string>{"portrait.png"});
    picker()->cancel();
    runUntil(now() + 0.5);
    EXPECT_EQ(picker(), nullptr);
    // Cancelling must leave the screen without a photo.
    EXPECT_EQ(shownPhoto(s), nullptr) << "closing the picker changes nothing";

    window()->tap(centerOf(s->outlet("btn_01")));
    EXPECT_EQ(count("画像選択"), 1);
    runUntil(now() + 0.5);
    const auto first = picker();
    ASSERT_NE(first, nullptr);
    first->pickPhotoNamed("portrait.png");
    EXPECT_EQ(count("イメージピッカーコントローラー"), 1);
    runUntil(now() + 0.5);
    EXPECT_EQ(picker(), nullptr);
    ASSERT_NE(shownPhoto(s), nullptr);
    // The fixture's portrait photo is 300 points wide.
    EXPECT_EQ(shownPhoto(s)->size().width, 300);
    // Each opening makes a new picker.
    window()->tap(centerOf(s->outlet("btn_01")));
    runUntil(now() + 0.5);
    // Comparing against the first picker shows that a closed picker is not reused.
    EXPECT_NE(picker(), first);
}

TEST_F(PhotoScreenTest, NoTouchReachesTheScreenWhileThePickerComesOrGoes)
{
    const auto s = openPhotoScreen();
    // A quarter second into the opening transition, the second button tap and the background tap
    // must both be dropped. Only the first tap's log line is counted.
    window()->tap(centerOf(s->outlet("btn_01")));
    runUntil(now() + 0.25);
    window()->tap(centerOf(s->outlet("btn_01")));
    window()->tap(CGPointMake(300, 30));
    EXPECT_EQ(count("画像選択"), 1);
    EXPECT_EQ(count("画像選択大きい方"), 0);
    runUntil(now() + 0.25);
    // Halfway through the closing transition, the background tap must again leave no log line.
    picker()->cancel();
    runUntil(now() + 0.25);
    window()->tap(CGPointMake(300, 30));
    EXPECT_EQ(count("画像選択大きい方"), 0);
}

TEST_F(PhotoScreenTest, APhotoThePickerCannotReadIsNamedInAnAlertAndTheScreenStaysAsItWas)
{
    {
        // Each file is offered by the picker but cannot be decoded: one holds text, one is empty,
        // and one has only a header.
        std::ofstream(library_ / "notes.jpg") << "not a picture";
        std::ofstream(library_ / "empty.png");
        // A PNG header that promises a picture 0 pixels wide.
        std::ofstream zero(library_ / "zero.png", std::ios::binary);
        const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                                        13,   'I', 'H', 'D', 'R',  0,    0,    0,    0, 0, 0,
                                        0,    8,   8,   2,   0,    0,    0,    0,    0, 0, 0};
        zero.write(reinterpret_cast<const char*>(header), sizeof header);
        // A .txt file is not in the expected list below, so files are offered by picture type, not
        // by being present in the folder.
        std::ofstream(library_ / "readme.txt") << "not offered";
    }
    const auto s = openPhotoScreen();
    const auto border = s->back();
    window()->tap(centerOf(s->outlet("btn_01")));
    runUntil(now() + 0.5);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->photoNames(),
              (std::vector<std::string>{"empty.png", "notes.jpg", "portrait.png", "zero.png"}));
    for (const char* name : {"notes.jpg", "empty.png", "zero.png"}) {
        SCOPED_TRACE(name);
        // pickPhotoNamed returns false when the photo cannot be read.
        EXPECT_FALSE(picker()->pickPhotoNamed(name));
        const auto alert = UIApplication::sharedApplication()->visibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), std::optional<std::string>(UIImagePickerController::kUnreadableTitle));
        ASSERT_TRUE(alert->message());
        // rfind(name, 0) == 0 checks that the message starts with the file's name.
        EXPECT_EQ(alert->message()->rfind(name, 0), 0u) << *alert->message();
        // Anything longer than the name plus a few characters counts as the message giving a
        // reason.
        EXPECT_GT(alert->message()->size(), std::string(name).size() + 3) << "says why";
        alert->dismissWithClickedButtonIndex(0, true);
    }
    EXPECT_NE(picker(), nullptr) << "the picker stays open";
    EXPECT_EQ(shownPhoto(s), nullptr);
    // Comparing pointers shows the border view was not replaced.
    EXPECT_EQ(s->back(), border);
    EXPECT_EQ(count("イメージピッカーコントローラー"), 0);
    EXPECT_FALSE(s->first_choice());
    // A photo that vanished after the list was made.
    std::filesystem::remove(library_ / "portrait.png");
    EXPECT_FALSE(picker()->pickPhotoNamed("portrait.png"));
    EXPECT_NE(UIApplication::sharedApplication()->visibleAlert(), nullptr);
}

// A sound photo picked, or dropped on the picker, with too little memory
// left to decode it: the app goes on, the alert gives the reason, and the
// screen is as it was, whether the app's code or libjpeg's ran out. The
// same photo picks once memory is there.
TEST_F(PhotoScreenTest, APhotoTooLargeForTheMemoryLeftIsRefusedWithAnAlertAndTheScreenStaysAsItWas)
{
    // The memory limit is set on address space, which a sanitizer's own reservations would already
    // exceed.
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    writePhoto("camera.jpg", 6000, 6000, cv::Scalar(30, 120, 200));
    tavro_test::write_progressive_jpeg((library_ / "progressive.jpg").string(), 6000, 6000);
    const auto s = openPhotoScreen();
    const auto border = s->back();
    window()->tap(centerOf(s->outlet("btn_01")));
    runUntil(now() + 0.5);
    ASSERT_NE(picker(), nullptr);
    struct Case {
        const char* name;
        std::size_t headroom;
    };
    // Each decode needs a block of over 64 MB, more than a thread's heap of
    // memory already counted holds.
    const Case cases[] = {
        // The decoded photo needs 108 MB.
        {"camera.jpg", 24u << 20},
        // The decoded photo (36 MB) fits; libjpeg's array of the
        // progressive photo's coefficients (72 MB) does not.
        {"progressive.jpg", 60u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (library_ / c.name).string();
        // The picks run in a child process under a memory limit of headroom bytes above what is
        // already in use. The child's exit code reports which check failed, so a crash or abort
        // caused by running out of memory cannot take the test runner down.
        const int status = tavro_test::inMemoryLimitedChild(c.headroom, [&] {
            for (const bool dropped : {false, true}) {
                // Each photo is tried twice: first picked from the list, then dropped as a path.
                // Either way succeeding means the memory limit did not stop it, which exits with
                // 1.
                if (dropped ? !picker()->acceptDroppedFile(path) : picker()->pickPhotoNamed(c.name))
                    return 1;
                const auto alert = UIApplication::sharedApplication()->visibleAlert();
                // The message must be the file's name, a newline and the exact reason text, and
                // nothing else.
                if (!alert || alert->message() != std::optional<std::string>(std::string(c.name) + "\nmemory ran out"))
                    return 2;
                alert->dismissWithClickedButtonIndex(0, true);
            }
            // Every piece of state a successful pick would change is checked: the picker still
            // open, no photo, the same border, no pick log and no first choice.
            const bool unchanged = picker() && !shownPhoto(s) && s->back() == border
                && count("イメージピッカーコントローラー") == 0 && !s->first_choice();
            return unchanged ? 0 : 3;
        });
        // A child ended by a signal (for example, killed on allocation failure) reports the signal
        // number here instead of an exit code.
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: picked, 2: no alert with the reason, 3: the screen changed, 121: an exception";
    }
    // The parent process has no memory limit, so the same large photo must now be picked.
    EXPECT_TRUE(picker()->pickPhotoNamed("camera.jpg"));
}

TEST_F(PhotoScreenTest, TheFirstPickRunsTheEyeCatchGlintsAndActivationAtTheirTimes)
{
    const auto s = openPhotoScreen();
    // pick returns the virtual time of the pick. Every later time in this test is measured from
    // it.
    const double p = pick(s);
    EXPECT_TRUE(s->first_choice());
    EXPECT_EQ(s->outlet("image_01")->alpha(), 0);
    const auto eyeCatch = std::static_pointer_cast<UIImageView>(s->outlet("light_ch"));

    // The eye-catch starts exactly 0.3 s after the pick. A millisecond earlier it is still idle.
    runUntil(p + 0.299);
    EXPECT_FALSE(eyeCatch->isAnimating());
    runUntil(p + 0.3);
    EXPECT_TRUE(eyeCatch->isAnimating());
    EXPECT_EQ(eyeCatch->animationImages().size(), 3u);
    const auto sparkle = playsOf("se-027b.mp3"); // the title played it first
    ASSERT_EQ(sparkle.size(), 2u);
    // The second sparkle play is the eye-catch's. It must happen at the same 0.3 s moment and at
    // full volume.
    EXPECT_DOUBLE_EQ(sparkle[1].time, p + 0.3);
    EXPECT_FLOAT_EQ(sparkle[1].value, 1.0f);

    // Each glint shows at once at its time and fades over its duration.
    struct Glint {
        const char* name;
        double at;
        CGPoint to;
    };
    for (const Glint& g : {Glint{"l_00", 0.45, {185, 80}}, Glint{"l_01", 0.55, {140, 230}},
                           Glint{"l_02", 0.6, {70, 370}}, Glint{"l_03", 0.7, {310, 350}}}) {
        SCOPED_TRACE(g.name);
        runUntil(p + g.at - 0.001);
        // Just before its time a glint is all but invisible. At its time its presented alpha jumps
        // to 1 and then fades.
        EXPECT_LT(s->outlet(g.name)->presentedAlpha(), 0.01);
        runUntil(p + g.at);
        EXPECT_DOUBLE_EQ(s->outlet(g.name)->presentedAlpha(), 1.0);
        // The model centre already holds the glint's end point.
        EXPECT_EQ(s->outlet(g.name)->center().x, g.to.x);
        EXPECT_EQ(s->outlet(g.name)->center().y, g.to.y);
    }
    runUntil(p + 0.8);
    EXPECT_EQ(s->outlet("light_stbtn")->alpha(), 1);
    EXPECT_EQ(std::static_pointer_cast<UIImageView>(s->outlet("light_stbtn"))->animationImages().size(), 13u);
    // Keeping the image from 1.449 s lets the test show that the start button's picture changes at
    // 1.45 s, not earlier.
    runUntil(p + 1.449);
    const auto start = std::static_pointer_cast<UIButton>(s->outlet("btn_00"));
    const auto dimmed = start->imageForState(UIControlStateNormal);
    runUntil(p + 1.45);
    EXPECT_EQ(start->imageForState(UIControlStateNormal), UIImageNamed("button_start_fixed_en.png"));
    EXPECT_NE(start->imageForState(UIControlStateNormal), dimmed);
    EXPECT_EQ(start->alpha(), 1.0);

    // A tap before the pulse runs is only logged.
    runUntil(p + 1.9);
    // A tap at 1.9 s falls between the button becoming armed and the pulse starting. It is logged
    // but starts no conversion.
    window()->tap(centerOf(start));
    EXPECT_EQ(count("変換スタートボタンプッシュ"), 1);
    EXPECT_EQ(converter_->calls(), 0);
    // tm() stays null until 1.95 s and is set from then on, with a 0.05 s interval.
    runUntil(p + 1.949);
    EXPECT_EQ(s->tm(), nullptr);
    runUntil(p + 1.95);
    ASSERT_NE(s->tm(), nullptr);
    EXPECT_TRUE(s->tm()->isValid());
    EXPECT_DOUBLE_EQ(s->tm()->timeInterval(), 0.05);
}

// Armed, the start button changes colour but keeps its word: the white of
// the dimmed and the armed picture (the word and the rim) lies on the same
// pixels.
TEST_F(PhotoScreenTest, TheStartButtonReadsOneWordDimmedAndArmed)
{
    const auto s = openPhotoScreen(568);
    ASSERT_NE(s, nullptr);
    const auto dimmed =
        std::static_pointer_cast<UIButton>(s->outlet("btn_00"))->imageForState(UIControlStateNormal);
    const auto armed = UIImageNamed("button_start_fixed_en.png");
    ASSERT_NE(dimmed, nullptr);
    ASSERT_NE(armed, nullptr);
    ASSERT_NE(dimmed, armed);
    ASSERT_EQ(dimmed->size().width, armed->size().width);
    ASSERT_EQ(dimmed->size().height, armed->size().height);

    // A pixel counts as white when it is nearly opaque (alpha 240 or more) and all three colour
    // channels are at least 235.
    const auto white = [](const UIImagePtr& image, size_t i) {
        const uint8_t* p = UIImageBytes(*image) + 4 * i;
        return p[3] >= 240 && std::min({p[0], p[1], p[2]}) >= 235;
    };
    // The two images were just asserted to be the same size, so each index i refers to the same
    // pixel in both.
    const auto area = static_cast<size_t>(armed->size().width * armed->size().height);
    size_t whiteInBoth = 0, whiteInOne = 0;
    for (size_t i = 0; i < area; ++i) {
        const bool a = white(dimmed, i), b = white(armed, i);
        whiteInBoth += a && b;
        whiteInOne += a != b;
    }
    // Over 5% of the pixels must be white in both images, and under 1% white in only one.
    EXPECT_GT(whiteInBoth, area / 20) << "the word and the rim are white";
    EXPECT_LT(whiteInOne, area / 100) << "the two pictures show different words";
}

TEST_F(PhotoScreenTest, ASecondPickReplacesPhotoAndBorderButStartsNoSecondShow)
{
    const auto s = openPhotoScreen();
    writePhoto("wide.png", 400, 300, cv::Scalar(10, 120, 240));
    const double p = pick(s);
    const auto firstBorder = s->back();
    runUntil(p + 0.6);
    // Setting image_01 back to 1 lets the test show that the second pick clears it again.
    s->outlet("image_01")->setAlpha(1);
    // A 40×30 photo fits as 300×225, so the new border is 245 high.
    deliver(s, solidPicture(40, 30, 10, 120, 240));
    EXPECT_EQ(s->outlet("image_01")->alpha(), 0);
    EXPECT_NE(s->back(), firstBorder);
    // The old border is removed from the view tree, not just hidden.
    EXPECT_EQ(firstBorder->superview(), nullptr);
    EXPECT_EQ(s->back()->frame().size.height, 245);
    runUntil(p + 2.5);
    // The first pick's eye-catch adds one play to the title's. A second pick must not add another.
    EXPECT_EQ(playsOf("se-027b.mp3").size(), 2u) << "the title's, and one eye-catch only";
    ASSERT_NE(s->tm(), nullptr);
    const auto pulse = s->tm();
    // A third pick, this time upright, must leave the same pulse object running.
    deliver(s, solidPicture(30, 40, 10, 120, 240));
    runUntil(p + 5.0);
    EXPECT_EQ(s->tm(), pulse);
    EXPECT_TRUE(pulse->isValid()) << "the ready pulse goes on";
}

TEST_F(PhotoScreenTest, TheReadyPulseSwingsBetweenHalfAndFullAndAnEndOtherThanCanstStartsNoPulse)
{
    const auto s = openPhotoScreen();
    // canst with any name other than the one that ends the ready wait, or with no name at all,
    // must leave tm() null.
    s->canst(std::string("Anime_00"), true, nullptr);
    s->canst(std::nullopt, true, nullptr);
    EXPECT_EQ(s->tm(), nullptr);

    const double p = pick(s);
    runUntil(p + 1.95);
    const auto a = s->outlet("image_03");
    const auto b = s->outlet("image_04");
    EXPECT_DOUBLE_EQ(a->alpha(), 1.0);
    double low = 1, high = 0;
    bool sawRise = false;
    double last = a->alpha();
    // Sampling every 0.05 s for 6 s covers at least one full swing down and back up.
    for (int tick = 1; tick <= 120; ++tick) {
        runUntil(p + 1.95 + 0.05 * tick);
        low = std::min(low, a->alpha());
        high = std::max(high, a->alpha());
        sawRise = sawRise || a->alpha() > last;
        last = a->alpha();
        // image_04 mirrors image_03: when image_03 is at 0.5, image_04 is at 1.0, and the reverse.
        EXPECT_NEAR(b->alpha(), 1.5 - a->alpha(), 1e-9);
    }
    EXPECT_TRUE(sawRise);
    // The 0.021 tolerance allows for extremes that fall between samples.
    EXPECT_NEAR(low, 0.5, 0.021);
    EXPECT_NEAR(high, 1.0, 0.021);
    EXPECT_DOUBLE_EQ(s->outlet("image_03")->alpha(), a->alpha());
}

TEST_F(PhotoScreenTest, StartWithoutAPhotoShowsTheNoticeAndStartsNothing)
{
    const auto s = openPhotoScreen();
    window()->tap(centerOf(s->outlet("btn_00")));
    EXPECT_EQ(count("画像を選ばずにスタート"), 1);
    const auto alert = UIApplication::sharedApplication()->visibleAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), std::optional<std::string>("お知らせ"));
    EXPECT_EQ(alert->message(), std::optional<std::string>("画像を選択してください。"));
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "確認");
    alert->dismissWithClickedButtonIndex(0, true);
    // Six seconds is longer than the show would take, so a late start would show up in the checks
    // below.
    runUntil(now() + 6);
    EXPECT_EQ(converter_->calls(), 0);
    EXPECT_EQ(s->outlet("image_05")->alpha(), 0);
    EXPECT_EQ(count("変換スタートボタンプッシュ"), 0);
}

class LightShowTest : public PhotoScreenFixture {
protected:
    void SetUp() override
    {
        PhotoScreenFixture::SetUp();
        s_ = openPhotoScreen();
        // srand(1) leaves the generator in the same state a freshly launched process starts with.
        std::srand(1); // the generator as it is at the launch of a process
        start_ = startRun(s_);
    }

    // The angle at which a sprite starts, read from where it is shown.
    double startAngle(const char* name) const
    {
        const CGPoint c = s_->outlet(name)->presentedCenter();
        // The angle is measured about (160, 205), the centre of the sprites' circle.
        return std::atan2(c.y - 205, c.x - 160);
    }

    std::shared_ptr<SecondViewController> s_;
    double start_ = 0;
};

TEST_F(LightShowTest, EachTickFliesTheFiveSpritesFromTheCircleWithGrowingOpacity)
{
    // rand() unseeded: the sprites take the generator's first draws, in order.
    std::vector<int> expected;
    // The first five draws are taken here, then the generator is reset to 1 so that the screen's
    // draws at the first tick produce these same values.
    std::srand(1);
    for (int i = 0; i < 5; ++i)
        expected.push_back(std::rand() % 360);
    std::srand(1);

    struct Sprite {
        const char* name;
        double after;
        double target_y;
    };
    const Sprite sprites[] = {{"light_00", 0.0, 205},
                              {"light_01", 0.1, 250},
                              {"light_02", 0.2, 205},
                              {"light_03", 0.3, 205},
                              {"light_04", 0.4, 205}};
    runUntil(start_ + 0.999);
    // The tick count starts at 100 and drops by 25 with each tick. Before the first tick at 1.0 s
    // it is still 100.
    EXPECT_EQ(SecondViewController::lightTickCount(), 100);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(sprites[i].name);
        // The sprites start 0.1 s apart, from 0.0 s to 0.4 s after the tick.
        runUntil(start_ + 1.0 + sprites[i].after);
        const auto v = s_->outlet(sprites[i].name);
        const CGPoint from = v->presentedCenter();
        // Each sprite starts on a circle of radius 300 points. For a draw of 90, it starts at
        // (160, 505).
        EXPECT_NEAR(std::hypot(from.x - 160, from.y - 205), 300, 1e-6);
        const double theta = expected[i] * M_PI / 180;
        EXPECT_NEAR(from.x, std::cos(theta) * 300 + 160, 1e-6);
        EXPECT_NEAR(from.y, std::sin(theta) * 300 + 205, 1e-6);
        // transform a = cos θ and b = sin θ is a rotation by θ, so the sprite points along its
        // radius.
        EXPECT_NEAR(v->transform().a, std::cos(theta), 1e-9) << "turned along its radius";
        EXPECT_NEAR(v->transform().b, std::sin(theta), 1e-9);
        EXPECT_NEAR(v->presentedAlpha(), 0.25, 1e-9) << "the first tick";
        // The model values already hold the flight's end: the target point and alpha 0. Only the
        // presented values show where the sprite starts.
        EXPECT_EQ(v->center().x, 160);
        EXPECT_EQ(v->center().y, sprites[i].target_y);
        EXPECT_EQ(v->alpha(), 0);
    }
    // After one tick the count is 100 − 25.
    EXPECT_EQ(SecondViewController::lightTickCount(), 75);
    EXPECT_EQ(s_->outlet("image_02")->alpha(), 0.5) << "the pop";

    // Later ticks start brighter; from the fourth on at 1 or more, which
    // shows fully opaque.
    for (int tick = 2; tick <= 5; ++tick) {
        // Tick k falls at 0.5 + 0.5k seconds, so tick 2 is at 1.5 s and tick 5 at 3.0 s.
        runUntil(start_ + 0.5 + 0.5 * tick);
        EXPECT_NEAR(s_->outlet("light_00")->presentedAlpha(), 0.25 * tick, 1e-9) << tick;
    }
}

TEST_F(LightShowTest, TheFlashComesOnTheThirdFifthAndSixthTicksOfEightOnly)
{
    std::vector<int> flashed;
    for (int tick = 1; tick <= 10; ++tick) {
        // Each tick is checked 0.4 s after it happens, when a flash from that tick would show
        // fully.
        runUntil(start_ + 0.5 + 0.5 * tick + 0.4);
        if (s_->outlet("image_07")->presentedAlpha() > 0.99)
            flashed.push_back(tick);
    }
    EXPECT_EQ(flashed, (std::vector<int>{3, 5, 6}));
    // Eight ticks at 25 each bring the count from 100 to −100, and the flash threshold has fallen
    // from 3 to 0, one step for each flash.
    EXPECT_EQ(SecondViewController::flashThreshold(), 0);
    // Ticks at 1.0 .. 4.5 s: the timer stops when Anime_02 ends at 5 s,
    // which was due before a tick at 5 s.
    EXPECT_EQ(SecondViewController::lightTickCount(), 100 - 8 * 25);
}
} // namespace
