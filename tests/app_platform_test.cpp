/*
 * Tests the app's platform layer: the main run loop and timers, view animation and hit testing,
 * string parsing, settings and defaults files, log quoting, storyboards, audio, dispatch queues,
 * screen presentation and drawing. The tests move the loop's virtual clock themselves with
 * runUntil or runPending, so each expected time or value is worked out from the scheduled seconds.
 * File tests write into NSUserDirectory, read back through the public readers, and check both the
 * result and what is logged to stderr. Tests that could hang or run out of memory do that part in
 * a child process, so only the child is lost.
 */
#include "app_fixture.h"
#include "memory_limited_child.h"
#include "sanitizer_address_space.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSObjectPerform.h"
#include "Foundation/NSString.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSValueObjects.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/NSUserSettings.h"
#include "Foundation/FileReading.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSSettingsFile.h"
#include "Analytics/Analytics.h"
#include "Foundation/NSClassRegistry.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImageRepresentation.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIStoryboard.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindow.h"

#include <atomic>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>

namespace {
using tavro_test::AppFixture;

// Adds nothing to AppFixture; it exists so every test here shares one fixture name.
class PlatformTest : public AppFixture {};

TEST_F(PlatformTest, EventsDueTogetherRunInTheOrderTheyWereScheduled)
{
    auto& loop = NSRunLoop::mainRunLoop();
    std::vector<int> order;
    // A delay here is counted from the loop's current time: the block at 0.1 schedules 0.2 more,
    // so that block is due at 0.3.
    loop.schedule(0.3, [&] { order.push_back(3); });
    loop.schedule(0.1, [&] {
        order.push_back(1);
        // Due at 0.3 like the blocks for 3 and 5 but scheduled after both, so ties must break by
        // scheduling order, giving 3, 5, 4.
        loop.schedule(0.2, [&] { order.push_back(4); }); // also due at 0.3, scheduled later
    });
    loop.schedule(0.3, [&] { order.push_back(5); });
    // schedule returns a handle; cancelling it before its time means 99 never appears.
    const auto dropped = loop.schedule(0.2, [&] { order.push_back(99); });
    loop.cancel(dropped);
    // Stops just short of 0.3, so only the 0.1 event has run.
    loop.runUntil(0.29);
    EXPECT_EQ(order, std::vector<int>{1});
    loop.runUntil(1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 4}));
    // The clock ends at the requested time even though the last event was at 0.3.
    EXPECT_DOUBLE_EQ(loop.currentTime(), 1.0);
}

TEST_F(PlatformTest, RepeatingTimersKeepTheirPhaseAndStopWhenInvalidated)
{
    std::vector<double> fires;
    // A repeating timer with a 0.05 second interval; the callback records the loop time of each
    // firing.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(
        0.05, [&](NSTimer&) { fires.push_back(NSRunLoop::mainRunLoop().currentTime()); }, true);
    // Firings fall at 0.05, 0.10, 0.15 and 0.20; the end time counts as reached, so there are
    // four.
    runUntil(0.2);
    ASSERT_EQ(fires.size(), 4u);
    // The 1e-9 tolerance checks that each firing is placed at a multiple of the interval rather
    // than drifting by adding the interval repeatedly.
    EXPECT_NEAR(fires[0], 0.05, 1e-9);
    EXPECT_NEAR(fires[3], 0.20, 1e-9);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    // After invalidate, a further 0.8 seconds adds no firings.
    runUntil(1.0);
    EXPECT_EQ(fires.size(), 4u);

    int once = 0;
    // A timer made with repeats false fires once at 0.5 and is then no longer valid by itself.
    auto single = NSTimer::scheduledTimerWithTimeInterval(
        0.5, [&](NSTimer&) { ++once; }, false);
    runUntil(3.0);
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single->isValid());
}

// A minimal NSObject whose act method can be the target of a delayed call.
struct Target : NSObject {
    int calls = 0;
    void act() { ++calls; }
};

TEST_F(PlatformTest, ADelayedCallHoldsItsTargetUntilItRuns)
{
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> watch = target;
    // The delayed call must hold a strong reference to the target, because the test's own
    // reference is dropped on the next line.
    NSObjectPerformSelectorAfterDelay(target, &Target::act, 0.5);
    target.reset();
    // Only the pending call still holds the target.
    ASSERT_FALSE(watch.expired());
    runUntil(0.5);
    // Once the call has run at 0.5 it releases the target, and that was the last owner.
    EXPECT_TRUE(watch.expired());
}

TEST_F(PlatformTest, AnimationsSetTheModelAtOnceAndMoveThePresentedValue)
{
    auto view = UIView::viewWithFrame(CGRectMake(0, 0, 10, 10));
    // Changes made between beginAnimations and commitAnimations become one animation with these
    // settings.
    UIView::beginAnimations(std::string("fade"), nullptr);
    UIView::setAnimationDuration(1.0);
    UIView::setAnimationCurve(UIViewAnimationCurve::Linear);
    view->setAlpha(0);
    view->setCenter(CGPointMake(105, 5));
    UIView::commitAnimations();
    // The model alpha takes the final value at once; presentedAlpha keeps the old value until time
    // passes.
    EXPECT_DOUBLE_EQ(view->alpha(), 0);
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 1);
    runUntil(0.25);
    // Linear over 1.0 second: a quarter of the way from 1 to 0 is 0.75.
    EXPECT_NEAR(view->presentedAlpha(), 0.75, 1e-9);
    // The frame 0,0,10,10 has its centre at x 5; moving to 105 covers 100, so at 0.25 the
    // presented x is 5 + 25 = 30.
    EXPECT_NEAR(view->presentedCenter().x, 30, 1e-9);
    runUntil(1.0);
    EXPECT_DOUBLE_EQ(view->presentedAlpha(), 0);
    EXPECT_FALSE(view->hasRunningAnimations());
    // An ease-in-out curve is symmetric, so halfway in time is halfway in value.
    EXPECT_NEAR(UIViewAnimationCurveValue(UIViewAnimationCurve::EaseInOut, 0.5), 0.5, 1e-6);
}

