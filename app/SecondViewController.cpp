/*
 * Sets up the photo-choice screen, wires its outlets and actions by name, and handles picking a
 * photo, sizing its border and the start touch. One name table in field serves setOutlet, outlet
 * and fillMissingOutlets. viewDidLoad fills absent outlets before touching any, inserts a default
 * border and schedules the choice sound. Each pick swaps in the photo and replaces the border with
 * one sized to it. tapBtn hands the photo to startConversionTask and then starts
 * taskEffectTavroChange. The object properties are read and swapped under propertyLock_, which the
 * conversion task's thread shares.
 */
#include "SecondViewController.h"

#include "Analytics/Analytics.h"
#include "Foundation/NSObjectPerform.h"
#include "SoundEffects.h"
#include "ThirdViewController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// The border goes behind this many front-most views of the layout.
constexpr std::ptrdiff_t kViewsInFrontOfBorder = 20;

// Any screen height but 480 points centres the border 30 points lower, at y 235 instead of 205.
CGPoint borderCenter(bool phonetype) { return phonetype ? CGPointMake(160, 235) : CGPointMake(160, 205); }

UIViewPtr newBorder(CGFloat width, CGFloat height, bool phonetype)
{
    auto border = UIView::viewWithFrame(CGRectMake(0, 0, width, height));
    border->setBackgroundColor(UIColor::whiteColor());
    border->setAutoresizesSubviews(true);
    border->setCenter(borderCenter(phonetype));
    return border;
}

// Keeps the 20 front-most subviews above the border: with 25 subviews it goes in at index 5, and
// with 12 it clamps to 0.
std::ptrdiff_t borderIndex(const UIView& root)
{
    return std::max<std::ptrdiff_t>(
        0, static_cast<std::ptrdiff_t>(root.subviews().size()) - kViewsInFrontOfBorder);
}
} // namespace

// Each player is handed to letSoundFinish, so a sound still playing can end after the screen is
// gone.
SecondViewController::~SecondViewController()
{
    for (auto* player : {&player_00, &player_01})
        letSoundFinish(std::move(*player));
}

// Maps outlet names to image-view members; the names light_01 to light_04 reach the _view members,
// since the class's methods take those names. Button names and unknown names give nullptr.
UIImageViewPtr* SecondViewController::field(const std::string& name)
{
    static const std::pair<const char*, UIImageViewPtr SecondViewController::*> images[] = {
        {"imageView", &SecondViewController::imageView},
        {"image_01", &SecondViewController::image_01},
        {"image_02", &SecondViewController::image_02},
        {"image_03", &SecondViewController::image_03},
        {"image_04", &SecondViewController::image_04},
        {"image_05", &SecondViewController::image_05},
        {"image_06", &SecondViewController::image_06},
        {"image_07", &SecondViewController::image_07},
        {"image_change", &SecondViewController::image_change},
        {"light_00", &SecondViewController::light_00},
        {"light_01", &SecondViewController::light_01_view},
        {"light_02", &SecondViewController::light_02_view},
        {"light_03", &SecondViewController::light_03_view},
        {"light_04", &SecondViewController::light_04_view},
        {"light_ch", &SecondViewController::light_ch},
        {"light_stbtn", &SecondViewController::light_stbtn},
        {"l_00", &SecondViewController::l_00},
        {"l_01", &SecondViewController::l_01},
        {"l_02", &SecondViewController::l_02},
        {"l_03", &SecondViewController::l_03},
    };
    for (const auto& [fieldName, member] : images)
        if (name == fieldName)
            return &(this->*member);
    return nullptr;
}

// Buttons take only a UIButton. Any other name must be in field's table with a UIImageView;
// otherwise the result is false and nothing changes.
bool SecondViewController::setOutlet(const std::string& name, const UIViewPtr& view)
{
    if (name == "btn_00" || name == "btn_01") {
        auto button = std::dynamic_pointer_cast<UIButton>(view);
        if (!button)
            return false;
        (name == "btn_00" ? btn_00 : btn_01) = std::move(button);
        return true;
    }
    auto imageView = std::dynamic_pointer_cast<UIImageView>(view);
    auto* slot = field(name);
    if (!slot || !imageView)
        return false;
    *slot = std::move(imageView);
    return true;
}

