// The photo-choice screen's effects on the main thread: the choice sound,
// the first pick's eye-catch, glints and start-button activation with the
// ready pulse, and the waiting show's light sprites.
#include "SecondViewController.h"

#include "EffectChain.h"
#include "Foundation/NSObjectPerform.h"
#include "SoundEffects.h"
#include "UIKit/UIImageNamed.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {
// Process-wide and touched only on the main thread.
std::int32_t lightTicks = 0;
std::int32_t flashes = 0;
std::int32_t flashesNeeded = 0;

// The circle the sprites start on.
constexpr double kCircleX = 160, kCircleY = 205, kCircleRadius = 300;

std::vector<UIImagePtr> frames(const std::string& prefix, int count)
{
    std::vector<UIImagePtr> result;
    for (int i = 0; i < count; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        if (auto image = UIImageNamed(prefix + number + ".png"))
            result.push_back(std::move(image));
    }
    return result;
}

using SVC = SecondViewController;

// clang-format off

// The glints of the first pick, from 0.45 s after it (0.15 s after the
// eye-catch); the first three start where the layout puts their views.
const GlintRow<SVC> kGlints[] = {
    // operation    view    alpha  centre               duration  delay  from
    {&SVC::lig_00, "l_00", {0,    CGPoint{185, 80}},    0.1,      0.15},
    {&SVC::lig_01, "l_01", {0,    CGPoint{140, 230}},   0.1,      0.1},
    {&SVC::lig_02, "l_02", {0,    CGPoint{70, 370}},    0.1,      0.05},
    {&SVC::lig_03, "l_03", {0,    CGPoint{310, 350}},   0.2,      0.1,   CGPoint{280, 320}},
};

// The start button's fade-in once its shine has played; its end starts the
// ready pulse.
const TransactionRow kActivation[] = {
    // transaction  view           alpha  duration
    {"canst",       "btn_00",      {1.0}, 0.5},
    {"canst",       "light_stbtn", {0},   0.5},
    {"canst",       "image_03",    {1.0}, 0.5},
    {"canst",       "image_04",    {0.5}, 0.5},
};

// The waiting show's sprites, one transaction each: every light tick flies
// the first itself and the others by the delayed calls of kTickCalls. Each
// sprite starts on the circle (see fly) and fades out on its way in; the
// last one's transaction also fades the flash of image_07.
const TransactionRow kFlights[] = {
    // transaction  view        alpha  centre              duration  curve
    {"Anime_l1",    "light_00", {0,    CGPoint{160, 205}}, 0.4,      UIViewAnimationCurve::EaseIn},
    {"Anime_l2",    "light_01", {0,    CGPoint{160, 250}}, 0.2,      UIViewAnimationCurve::EaseIn},
    {"Anime_l3",    "light_02", {0,    CGPoint{160, 205}}, 0.3,      UIViewAnimationCurve::EaseIn},
    {"Anime_l4",    "light_03", {0,    CGPoint{160, 205}}, 0.4,      UIViewAnimationCurve::EaseIn},
    {"Anime_l5",    "light_04", {0,    CGPoint{160, 205}}, 0.5},
    {"Anime_l5",    "image_07", {0},                       0.5},
};

// The light tick's delayed calls, in seconds after the tick.
const std::pair<void (SVC::*)(), double> kTickCalls[] = {
    {&SVC::light_01, 0.1},
    {&SVC::light_02, 0.2},
    {&SVC::light_03, 0.3},
    {&SVC::light_04, 0.4},
};
// clang-format on
} // namespace

std::int32_t SecondViewController::lightTickCount() { return lightTicks; }
std::int32_t SecondViewController::flashCount() { return flashes; }
std::int32_t SecondViewController::flashThreshold() { return flashesNeeded; }

void SecondViewController::resetFlashCounters()
{
    flashes = 0;
    flashesNeeded = 3;
}

void SecondViewController::SE_choise() { playSoundEffect(player_00, "choise", "wav"); }

void SecondViewController::moveeyecatch()
{
    light_ch->setAnimationImages(frames("choise_fin_", 3));
    light_ch->setAnimationDuration(0.15);
    light_ch->setAnimationRepeatCount(1);
    light_ch->startAnimating();
    playSoundEffect(player_01, "se-027b", "mp3", SoundSettings{1.0f, 2.0f, true});
    startGlints(self<SecondViewController>(), kGlints);
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::stbtnactive, 0.5);
}