TEST_F(PlatformTest, HitTestingPassesByHiddenTransparentAndInertViews)
{
    auto root = UIView::viewWithFrame(CGRectMake(0, 0, 100, 100));
    auto child = UIView::viewWithFrame(CGRectMake(0, 0, 50, 50));
    root->addSubview(child);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), child);
    // At alpha 0.009 the child is treated as transparent and the touch falls through to root; 0.01
    // on the next check is enough to take it.
    child->setAlpha(0.009);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), root);
    child->setAlpha(0.01);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), child);
    child->setHidden(true);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), root);
    child->setHidden(false);
    child->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest(CGPointMake(10, 10)), root);
    // A point outside the root's own bounds finds no view at all, not the root.
    EXPECT_EQ(root->hitTest(CGPointMake(150, 10)), nullptr);
    // An image view starts with user interaction disabled, so by default it lets touches pass
    // through.
    EXPECT_FALSE(std::make_shared<UIImageView>()->isUserInteractionEnabled());
}

TEST_F(PlatformTest, FloatValueReadsTheNumberAtTheStart)
{
    // Parsing reads the longest number at the start and ignores the rest: "1.2.1" stops at the
    // second dot, leading spaces are skipped, "1e" drops an exponent with no digits, and hex or
    // "inf" give 0.
    const std::vector<std::pair<std::string, float>> cases{
        {"1.0", 1.0f}, {"1.10", 1.1f},  {"1.2.1", 1.2f}, {"  7.5x", 7.5f}, {"-2", -2.0f},
        {".5", 0.5f},  {"5.", 5.0f},    {"abc", 0.0f},   {"", 0.0f},       {"0x10", 0.0f},
        {"inf", 0.0f}, {"1e2", 100.0f}, {"1e", 1.0f},    {"-", 0.0f}};
    for (const auto& [textValue, expected] : cases) {
        // The text is streamed so a failure names the input.
        EXPECT_FLOAT_EQ(NSStringFloatValue(textValue), expected) << textValue;
    }
}

TEST_F(PlatformTest, TrimmingTakesWhiteSpaceOffBothEndsOnly)
{
    // Tabs, carriage returns and newlines count as white space; text of only white space trims to
    // the empty string.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  key = value \r", "key = value"}, {"\t#x\t", "#x"}, {" \t\r\n", ""}, {"", ""}, {"a", "a"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NSStringByTrimmingWhitespace(text), expected) << text;
}

// Every settings file is read by one rule, whoever reads it: the per-user
// settings, the bundle's settings and the desktop's user-dirs.dirs.
TEST_F(PlatformTest, SettingsFilesFollowOneRuleForEmptyValues)
{
    // Each line covers one rule: a comment, padding and CRLF, an empty value, a line with no '=',
    // a value containing '=', an empty name, a value of only spaces, and a repeated name.
    writeUserFile("settings.conf",
                  "# photo_library = /commented\n"
                  "  photo_album = /first  \r\n"
                  "photo_album =\n"
                  "no equals sign\n"
                  "twitter_account = a = b\n"
                  " = nameless\n"
                  "facebook_account =   \n"
                  "photo_library = /one\n"
                  "photo_library = /two\n");
    const std::string path = (std::filesystem::path(NSUserDirectory()) / "settings.conf").string();
    // NSReadSettingsFile keeps the order of the file and keeps duplicates; lines with no '=' and
    // lines whose trimmed value is empty are dropped, while an empty name is kept. The line is
    // split at its first '=', so "a = b" stays whole.
    const std::vector<std::pair<std::string, std::string>> expected{{"photo_album", "/first"},
                                                                    {"twitter_account", "a = b"},
                                                                    {"", "nameless"},
                                                                    {"photo_library", "/one"},
                                                                    {"photo_library", "/two"}};
    std::vector<std::pair<std::string, std::string>> read;
    for (const NSSetting& setting : NSReadSettingsFile(path))
        read.emplace_back(setting.name, setting.value);
    EXPECT_EQ(read, expected);

    // The two readers must agree: NSSettingsFileValue reads a named file, NSUserSettingValue the
    // per-user one at the same path.
    const std::vector<std::pair<std::string, std::optional<std::string>>> values{
        {"photo_album", "/first"}, // an empty value sets nothing
        {"facebook_account", std::nullopt},
        {"photo_library", "/two"}, // the last line wins
        {"twitter_account", "a = b"},
        {"absent", std::nullopt}};
    for (const auto& [name, value] : values) {
        EXPECT_EQ(NSSettingsFileValue(path, name), value) << name;
        EXPECT_EQ(NSUserSettingValue(name), value) << name;
    }
    // A file that does not exist reads as no settings rather than as an error value.
    EXPECT_TRUE(NSReadSettingsFile(path + ".absent").empty());
}