// tapBtn is reached through a lambda that casts the target back. Names other than these two give
// false.
bool SecondViewController::connectAction(const std::string& name, UIControl& control, std::uint32_t events)
{
    const auto me = std::static_pointer_cast<NSObject>(self<SecondViewController>());
    if (name == "tapBtn") {
        control.addTarget(
            me, [](NSObject& target, UIControl&) { dynamic_cast<SecondViewController&>(target).tapBtn(); },
            events);
        return true;
    }
    if (name == "clickFromPicture:") {
        control.addTarget(self<SecondViewController>(), &SecondViewController::clickFromPicture, events);
        return true;
    }
    return false;
}

UIViewPtr SecondViewController::outlet(const std::string& name) const
{
    if (name == "btn_00")
        return btn_00;
    if (name == "btn_01")
        return btn_01;
    if (name == "back")
        return back();
    // The const_cast only lets this lookup share field, which writes nothing.
    auto* slot = const_cast<SecondViewController*>(this)->field(name);
    return slot ? *slot : nullptr;
}

AVAudioPlayerPtr SecondViewController::player(int index) const
{
    return index == 0 ? player_00 : index == 1 ? player_01 : nullptr;
}

// A layout without one of the outlets leaves a detached stand-in view, so
// the screen goes through its steps as it would with nil.
void SecondViewController::fillMissingOutlets()
{
    for (const char* name :
         {"imageView", "image_01",     "image_02", "image_03", "image_04", "image_05", "image_06",
          "image_07",  "image_change", "light_00", "light_01", "light_02", "light_03", "light_04",
          "light_ch",  "light_stbtn",  "l_00",     "l_01",     "l_02",     "l_03"})
        if (auto* slot = field(name); slot && !*slot)
            *slot = std::make_shared<UIImageView>();
    if (!btn_00)
        btn_00 = std::make_shared<UIButton>();
    if (!btn_01)
        btn_01 = std::make_shared<UIButton>();
}

void SecondViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // This must come first: the steps below use every outlet without a null check.
    fillMissingOutlets();
    mainQueue = dispatch_get_main_queue();
    isFinishedTavro_.store(false, std::memory_order_release);
    // Any height but 480 points counts as the taller phone.
    phonetype_ = UIScreen::mainScreen().bounds().size.height != 480.0;

    const auto root = view();
    // This is the default 260 x 340 border, used until a photo is picked.
    setBack(newBorder(260, 340, phonetype_));
    root->insertSubviewAtIndex(back(), borderIndex(*root));

    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setUserInteractionEnabled(true);
    btn_00->setExclusiveTouch(true);
    btn_01->setExclusiveTouch(true);
    imageView->setExclusiveTouch(true);
    resetFlashCounters();

    // These start transparent; imageView, image_01, image_02, light_ch and l_03 keep their layout
    // alpha.
    for (const auto& view :
         {image_03, image_04, image_05, image_06, image_07, light_00, light_01_view, light_02_view,
          light_03_view, light_04_view, image_change, l_00, l_01, l_02, light_stbtn})
        view->setAlpha(0);
    image_06->setBackgroundColor(UIColor::whiteColor());
    btn_00->setAlpha(0.5);

    // The choice sound plays one second after set-up.
    NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::SE_choise, 1.0);
}

void SecondViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

void SecondViewController::imagePickerController_didFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                               const UIImagePickerInfo& info)
{
    Analytics::logEvent("イメージピッカーコントローラー");
    // The picker is dismissed first, so a pick without a usable photo still closes it.
    dismissViewControllerAnimated(true, nullptr);

    const auto found = info.find(UIImagePickerControllerOriginalImage);
    const auto photo = found == info.end() ? nullptr : std::dynamic_pointer_cast<UIImage>(found->second);
    // The border is computed from the photo's size; a photo without a whole
    // point on each side never reaches the screen (the picker already
    // refuses such files).
    if (!photo || std::trunc(photo->size().width) < 1 || std::trunc(photo->size().height) < 1)
        return;
    imageView->setImage(photo);
    // The old border leaves the view before placeBorder inserts the new one, so only one border
    // stays.
    if (const auto old = back())
        old->removeFromSuperview();
    image_01->setAlpha(0);
    // The eye-catch runs 0.3 s later, on the first pick only; later picks skip it.
    if (!first_choice_) {
        NSObjectPerformSelectorAfterDelay(self<SecondViewController>(), &SecondViewController::moveeyecatch,
                                          0.3);
        first_choice_ = true;
    }
    placeBorder(photo->size());
}

