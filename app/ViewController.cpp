#include "ViewController.h"

#include "Analytics/Analytics.h"
#include "EffectChain.h"
#include "Foundation/NSBundleInfo.h"
#include "Foundation/NSFileHandle.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSObjectPerform.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/NSValueObjects.h"
#include "SoundEffects.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIStoryboard.h"

#include <cmath>
#include <string>

namespace {
// Process-wide, and touched only on the main thread by this screen.
NSTimerPtr pulseTimer;
bool pulseRising = false;

constexpr const char* kVersionKey = "version";

std::vector<UIImagePtr> images(std::initializer_list<const char*> names)
{
    std::vector<UIImagePtr> result;
    for (const char* name : names)
        if (auto image = UIImageNamed(name))
            result.push_back(std::move(image));
    return result;
}

float bundleVersion()
{
    return NSObjectFloatValue(NSBundleObjectForInfoDictionaryKey(NSBundle::mainBundle(), "CFBundleVersion"));
}

using VC = ViewController;

// The opening after its shadow frames, which begins kOpeningDelay after the
// opening starts: each transaction begins when the one before it ends (its
// did-stop operation begins the next), so the times add up from the
// durations.
constexpr double kOpeningDelay = 1.6;

// clang-format off
const TransactionRow kOpening[] = {
    // transaction  view        alpha  centre            duration  (starts at)
    {"Opning_01",   "op_02",    {1.0},                   0.1},     // 1.6
    {"Opning_02",   "op_01",    {0.0},                   0.3},     // 1.7
    {"Opning_03",   "op_02",    {0.0},                   0.3},     // 2.0
    {"Opning_03",   "op_03",    {0.0,  CGPoint{30, 210}}, 0.3},
    {"Anime_00",    "image_00", {1.0},                   0.5},     // 2.3; the pulse at 2.8
    {"Anime_00",    "image_01", {0.5},                   0.5},
    {"Anime_00",    "image_02", {1.0},                   0.5},
    {"Anime_00",    "image_03", {0.5},                   0.5},
};

// The glints over the line frames, from 2.05 s; the first two start where
// the layout puts their views.
const GlintRow<VC> kGlints[] = {
    // operation     view     alpha  centre                 duration  delay  from
    {&VC::light_00, "op_04", {0,    CGPoint{100, 200}},     0.1,      0.05},
    {&VC::light_01, "op_05", {0,    CGPoint{115, 160}},     0.1,      0.1},
    {&VC::light_02, "op_04", {0,    CGPoint{240, 250}},     0.2,      0.05,  CGPoint{210, 270}},
    {&VC::light_03, "op_03", {0,    CGPoint{310, 350}},     0.2,      0.1,   CGPoint{280, 320}},
};
// clang-format on
} // namespace

NSTimerPtr ViewController::titlePulseTimer() { return pulseTimer; }
bool ViewController::titlePulseRising() { return pulseRising; }

void ViewController::resetProcessState()
{
    if (pulseTimer)
        pulseTimer->invalidate();
    pulseTimer.reset();
    pulseRising = false;
}

ViewController::~ViewController()
{
    for (auto* player : {&player_00, &player_01, &player_02, &player_03})
        letSoundFinish(std::move(*player));
}

UIImageViewPtr* ViewController::field(const std::string& name)
{
    static const std::pair<const char*, UIImageViewPtr ViewController::*> fields[] = {
        {"back", &ViewController::back},         {"op_00", &ViewController::op_00},
        {"op_01", &ViewController::op_01},       {"op_02", &ViewController::op_02},
        {"op_03", &ViewController::op_03},       {"op_04", &ViewController::op_04},
        {"op_05", &ViewController::op_05},       {"image_00", &ViewController::image_00},
        {"image_01", &ViewController::image_01}, {"image_02", &ViewController::image_02},
        {"image_03", &ViewController::image_03},
    };
    for (const auto& [fieldName, member] : fields)
        if (name == fieldName)
            return &(this->*member);
    return nullptr;
}

bool ViewController::setOutlet(const std::string& name, const UIViewPtr& view)
{
    auto* slot = field(name);
    auto imageView = std::dynamic_pointer_cast<UIImageView>(view);
    if (!slot || !imageView)
        return false;
    *slot = std::move(imageView);
    return true;
}

UIImageViewPtr ViewController::outlet(const std::string& name) const
{
    auto* slot = const_cast<ViewController*>(this)->field(name);
    return slot ? *slot : nullptr;
}

AVAudioPlayerPtr ViewController::player(int index) const
{
    switch (index) {
    case 0:
        return player_00;
    case 1:
        return player_01;
    case 2:
        return player_02;
    case 3:
        return player_03;
    default:
        return nullptr;
    }
}

void ViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // A layout without one of the outlets leaves a detached stand-in view,
    // so the screen goes through its steps as it would with nil.
    for (const char* name : {"back", "op_00", "op_01", "op_02", "op_03", "op_04", "op_05", "image_00",
                             "image_01", "image_02", "image_03"})
        if (auto* slot = field(name); slot && !*slot)
            *slot = std::make_shared<UIImageView>();
    back->setImage(UIImageNamed("title_w.png"));
    for (auto* view : {&op_02, &op_03, &op_04, &op_05, &image_00, &image_01, &image_02, &image_03})
        (*view)->setAlpha(0);
    op_00->setAnimationImages(
        images({"shadow_00.png", "shadow_00.png", "shadow_00.png", "shadow_01.png", "shadow_02.png",
                "shadow_03.png", "shadow_04.png", "shadow_05.png", "shadow_06.png"}));
    op_00->setAnimationDuration(0.9);
    op_00->setAnimationRepeatCount(1);
    player_00 = makeSoundPlayer("title_sub", "wav");
    versionGate();
}

void ViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

// Versions compare as the numbers their text starts with, so "1.10" reads
// as 1.1 and "1.2.1" as 1.2; text that starts with no number reads as 0
// and shows the terms at every launch, as does one too large to be a
// version (an infinity would compare above every later version).
void ViewController::versionGate()
{
    const float stored = NSObjectFloatValue(NSUserDefaults::standardUserDefaults().objectForKey(kVersionKey));
    const float current = bundleVersion();
    if (stored == 0 || !std::isfinite(stored) || current > stored)
        showTermsAlert();
    else
        startOpening();
}

// The version is stored when the terms are shown, not when they are agreed
// to.
void ViewController::showTermsAlert()
{
    const auto handle = NSFileHandle::fileHandleForReadingAtPath(
        NSBundle::mainBundle().pathForResource("policy", "txt"));
    if (!handle) {
        NSLog("ファイルがありません．");
        return;
    }
    const auto data = handle->readDataToEndOfFile();
    const auto terms = NSString::stringWithUTF8Data(
        std::string(reinterpret_cast<const char*>(data->bytes()), data->length()));
    handle->closeFile();

    std::optional<std::string> message;
    if (terms) {
        // The file's closing line break would show as an empty line under
        // the last one.
        std::string text = terms->UTF8String();
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        message = std::move(text);
    }
    const auto alert = UIAlertView::initWithTitle("利用規約", message, self<ViewController>(), "同意する",
                                                  {});
    alert->show();
    for (const auto& subview : alert->subviews())
        if (const auto label = std::dynamic_pointer_cast<UILabel>(subview))
            label->setTextAlignment(NSTextAlignment::Left);

    NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(bundleVersion()), kVersionKey);
}

void ViewController::alertView_clickedButtonAtIndex(UIAlertView&, long buttonIndex)
{
    Analytics::logEvent("初回起動");
    if (buttonIndex == 0)
        startOpening();
}

void ViewController::startOpening()
{
    op_00->startAnimating();
    if (player_00)
        player_00->play();
    NSObjectPerformSelectorAfterDelay(self<ViewController>(), &ViewController::Opning_00, kOpeningDelay);
}

void ViewController::Opning_00()
{
    playTransaction(self<ViewController>(), kOpening, "Opning_01", &ViewController::OpningFin_01);
}

// The white flash that reveals the title picture.
void ViewController::OpningFin_01(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Opning_01")
        return;
    op_01->setBackgroundColor(UIColor::whiteColor());
    op_02->setAlpha(0);
    op_00->setAlpha(0);
    back->setImage(UIImageNamed("title.png"));
    playTransaction(self<ViewController>(), kOpening, "Opning_02", &ViewController::OpningFin_02);
    playSoundEffect(player_01, "se-033", "wav");
}

// The line frames, and the glints started.
void ViewController::OpningFin_02(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Opning_02")
        return;
    op_02->setImage(UIImageNamed("line_02.png"));
    op_02->setAlpha(1.0);
    op_02->setAnimationImages(images({"line_00.png", "line_01.png", "line_02.png"}));
    op_02->setAnimationDuration(0.06);
    op_02->setAnimationRepeatCount(1);
    op_02->startAnimating();
    op_03->setAlpha(1.0);
    playTransaction(self<ViewController>(), kOpening, "Opning_03", &ViewController::OpningFin_03);
    playSoundEffect(player_00, "se-027b", "mp3", SoundSettings{0.05f, std::nullopt, false});
    startGlints(self<ViewController>(), kGlints);
}

void ViewController::light_00() { playGlint(self<ViewController>(), kGlints, &ViewController::light_00); }
void ViewController::light_01() { playGlint(self<ViewController>(), kGlints, &ViewController::light_01); }
void ViewController::light_02() { playGlint(self<ViewController>(), kGlints, &ViewController::light_02); }
void ViewController::light_03() { playGlint(self<ViewController>(), kGlints, &ViewController::light_03); }

// The four title pictures fade in.
void ViewController::OpningFin_03(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Opning_03")
        return;
    playTransaction(self<ViewController>(), kOpening, "Anime_00", &ViewController::AnimeFin_00);
    playSoundEffect(player_01, "title", "wav");
}

void ViewController::AnimeFin_00(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "Anime_00")
        return;
    pulseTimer = NSTimer::scheduledTimerWithTimeInterval(0.05, self<ViewController>(), &ViewController::start,
                                                         true);
}

void ViewController::start(NSTimer&)
{
    const double a = image_01->alpha();
    double next = 0;
    if (a >= 1.0) {
        pulseRising = false;
        next = a - 0.02;
    } else if (a <= 0.5) {
        pulseRising = true;
        next = a + 0.02;
    } else {
        next = pulseRising ? a + 0.02 : a - 0.02;
    }
    image_01->setAlpha(next);
    image_02->setAlpha(1.5 - image_01->alpha());
    image_03->setAlpha(image_01->alpha());
}

// Every touch end reaches here, wherever it lies; only the first one while
// the pulse runs leaves the screen.
void ViewController::touchesEnded(const UITouchSet&, const UIEvent&)
{
    if (!pulseTimer || !pulseTimer->isValid())
        return;
    pulseTimer->invalidate();
    playSoundEffect(player_00, "Crrect_answer3", "mp3", SoundSettings{0.2f, 2.0f, true});

    const auto second = storyboard() ? storyboard()->instantiateViewControllerWithIdentifier("second")
                                     : nullptr;
    if (!second)
        return;
    second->setModalTransitionStyle(UIModalTransitionStyle::FlipHorizontal);
    presentViewController(second, true, nullptr);
}