// Editors on some systems begin a UTF-8 file with a byte-order mark: it is
// no part of the first line's name (nor of a comment's '#').
TEST_F(PlatformTest, AByteOrderMarkAtTheStartOfASettingsFileIsSkipped)
{
    // The byte-order mark the test prepends to each file.
    const std::string mark = "\xEF\xBB\xBF";
    const std::string path = (std::filesystem::path(NSUserDirectory()) / "settings.conf").string();
    struct Case {
        std::string text;
        std::optional<std::string> album;
        std::optional<std::string> library;
    };
    // The mark before a setting, before a comment line, and as the whole file: in each the mark is
    // not part of the first line's name or its '#'.
    const Case cases[] = {
        {mark + "photo_album = /album\n", "/album", std::nullopt},
        {mark + "# photo_album = /commented\nphoto_library = /library\n", std::nullopt, "/library"},
        {mark, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        writeUserFile("settings.conf", c.text);
        EXPECT_EQ(NSSettingsFileValue(path, "photo_album"), c.album) << c.text;
        EXPECT_EQ(NSUserSettingValue("photo_album"), c.album) << c.text;
        EXPECT_EQ(NSSettingsFileValue(path, "photo_library"), c.library) << c.text;
    }
    // Only at the start: elsewhere the mark is a character of the line.
    writeUserFile("settings.conf", "photo_library = /library\n" + mark + "photo_album = /album\n");
    EXPECT_EQ(NSSettingsFileValue(path, "photo_library"), std::optional<std::string>("/library"));
    // Here the mark opens the second line, so that line's name is not "photo_album" and the
    // look-up finds nothing.
    EXPECT_EQ(NSSettingsFileValue(path, "photo_album"), std::nullopt);
}

TEST_F(PlatformTest, RegularFilesOverTheLimitAreRefusedWithTheLimit)
{
    const std::string path = (std::filesystem::path(NSUserDirectory()) / "large").string();
    {
        // Exactly 10 bytes, which sits on the limit used next.
        std::ofstream(path, std::ios::binary) << "0123456789";
    }
    std::string problem;
    // The limit is inclusive: a 10-byte file is read with a limit of 10.
    EXPECT_EQ(NSReadRegularFile(path, &problem, 10), "0123456789");
    EXPECT_FALSE(NSReadRegularFile(path, &problem, 9));
    // On refusal the problem names the limit passed in, not the file's size.
    EXPECT_EQ(problem, "larger than 9 bytes");
    // A sparse file of a size no reader should take in is refused by its size.
    ASSERT_EQ(::truncate(path.c_str(), (64ll << 20) + 1), 0);
    // A limit of a whole number of MiB is stated in MiB, as the next line checks; truncate makes
    // the file sparse, so this costs no disk space.
    EXPECT_FALSE(NSReadRegularFile(path, &problem, 64u << 20));
    EXPECT_EQ(problem, "larger than 64 MiB");
    // Without a limit argument the reader's own default applies; a missing file fails with the
    // system's error text.
    EXPECT_FALSE(NSReadRegularFile(path + ".absent", &problem));
    EXPECT_EQ(problem, std::string("cannot be opened: ") + std::strerror(ENOENT));
}

TEST_F(PlatformTest, UserDefaultsPersistAndSurviveAGarbledFile)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // setObject writes the file each time, so reload reads these values back from disk.
    defaults.setObject(NSNumber::numberWithFloat(1.1f), "version");
    // Tab and newline appear in the saved text, which the file's tab-separated lines must carry
    // through without splitting.
    defaults.setObject(NSString::stringWithString("a\tb\nc"), "text");
    defaults.reload();
    EXPECT_EQ(NSObjectFloatValue(defaults.objectForKey("version")), 1.1f);
    const auto text = std::dynamic_pointer_cast<const NSString>(defaults.objectForKey("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->UTF8String(), "a\tb\nc");
    // A write goes through a temporary file named after the process id; none may remain once the
    // write has finished.
    EXPECT_FALSE(std::filesystem::exists(defaults.filePath() + ".tmp" + std::to_string(::getpid())));
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(defaults.filePath()).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    // One line with no fields and one float that does not parse: reload must throw away both and
    // not fail.
    std::ofstream(defaults.filePath(), std::ios::trunc) << "garbage\x01\nversion\tfloat\tnot-a-number\n";
    defaults.reload();
    EXPECT_EQ(defaults.objectForKey("version"), nullptr);
    // Setting nil removes the key, and the removal is saved as well.
    defaults.setObject(nullptr, "text");
    defaults.reload();
    EXPECT_EQ(defaults.objectForKey("text"), nullptr);
}

// A defaults file that cannot be read is never written over: the first
// change moves it aside under a name that says why, so that what it held
// is kept, and the defaults are written anew (the terms, once accepted, are
// not shown again at every launch). A name already taken is left alone.
TEST_F(PlatformTest, AnUnreadableDefaultsFileIsMovedAsideNotWrittenOver)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    const std::filesystem::path path = defaults.filePath();
    // Content the test expects to find unchanged in the first file moved aside.
    const std::string held = "version\tfloat\t1.1\nterms\tstring\tread\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
        const char* asideName;
    };
    // Three ways the file cannot be read. Each case expects a different aside name, because a name
    // already taken by an earlier case is left alone and the next number is used.
    const Case cases[] = {
        {"over the size cap",
         [&] {
             std::ofstream(path, std::ios::binary) << held;
             // 16 MiB + 1 bytes, one byte past the limit the log is expected to report.
             ASSERT_EQ(::truncate(path.c_str(), (16ll << 20) + 1), 0);
         },
         "larger than 16 MiB", "defaults.unreadable"},
        {"a folder",
         [&] {
             std::filesystem::create_directory(path);
             std::ofstream(path / "inside") << held;
         },
         "not a regular file", "defaults.unreadable.1"},
        {"unreadable to the user",
         [&] {
             std::ofstream(path, std::ios::binary) << held;
             // Mode none blocks reading for every user except root.
             std::filesystem::permissions(path, std::filesystem::perms::none);
         },
         "Permission denied", "defaults.unreadable.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // If the file can still be read, as under root, the case cannot be tested and is skipped.
        if (NSReadRegularFile(path.string())) {
            // Mode 000 stops every user but root, which the tests may run as.
            std::filesystem::remove(path);
            continue;
        }
        const std::filesystem::path aside = path.parent_path() / c.asideName;
        // Records whether a file or a folder stood there, so the check below can confirm that very
        // entry was moved and not copied.
        const auto before = std::filesystem::status(path).type();
        ::testing::internal::CaptureStderr();
        // Reloading an unreadable file leaves the defaults empty; the move aside is expected only
        // on the later setObject calls.
        defaults.reload();
        EXPECT_EQ(defaults.objectForKey("version"), nullptr);
        defaults.setObject(NSNumber::numberWithFloat(1.2f), "version");
        defaults.setObject(NSNumber::numberWithBool(true), "terms accepted");
        const std::string log = ::testing::internal::GetCapturedStderr();
        // The log must say why the file could not be read and where it was moved.
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("moved aside to " + aside.string()), std::string::npos) << log;
        EXPECT_EQ(std::filesystem::status(aside).type(), before);
        defaults.reload();
        // After the move, fresh defaults were written and read back.
        EXPECT_EQ(NSObjectFloatValue(defaults.objectForKey("version")), 1.2f);
        EXPECT_NE(defaults.objectForKey("terms accepted"), nullptr);
        // Made unreadable again for the next case; each keeps its own name.
        std::filesystem::remove(path);
    }
    // The first aside still has its full size, so nothing was cut short or written over.
    EXPECT_EQ(std::filesystem::file_size(path.parent_path() / "defaults.unreadable"), (16ull << 20) + 1);
    // The folder was moved whole, with the file inside it.
    EXPECT_EQ(std::filesystem::file_size(path.parent_path() / "defaults.unreadable.1" / "inside"),
              held.size());
}