// The photo fitted into 300 x 320 points, plus 20 points each way, in
// single precision as the layout computes it.
void SecondViewController::placeBorder(CGSize size)
{
    // Sides are truncated to whole points. The pick's guard keeps both at least 1, so neither
    // division below is by zero.
    const auto w = static_cast<std::int64_t>(size.width);
    const auto h = static_cast<std::int64_t>(size.height);
    float width = 320, height = 340;
    // 16w < 15h compares w/h with 300/320. A taller photo fills 320 points of height: 600 x 1200
    // gives a 180 x 340 border. A wider one fills 300 of width: 1200 x 900 gives 320 x 245.
    if (16 * w < 15 * h)
        width = static_cast<float>(w) * 320.0f / static_cast<float>(h) + 20.0f;
    else
        height = static_cast<float>(h) * 300.0f / static_cast<float>(w) + 20.0f;
    const auto root = view();
    setBack(newBorder(width, height, phonetype_));
    root->insertSubviewAtIndex(back(), borderIndex(*root));
}

void SecondViewController::clickFromPicture(UIControl&)
{
    Analytics::logEvent("画像選択");
    openPicker();
}

void SecondViewController::touchesEnded(const UITouchSet&, const UIEvent& event)
{
    Analytics::logEvent("画像選択大きい方");
    // Every ended touch is logged, but the picker opens only if one of the event's touches was on
    // the photo.
    if (!event.touchesForView(imageView).empty())
        openPicker();
}

void SecondViewController::openPicker()
{
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setDelegate(self<SecondViewController>());
    picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    presentViewController(picker, true, nullptr);
}

void SecondViewController::tapBtn()
{
    const auto photo = imageView->image();
    // Without a photo, an alert asks for one and nothing runs.
    if (!photo) {
        Analytics::logEvent("画像を選ばずにスタート");
        UIAlertView::initWithTitle("お知らせ", "画像を選択してください。", self<SecondViewController>(),
                                   "確認", {})
            ->show();
        return;
    }
    Analytics::logEvent("変換スタートボタンプッシュ");
    const auto timer = tm();
    // The run starts only while tm holds a valid timer; otherwise the touch stops after the log.
    if (!timer || !timer->isValid())
        return;
    startConversionTask(photo);
    taskEffectTavroChange();
}

void SecondViewController::prepareForSegue(UIStoryboardSegue& segue, const std::shared_ptr<NSObject>&)
{
    // Only this segue, with a ThirdViewController as its destination, gets the original photo and
    // the result.
    if (segue.identifier() != "toThirdSegue")
        return;
    const auto result = std::dynamic_pointer_cast<ThirdViewController>(segue.destinationViewController());
    if (!result)
        return;
    result->setOriginalImage(imageView->image());
    result->setExecutedTavroImage(tavroImage());
}

// Each accessor copies or swaps one shared pointer under propertyLock_; the caller keeps its own
// reference and holds no lock.
UIImagePtr SecondViewController::tavroImage() const
{
    MutexLock lock(propertyLock_);
    return tavroImage_;
}

void SecondViewController::setTavroImage(UIImagePtr image)
{
    // old is declared before the lock, so it is destroyed after the lock is released: the previous
    // image is freed outside propertyLock_.
    UIImagePtr old;
    MutexLock lock(propertyLock_);
    old = std::exchange(tavroImage_, std::move(image));
}

NSTimerPtr SecondViewController::tm() const
{
    MutexLock lock(propertyLock_);
    return tm_;
}

void SecondViewController::setTm(NSTimerPtr timer)
{
    MutexLock lock(propertyLock_);
    tm_ = std::move(timer);
}

void SecondViewController::setChanging(NSTimerPtr timer)
{
    MutexLock lock(propertyLock_);
    changing_ = std::move(timer);
}

NSTimerPtr SecondViewController::changingTimer() const
{
    MutexLock lock(propertyLock_);
    return changing_;
}

UIViewPtr SecondViewController::back() const
{
    MutexLock lock(propertyLock_);
    return back_;
}

void SecondViewController::setBack(UIViewPtr view)
{
    MutexLock lock(propertyLock_);
    back_ = std::move(view);
}
