// The photo-choice screen's effects on the main thread: the choice sound,
// the first pick's eye-catch, glints and start-button activation with the
// ready pulse, and the waiting show's light sprites.
#include "SecondViewController.h"

#include "Foundation/NSObjectPerform.h"
#include "SoundEffects.h"
#include "UIKit/UIImageNamed.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Process-wide and touched only on the main thread.
std::int32_t lightTicks = 0;
std::int32_t flashes = 0;
std::int32_t flashesNeeded = 0;

// The circle the sprites start on, and where they fly to.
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

// A glint: shown at once, then faded out while it moves.
void glint(const UIImageViewPtr& view, double duration, CGPoint to)
{
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(duration);
    view->setAlpha(0);
    view->setCenter(to);
    UIView::commitAnimations();
}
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
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::lig_00, 0.15);
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::stbtnactive, 0.5);
}

void SecondViewController::lig_00()
{
    l_00->setAlpha(1);
    glint(l_00, 0.1, CGPointMake(185, 80));
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::lig_01, 0.1);
}

void SecondViewController::lig_01()
{
    l_01->setAlpha(1);
    glint(l_01, 0.1, CGPointMake(140, 230));
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::lig_02, 0.05);
}

void SecondViewController::lig_02()
{
    l_02->setAlpha(1);
    glint(l_02, 0.1, CGPointMake(70, 370));
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::lig_03, 0.1);
}

void SecondViewController::lig_03()
{
    l_03->setCenter(CGPointMake(280, 320));
    l_03->setAlpha(1);
    glint(l_03, 0.2, CGPointMake(310, 350));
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
    UIView::beginAnimations(std::string("canst"), nullptr);
    UIView::setAnimationDuration(0.5);
    UIView::setAnimationDelegate(self<SecondViewController>());
    UIView::setAnimationDidStopSelector(&SecondViewController::canst);
    btn_00->setAlpha(1.0);
    light_stbtn->setAlpha(0);
    image_03->setAlpha(1.0);
    image_04->setAlpha(0.5);
    UIView::commitAnimations();
}

void SecondViewController::canst(const std::optional<std::string>& animationID, bool, void*)
{
    if (animationID != "canst")
        return;
    setTm(NSTimer::scheduledTimerWithTimeInterval(0.05, self<SecondViewController>(),
                                                  &SecondViewController::start, true));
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
    fly(light_00, "Anime_l1", 0.4, UIViewAnimationCurve::EaseIn, CGPointMake(160, 205), nullptr);
    const auto me = self<SecondViewController>();
    NSObjectPerformSelectorAfterDelay(me, &SecondViewController::light_01, 0.1);
    NSObjectPerformSelectorAfterDelay(me, &SecondViewController::light_02, 0.2);
    NSObjectPerformSelectorAfterDelay(me, &SecondViewController::light_03, 0.3);
    NSObjectPerformSelectorAfterDelay(me, &SecondViewController::light_04, 0.4);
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

    fly(light_01_view, "Anime_l2", 0.2, UIViewAnimationCurve::EaseIn, CGPointMake(160, 250), nullptr);
}

void SecondViewController::light_02()
{
    fly(light_02_view, "Anime_l3", 0.3, UIViewAnimationCurve::EaseIn, CGPointMake(160, 205), nullptr);
}

void SecondViewController::light_03()
{
    fly(light_03_view, "Anime_l4", 0.4, UIViewAnimationCurve::EaseIn, CGPointMake(160, 205), nullptr);
}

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
    fly(light_04_view, "Anime_l5", 0.5, std::nullopt, CGPointMake(160, 205), image_07);
}

// One sprite: a random point on the circle, turned along its radius, at
// the tick's opacity, flying to its target while it fades out. The angles
// come from rand(), which the app never seeds.
void SecondViewController::fly(const UIImageViewPtr& sprite, const char* animationID, double duration,
                               std::optional<UIViewAnimationCurve> curve, CGPoint target,
                               const UIImageViewPtr& alsoFading)
{
    const int degrees = std::rand() % 360;
    const double theta = degrees * M_PI / 180;
    sprite->setTransform(CGAffineTransformMakeRotation(theta));
    sprite->setCenter(
        CGPointMake(std::cos(theta) * kCircleRadius + kCircleX, std::sin(theta) * kCircleRadius + kCircleY));
    sprite->setAlpha(lightTicks * -0.01 + 1.0);

    UIView::beginAnimations(std::string(animationID), nullptr);
    UIView::setAnimationDuration(duration);
    UIView::setAnimationDelegate(self<SecondViewController>());
    if (curve)
        UIView::setAnimationCurve(*curve);
    sprite->setCenter(target);
    sprite->setAlpha(0);
    if (alsoFading)
        alsoFading->setAlpha(0);
    UIView::commitAnimations();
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