// A settings file saved as UTF-16 (with or without its byte-order mark)
// reads as no setting; the log says why, once, as for the other files that
// cannot be used.
TEST_F(PlatformTest, ASettingsFileInUTF16IsSaidOnceInTheLog)
{
    // Builds UTF-16 from ASCII text by adding a zero byte to each character, before it for
    // big-endian and after it for little-endian, with an optional two-byte mark.
    const auto utf16 = [](const std::string& text, bool bigEndian, bool mark) {
        std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
        for (const char c : text)
            out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string setting = "photo_album = /srv/album\n";
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    // With a mark the log names the encoding; without one the file is only known to hold NUL
    // bytes.
    const Case cases[] = {
        {"little-endian", utf16(setting, false, true), "settings.conf: in UTF-16"},
        {"big-endian", utf16(setting, true, true), "settings.conf: in UTF-16"},
        {"without a mark", utf16(setting, false, false), "settings.conf: holds NUL bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good read first, so a failure that follows counts as new and is logged.
        writeUserFile("settings.conf", setting);
        EXPECT_EQ(NSUserSettingValue("photo_album"), "/srv/album");
        writeUserFile("settings.conf", c.text);
        ::testing::internal::CaptureStderr();
        // Three look-ups of the bad file, so that repeated reads are tested against a single log
        // line.
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(NSUserSettingValue("photo_album"));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // find equal to rfind means the text occurs at most once; the next check makes it exactly
        // once.
        EXPECT_EQ(log.find(c.says), log.rfind(c.says)) << log;
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        EXPECT_NE(log.find("none of its settings is used"), std::string::npos) << log;
    }
}

// Numbers the stored kind cannot hold count as absent; converting them was
// undefined, and a version of "nan" or "inf" compared above every version.
TEST_F(PlatformTest, StoredNumbersOutOfTheirKindsRangeCountAsAbsent)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    struct Case {
        const char* line;
        bool kept;
        double value;
    };
    // Each line is a kind and a value: NaN and infinities are refused for every kind, and a value
    // is kept only if its kind can hold it. -2147483648 fits an int while 2147483648 does not, and
    // 1e300 fits a double but not a float.
    const Case cases[] = {
        {"float\tnan", false, 0},       {"float\tinf", false, 0},
        {"double\t-inf", false, 0},     {"float\t1e300", false, 0},
        {"int\t1e300", false, 0},       {"int\t2147483648", false, 0},
        {"bool\tnan", false, 0},        {"int\t-2147483648", true, -2147483648.0},
        {"double\t1e300", true, 1e300}, {"float\t3.5", true, 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The defaults file holds one line: key n, then the case's kind and value.
        std::ofstream(defaults.filePath(), std::ios::trunc) << "n\t" << c.line << "\n";
        defaults.reload();
        const auto number = std::dynamic_pointer_cast<const NSNumber>(defaults.objectForKey("n"));
        // A refused value leaves the key absent, so the cast finds no NSNumber.
        ASSERT_EQ(number != nullptr, c.kept);
        if (number) {
            EXPECT_EQ(number->doubleValue(), c.value);
        }
    }
    // Conversions of a number saturate rather than overflow.
    EXPECT_EQ(NSNumber::numberWithDouble(1e300)->intValue(), INT_MAX);
    EXPECT_EQ(NSNumber::numberWithDouble(-1e300)->intValue(), INT_MIN);
    EXPECT_EQ(NSNumber::numberWithDouble(std::nan(""))->intValue(), 0);
    // A float conversion out of range gives infinity instead of clamping.
    EXPECT_TRUE(std::isinf(NSNumber::numberWithDouble(1e300)->floatValue()));
}

// A FIFO in place of a per-user file would block its reader or writer for
// ever; each is refused at once. The checks run in a child process that an
// alarm ends if it hangs.
TEST_F(PlatformTest, FilesOfTheUserFolderThatAreFIFOsAreRefusedWithoutWaiting)
{
    const std::string home = NSUserDirectory();
    // Each per-user file the app opens is replaced by a FIFO, which would block a plain open until
    // another side connects.
    for (const char* name : {"defaults", "settings.conf", "analytics.jsonl"})
        ASSERT_EQ(::mkfifo((std::filesystem::path(home) / name).c_str(), 0600), 0) << name;
    // Points the analytics record at the FIFO so logEvent tries to write there.
    Analytics::setRecordPath((std::filesystem::path(home) / "analytics.jsonl").string());
    // The threadsafe style starts a fresh process for the death test, rather than forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each refusal is said in the log, naming the file.
    EXPECT_EXIT(
        {
            ::alarm(10);
            NSUserDefaults::standardUserDefaults().reload();
            const bool none = NSUserDefaults::standardUserDefaults().objectForKey("version") == nullptr
                && !NSUserSettingValue("analytics_api_key");
            Analytics::logEvent("初回起動");
            std::exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "defaults: not a regular file.*settings\\.conf: not a regular file.*analytics\\.jsonl is not a regular "
        "file");
}

// settings.conf is read at every look-up; a file that cannot be used is
// said once, and again only when it fails anew after a good read.
TEST_F(PlatformTest, ASettingsFileOverTheLimitIsSaidOnceInTheLog)
{
    const std::string path = (std::filesystem::path(NSUserDirectory()) / "settings.conf").string();
    // Counts every occurrence of text in the log; the search resumes one byte past each match.
    const auto countLines = [](const std::string& log, const std::string& text) {
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    };
    // Two rounds: the second proves that a good read in between allows the failure to be logged
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        writeUserFile("settings.conf", "photo_album = /srv/album\n");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(NSUserSettingValue("photo_album"), "/srv/album");
        // Grows the file one byte past 16 MiB, the limit in the expected message.
        ASSERT_EQ(::truncate(path.c_str(), (16ll << 20) + 1), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(NSUserSettingValue("photo_album"));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Three failed look-ups in the round, yet exactly one line.
        EXPECT_EQ(countLines(log, "settings.conf: larger than 16 MiB"), 1u) << log;
    }
}

TEST_F(PlatformTest, LogLinesQuoteOutsideValuesOnOneLineAndInPart)
{
    EXPECT_EQ(NSLogQuoted("/home/ann/Pictures/Tavro"), "/home/ann/Pictures/Tavro");
    // Control bytes are escaped: \n, \r and \t by name, anything else as \x with two upper-case
    // hex digits, as 0x7F shows.
    EXPECT_EQ(NSLogQuoted("a\nb\r\tc\x01\x7f"), "a\\nb\\r\\tc\\x01\\x7F");
    EXPECT_EQ(NSLogQuoted(std::string(8, 'x'), 8), "xxxxxxxx");
    // A value over the limit keeps half the limit from each end and states the full length: 10
    // bytes with limit 8 give abcd, then ghij.
    EXPECT_EQ(NSLogQuoted("abcdefghij", 8), "abcd...(10 bytes)...ghij");
    // Never cut inside a character: "ア" is three bytes.
    EXPECT_EQ(NSLogQuoted("アアアアアア", 8), "ア...(18 bytes)...ア");
    // With the leading 'a' the first 4 bytes end on a character boundary and are kept whole; the
    // tail still backs off to 3.
    EXPECT_EQ(NSLogQuoted("aアアアアアア", 8), "aア...(19 bytes)...ア");
    // 15 MiB, 15728640 bytes, long enough to need cutting with the default limit.
    const std::string huge(15u << 20, 'a');
    const std::string quoted = NSLogQuoted(huge);
    // The default limit plus room for the length note bounds the output.
    EXPECT_LE(quoted.size(), kNSLogQuoteLimit + 32);
    EXPECT_NE(quoted.find("...(15728640 bytes)..."), std::string::npos);
}

TEST_F(PlatformTest, StoryboardsRejectMalformedLinesWithTheirNumber)
{
    std::string error;
    // A minimal valid storyboard: its header names the first scene, and the scene holds one view
    // with a four-number frame.
    EXPECT_NE(UIStoryboard::storyboardWithText("ok",
                                               "storyboard size=320x480 initial=a\nscene a class=X\n"
                                               "view v frame=0,0,10,10 class=UIImageView\n",
                                               &error),
              nullptr);
    EXPECT_EQ(UIStoryboard::storyboardWithText("bad",
                                               "storyboard size=320x480 initial=a\nscene a class=X\nview v "
                                               "frame=0,0,10\n",
                                               &error),
              nullptr);
    // rfind with position 0 tests for a prefix: the error must start with the number of the bad
    // line.
    EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << error;
    // View classes the app registered by name, with their delegate wired.
    EXPECT_NE(UIStoryboard::storyboardWithText("ok",
                                               "storyboard size=320x480 initial=a\nscene a class=X\n"
                                               "view - frame=0,0,320,50 class=ADBannerView delegate=owner\n"
                                               "view f frame=0,0,320,50 class=FallbackAdView hidden=yes\n",
                                               &error),
              nullptr)
        << error;
    // Each text is expected to fail with an error: an initial scene that does not exist, a
    // three-number frame, an unknown attribute, an unregistered class, a segue line, and a frame
    // number out of range.
    const std::vector<std::string> bad{
        "storyboard size=320x480 initial=missing\nscene a class=X\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,10\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,10,10 colour=#fff\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,10,10 class=UIWebView\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nsegue s from=a to=b\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,1e999,10\n",
        // A registered class that is no view, and a delegate other than the screen.
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,10,10 class=AppDelegate\n",
        "storyboard size=320x480 initial=a\nscene a class=X\nview v frame=0,0,10,10 class=ADBannerView "
        "delegate=someone\n",
    };
    for (const auto& text : bad) {
        error.clear();
        EXPECT_EQ(UIStoryboard::storyboardWithText("bad", text, &error), nullptr) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(PlatformTest, APlayerNeedsAFileThatDecodes)
{
    // The bundle gets a 16-byte file with the .wav extension that the player cannot decode.
    useBundleWith({{"broken.wav", std::string("RIFF\x10\0\0\0WAVEjunk", 16)}});
    EXPECT_EQ(AVAudioPlayer::initWithContentsOfURL(
                  NSURL::fileURLWithPath(NSBundle::mainBundle().pathForResource("broken", "wav"))),
              nullptr);
    // An empty path also yields nil rather than a player.
    EXPECT_EQ(AVAudioPlayer::initWithContentsOfURL(NSURL::fileURLWithPath("")), nullptr);
    // se-027b.mp3 is taken from the test bundle and must decode with a real duration.
    const auto mp3 = AVAudioPlayer::initWithContentsOfURL(
        NSURL::fileURLWithPath(NSBundle::mainBundle().pathForResource("se-027b", "mp3")));
    ASSERT_NE(mp3, nullptr);
    EXPECT_GT(mp3->duration(), 0.1);
}

TEST_F(PlatformTest, BlocksFromOtherThreadsRunOnTheMainLoopInOrder)
{
    std::vector<int> serialOrder;
    auto serial = dispatch_queue_create("test.serial", DISPATCH_QUEUE_SERIAL);
    auto group = dispatch_group_create();
    // Each block captures its own i, so the serial queue's order shows in serialOrder.
    for (int i = 0; i < 5; ++i)
        dispatch_group_async(group, serial, [&serialOrder, i] { serialOrder.push_back(i); });
    // The wait returns true only if all five blocks finished within 5 seconds.
    ASSERT_TRUE(dispatch_group_wait(group, std::chrono::seconds(5)));
    EXPECT_EQ(serialOrder, (std::vector<int>{0, 1, 2, 3, 4}));

    std::vector<int> order;
    // Atomic because the global queue's thread sets it while the main thread polls it.
    std::atomic<bool> done{false};
    // A background block posts three blocks to the main queue; they run only when the main loop
    // processes its posts.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        for (int i = 0; i < 3; ++i)
            dispatch_async(dispatch_get_main_queue(), [&order, i] { order.push_back(i); });
        done = true;
    });
    // Waits up to a second at a time for a post until the background block has finished posting.
    while (!done)
        NSRunLoop::mainRunLoop().waitForPost(1.0);
    const double before = NSRunLoop::mainRunLoop().currentTime();
    // runPending runs the posted blocks in order without moving the virtual clock.
    NSRunLoop::mainRunLoop().runPending();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(NSRunLoop::mainRunLoop().currentTime(), before) << "posted blocks take no virtual time";
    EXPECT_STREQ(dispatch_queue_get_label(serial), "test.serial");
}
} // namespace

namespace {
// A screen the storyboard creates by its registered name; it binds the named actions, keeps the
// button outlet and logs every call it receives.
class ButtonScreen : public UIViewController {
public:
    // Only the action names "down" and "pressed" are accepted; any other name returns false.
    bool connectAction(const std::string& name, UIControl& control, std::uint32_t events) override
    {
        if (name != "pressed" && name != "down")
            return false;
        // Binds the control's events to the method whose name matches the action.
        control.addTarget(self<ButtonScreen>(), name == "down" ? &ButtonScreen::down : &ButtonScreen::pressed,
                          events);
        return true;
    }
    // Keeps the view if it is a button and reports success only for the outlet named "button".
    bool setOutlet(const std::string& name, const UIViewPtr& view) override
    {
        button = std::dynamic_pointer_cast<UIButton>(view);
        return name == "button" && button;
    }
    // Reached when a touch is passed on to the screen, as happens below once the button is
    // disabled.
    void touchesEnded(const UITouchSet&, const UIEvent&) override { log.push_back("screen"); }
    void down(UIControl&) { log.push_back("down"); }
    void pressed(UIControl&) { log.push_back("pressed"); }

    std::shared_ptr<UIButton> button;
    std::vector<std::string> log;
};

TEST_F(PlatformTest, StoryboardButtonsSendTheirActionsAndADisabledOnePassesTouchesOn)
{
    // Registration lets the storyboard's class=ButtonScreen create this type.
    NSRegisterClass<ButtonScreen>("ButtonScreen");
    const auto storyboard = UIStoryboard::storyboardWithText(
        "buttons",
        "storyboard size=320x568 initial=a\nscene a class=ButtonScreen\n"
        "view button class=UIButton frame=100,100,100,50 text=OK "
        "action=touchDown:down,touchUpInside:pressed\n");
    ASSERT_NE(storyboard, nullptr);
    auto screen = std::dynamic_pointer_cast<ButtonScreen>(storyboard->instantiateInitialViewController());
    ASSERT_NE(screen, nullptr);
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    // Setting the root loads the screen's view, which fills the button outlet checked next.
    window->setRootViewController(screen);
    ASSERT_NE(screen->button, nullptr);

    // The point lies inside the button's frame, 100..200 across and 100..150 down; a tap sends
    // touch down and then touch up inside.
    window->tap(CGPointMake(150, 120));
    EXPECT_EQ(screen->log, (std::vector<std::string>{"down", "pressed"}));
    screen->log.clear();
    window->touchDown(CGPointMake(150, 120));
    // Lifting outside the button is not touch up inside, so pressed is not sent.
    window->touchUp(CGPointMake(10, 10)); // lifted outside: no action wired for it
    EXPECT_EQ(screen->log, std::vector<std::string>{"down"});
    screen->log.clear();
    screen->button->setEnabled(false);
    window->tap(CGPointMake(150, 120));
    // A disabled button does not take the touch; it passes to the screen's touchesEnded.
    EXPECT_EQ(screen->log, std::vector<std::string>{"screen"});
    EXPECT_NE(UIWindowSnapshot(*window), nullptr);
}
} // namespace

namespace {
TEST_F(PlatformTest, APresentedScreenCoversTheOneBelowUntilItIsDismissed)
{
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto below = std::make_shared<UIViewController>();
    auto above = std::make_shared<UIViewController>();
    window->setRootViewController(below);

    bool presented = false, dismissed = false;
    // The presented screen's view is loaded at once, but the window shows it on top only after the
    // transition.
    below->presentViewController(above, true, [&] { presented = true; });
    EXPECT_TRUE(above->isViewLoaded());
    EXPECT_EQ(window->topViewController(), below)
        << "the screen below stays in front until the transition is over";
    // At kTransitionSeconds the presentation is complete and the completion block has run.
    runUntil(UIWindow::kTransitionSeconds);
    EXPECT_TRUE(presented);
    EXPECT_EQ(window->topViewController(), above);
    EXPECT_EQ(above->presentingViewController(), below);

    below->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    // Dismissal takes one more transition, to twice kTransitionSeconds.
    runUntil(2 * UIWindow::kTransitionSeconds);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(below->presentedViewController(), nullptr);
    EXPECT_EQ(window->topViewController(), below);
    // Only the presenter's view is left in the window once the presented one is removed.
    EXPECT_EQ(window->subviews().size(), 1u);
}
} // namespace

namespace {
// The red of the window's pixel at a point, drawn as the display shows it.
int redAt(const UIWindow& window, int x, int y)
{
    // Takes a full snapshot per call, so each read pays for one whole drawing.
    const auto shot = UIWindowSnapshot(window);
    const CGImage& image = *shot->CGImage();
    // Pixels are 4 bytes, and the red byte is taken as the first of each pixel.
    return image.bytes()[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x) * 4];
}

// As on the phone, a screen presented over the whole window takes the
// presenter's view out of the picture once it is shown: a see-through
// screen on top shows the window's black, not the screen below.
TEST_F(PlatformTest, AScreenCoveredByAPresentedOneIsNotDrawnOnceTheTransitionIsOver)
{
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto below = std::make_shared<UIViewController>();
    auto above = std::make_shared<UIViewController>();
    window->setRootViewController(below);
    below->view()->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
    // With no background the top screen is see-through, so any red at the point can come only from
    // the screen below.
    above->view()->setBackgroundColor(nullptr);
    EXPECT_EQ(redAt(*window, 10, 10), 255);

    below->presentViewController(above, true, nullptr);
    // Halfway through presenting, both screens are drawn.
    runUntil(UIWindow::kTransitionSeconds / 2);
    EXPECT_EQ(redAt(*window, 10, 10), 255) << "the presenter shows while the new screen comes in";
    runUntil(UIWindow::kTransitionSeconds);
    // Once the transition is over the presenter is not drawn, and the point shows the window's
    // black.
    EXPECT_EQ(redAt(*window, 10, 10), 0);

    below->dismissViewControllerAnimated(true, nullptr);
    // Halfway through dismissing, the presenter is drawn again.
    runUntil(1.5 * UIWindow::kTransitionSeconds);
    EXPECT_EQ(redAt(*window, 10, 10), 255) << "the presenter shows again while the screen leaves";
    runUntil(2 * UIWindow::kTransitionSeconds);
    EXPECT_EQ(redAt(*window, 10, 10), 255);
}
} // namespace

namespace {
// A screenshot with too little memory left for its picture (the surface is
// drawn; its copy does not fit) is nil, as the runner's shots expect, and
// the process goes on: the next, smaller one is drawn.
TEST_F(PlatformTest, AScreenshotWithoutTheMemoryForItsPictureIsNil)
{
    // The sanitizer's address-space reservation leaves no room for the limit the child sets.
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    auto label = std::make_shared<UILabel>(CGRectMake(10, 10, 300, 40));
    label->setText("写真");
    window->addSubview(label);
    // The text library is started before the limit.
    ASSERT_NE(UIWindowSnapshot(*window), nullptr);
    // At 12 times, each of the two pictures takes 88 MB: more than a
    // thread's heap of memory already counted (64 MB) holds.
    const int status = tavro_test::inMemoryLimitedChild(130u << 20, [&] {
        // Exit code 1 means the large shot was drawn when it should have been nil; 2 means the
        // normal shot that follows failed.
        if (UIWindowSnapshot(*window, 12) != nullptr)
            return 1;
        return UIWindowSnapshot(*window) != nullptr ? 0 : 2;
    });
    // Being ended by a signal, as from running out of memory, fails here before the exit code is
    // read.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: drawn, 2: the next shot failed, 121: an exception";
}

// A bundle picture with too little memory left to decode it is nil, as a
// missing one is, logged and not cached, and the next picture loads: either
// the drawing library's surface (16 MB left) or the copy of its pixels
// (300 MB left) does not fit. The picture is larger than any memory the
// process's earlier tests may have left free in its heap.
TEST_F(PlatformTest, ABundlePictureWithoutTheMemoryToDecodeItIsNil)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    // 8000 x 8000: 256 MB decoded, and as much again copied.
    const auto png = UIImagePNGRepresentation(
        UIImageWithRGBA(std::vector<uint8_t>(8000u * 8000u * 4u, 200), 8000, 8000, kCGImageAlphaLast, 1));
    ASSERT_NE(png, nullptr);
    // The encoded PNG goes into the bundle under the name the child loads.
    useBundleWith({{"line_02.png", std::string(png->bytes(), png->bytes() + png->length())}});
    // title.png must already load before any limit, so a later failure of it comes from the limit
    // alone.
    ASSERT_NE(UIImageNamed("title.png"), nullptr);
    // Clearing the cache makes the child decode title.png again under the limit instead of finding
    // it cached.
    UIImageClearCache();
    // 16 MiB of headroom is too small for the drawing library's surface, 300 MiB too small for the
    // copy of its pixels; each headroom is tried in its own child.
    for (const std::size_t headroom : {std::size_t{16} << 20, std::size_t{300} << 20}) {
        const int status = tavro_test::inMemoryLimitedChild(headroom, [&] {
            if (UIImageNamed("line_02.png") != nullptr)
                return 1;
            return UIImageNamed("title.png") != nullptr ? 0 : 2;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << (headroom >> 20) << " MB: 1: decoded, 2: the next picture failed, 121: an exception";
    }
}

// Pictures past the drawing library's side limit are neither drawn nor
// written, and say why, rather than drawing into a surface without pixels.
TEST_F(PlatformTest, PicturesOverTheDrawingLimitAreRefused)
{
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 480));
    // Scale max/480 + 0.1 makes the 480-point side 48 pixels over UIRenderingMaxSide, so the shot
    // is refused as nil.
    EXPECT_EQ(UIWindowSnapshot(*window, UIRenderingMaxSide / 480.0 + 0.1), nullptr);

    // A 1-pixel-high strip one pixel wider than the limit.
    const size_t wide = UIRenderingMaxSide + 1;
    const UIImagePtr strip = UIImageWithRGBA(std::vector<uint8_t>(wide * 4, 200), wide, 1,
                                             kCGImageAlphaNoneSkipLast, 1);
    ASSERT_NE(strip, nullptr);
    auto view = std::make_shared<UIImageView>(window->bounds());
    view->setImage(strip);
    window->addSubview(view);
    // The window is still drawn although the strip in it cannot be.
    EXPECT_NE(UIWindowSnapshot(*window), nullptr);
    std::string reason;
    const std::string path = ::testing::TempDir() + "tavro-strip.png";
    // Writing the strip fails and the reason must contain 32767.
    EXPECT_FALSE(UIImageWritePNGFile(*strip, path, &reason));
    EXPECT_NE(reason.find("32767"), std::string::npos) << reason;
    // A refused write must create no file at the path.
    EXPECT_FALSE(std::ifstream(path).good());
}
} // namespace