void SecondViewController::lig_00()
{
    playGlint(self<SecondViewController>(), kGlints, &SecondViewController::lig_00);
}

void SecondViewController::lig_01()
{
    playGlint(self<SecondViewController>(), kGlints, &SecondViewController::lig_01);
}

void SecondViewController::lig_02()
{
    playGlint(self<SecondViewController>(), kGlints, &SecondViewController::lig_02);
}

void SecondViewController::lig_03()
{
    playGlint(self<SecondViewController>(), kGlints, &SecondViewController::lig_03);
}

void SecondViewController::stbtnactive()
{
    light_stbtn->setAlpha(1);
    light_stbtn->setAnimationImages(frames("st_backanime_", 13));
    light_stbtn->setAnimationDuration(0.65);
    light_stbtn->setAnimationRepeatCount(1);
    light_stbtn->startAnimating();
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::stbtnactivefin,
                                      0.65);
}

void SecondViewController::stbtnactivefin()
{
    btn_00->setImage(UIImageNamed("button_start_fixed_en.png"), UIControlStateNormal);
    playTransaction(self<SecondViewController>(), kActivation, "canst", &SecondViewController::canst);
}

void SecondViewController::canst(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "canst")
        return;
    setTm(NSTimer::scheduledTimerWithTimeInterval(0.05, weakSelf(), &SecondViewController::start, true));
}

void SecondViewController::start(NSTimer&)
{
    const double a = image_03->alpha();
    if (a >= 1.0)
        flag_ = false;
    else if (a <= 0.5)
        flag_ = true;
    image_03->setAlpha(a + (flag_ ? 0.02 : -0.02));
    image_04->setAlpha(1.5 - image_03->alpha());
}

void SecondViewController::light(NSTimer&)
{
    lightTicks -= 25;
    fly("Anime_l1");
    for (const auto& [operation, delay] : kTickCalls)
        NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), operation, delay);
}

// The pop of image_02, then the second sprite, which lands lower.
void SecondViewController::light_01()
{
    image_02->setContentMode(UIViewContentMode::Center);
    image_02->setAlpha(1.0);
    image_02->setTransform(CGAffineTransformMakeScale(0, 0));
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(0.5);
    UIView::setAnimationDelegate(self<SecondViewController>());
    image_02->setAlpha(0.5);
    image_02->setTransform(CGAffineTransformMakeScale(0.7, 0.7));
    UIView::commitAnimations();

    fly("Anime_l2");
}

void SecondViewController::light_02() { fly("Anime_l3"); }
void SecondViewController::light_03() { fly("Anime_l4"); }

// The flash of image_07 comes on the tick that reaches the threshold, and
// each flash lowers it: ticks 3, 5 and 6 of a screen's run.
void SecondViewController::light_04()
{
    flashes += 1;
    if (flashes == flashesNeeded) {
        image_07->setAlpha(1.0);
        flashes = 0;
        flashesNeeded -= 1;
    }
    fly("Anime_l5");
}

// One sprite, the view of the transaction's first row: a random point on
// the circle, turned along its radius, at the tick's opacity, then the
// transaction takes it to its target while it fades out. The angles come
// from rand(), which the app never seeds.
void SecondViewController::fly(const char* animationID)
{
    const auto sprite = outlet(firstRow(kFlights, animationID)->view);
    const int degrees = std::rand() % 360;
    const double theta = degrees * M_PI / 180;
    sprite->setTransform(CGAffineTransformMakeRotation(theta));
    sprite->setCenter(
        CGPointMake(std::cos(theta) * kCircleRadius + kCircleX, std::sin(theta) * kCircleRadius + kCircleY));
    sprite->setAlpha(lightTicks * -0.01 + 1.0);
    playTransaction(self<SecondViewController>(), kFlights, animationID);
}

void SecondViewController::startLightShow() { lightTicks = 100; }

void SecondViewController::resetProcessState()
{
    lightTicks = 0;
    flashes = 0;
    flashesNeeded = 0;
    conversionCancelRequested().store(false);
    conversionCancellable().store(false);
}
