/*
 * Drives the result screen. viewDidLoad shows the converted image, builds the white bordered
 * backing, sets up the buttons for the success or failure state, then starts the cover reveal; the
 * reveal's end fades in the buttons and plays a sound. Success means a converted image is set, and
 * each action checks it again. Save and share both use the composite, drawn once and cached in
 * compareImg_. The banner callbacks set four flags that notifyReceive reads to decide on the
 * fallback banner. Views from the layout are mostly held weakly and reached through with, so a
 * missing one is skipped.
 */
#include "ThirdViewController.h"

#include "Analytics/Analytics.h"
#include "Foundation/NSLog.h"
#include "FreshPhotoScreen.h"
#include "memory_limits.h"
#include "Photos/PhotoAlbum.h"
#include "ShareImageGenerator.h"
#include "SoundEffects.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIStoryboard.h"

#include <algorithm>
#include <cmath>

namespace {
// The slot is filled from a local pointer so the cast result can be tested; a view of the wrong
// type clears the slot and reports false.
template <class T>
bool store(std::weak_ptr<T>& slot, const UIViewPtr& view)
{
    auto typed = std::dynamic_pointer_cast<T>(view);
    slot = typed;
    return typed != nullptr;
}

// Owning variant with the same rule: a view of the wrong type leaves nil and returns false.
template <class T>
bool store(std::shared_ptr<T>& slot, const UIViewPtr& view)
{
    slot = std::dynamic_pointer_cast<T>(view);
    return slot != nullptr;
}

// Runs the step on the view when the layout has it.
template <class T, class Step>
void with(const std::weak_ptr<T>& view, Step step)
{
    // A view that the layout lacks, or that has since been freed, is skipped without error.
    if (const auto v = view.lock())
        step(*v);
}
} // namespace

// The player is handed on rather than released here, because releasing it would stop a sound
// mid-play.
ThirdViewController::~ThirdViewController() { letSoundFinish(std::move(effectAudio_)); }

void ThirdViewController::setOriginalImage(UIImagePtr image)
{
    // Both image fields share one mutex because the photo-choice screen may set them from another
    // thread.
    MutexLock lock(imagesMutex_);
    originalImage_ = std::move(image);
}

UIImagePtr ThirdViewController::originalImage() const
{
    MutexLock lock(imagesMutex_);
    return originalImage_;
}

void ThirdViewController::setExecutedTavroImage(UIImagePtr image)
{
    MutexLock lock(imagesMutex_);
    executedTavroImage_ = std::move(image);
}

UIImagePtr ThirdViewController::executedTavroImage() const
{
    MutexLock lock(imagesMutex_);
    return executedTavroImage_;
}

bool ThirdViewController::setOutlet(const std::string& name, const UIViewPtr& view)
{
    if (name == "imageView")
        return store(imageView_, view);
    if (name == "image_00")
        return store(image_00_, view);
    if (name == "btn_con")
        return store(btn_con_, view);
    if (name == "saveButton")
        return store(saveButton_, view);
    if (name == "shareButton")
        return store(shareButton_, view);
    if (name == "retryButton")
        return store(retryButton_, view);
    if (name == "failureButton")
        return store(failureButton_, view);
    if (name == "compareButton")
        return store(compareButton_, view);
    if (name == "blackBackground")
        return store(blackBackground_, view);
    if (name == "fallbackAdView")
        return store(fallbackAdView_, view);
    // An unknown outlet name takes no view and returns false.
    return false;
}

bool ThirdViewController::connectAction(const std::string& name, UIControl& control, std::uint32_t events)
{
    using Action = void (ThirdViewController::*)(UIControl&);
    // Maps action names from the layout to member handlers; a name not in the table connects
    // nothing and returns false.
    static const std::pair<const char*, Action> actions[] = {
        {"onSaveButtonTapped", &ThirdViewController::onSaveButtonTapped},
        {"onShareButtonTapped", &ThirdViewController::onShareButtonTapped},
        {"onRetryButtonTapped", &ThirdViewController::onRetryButtonTapped},
        {"onCompareButtonTouchDown", &ThirdViewController::onCompareButtonTouchDown},
        {"onCompareButtonTouchUp", &ThirdViewController::onCompareButtonTouchUp},
        {"onCompareButtonTouchUpOutside", &ThirdViewController::onCompareButtonTouchUpOutside},
    };
    for (const auto& [actionName, action] : actions)
        if (name == actionName) {
            control.addTarget(self<ThirdViewController>(), action, events);
            return true;
        }
    return false;
}

void ThirdViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // A layout without the image view gets a detached one, so the steps
    // run as they would with nil.
    if (!imageView_)
        imageView_ = std::make_shared<UIImageView>();
    imageView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    // The converted image is shown first; initSettingsButtons swaps in the picked photo when there
    // is none.
    imageView_->setImage(executedTavroImage());
    // The ad flags are reset before any view work. The cover is added last, so it lies above the
    // backing and the buttons.
    initAdSettings();
    createMainBackView();
    initSettingsButtons();
    executeAnimation();
}

void ThirdViewController::didReceiveMemoryWarning() { UIViewController::didReceiveMemoryWarning(); }

// The white shadowed border behind the image view, sized by the picked
// photo's shape as on the photo-choice screen.
void ThirdViewController::createMainBackView()
{
    const auto original = originalImage();
    if (!original)
        return;
    // Sizes are cut to whole points; a zero or negative side means no backing is built.
    const float w = std::trunc(static_cast<float>(original->size().width));
    const float h = std::trunc(static_cast<float>(original->size().height));
    if (!(w > 0 && h > 0))
        return;
    float width = 0, height = 0;
    // Photos taller than 15:16 get a frame 340 high; all other photos get a frame 320 wide.
    // Example: 600×800 gives 9600 < 12000, so the width is 600·320/800+20 = 260. Example: 800×600
    // gives a height of 600·300/800+20 = 245.
    if (16 * w < 15 * h) {
        width = w * 320.0f / h + 20.0f;
        height = 340.0f;
    } else {
        width = 320.0f;
        height = h * 300.0f / w + 20.0f;
    }
    back_ = UIView::viewWithFrame(CGRectMake(0, 0, width, height));
    back_->setBackgroundColor(UIColor::whiteColor());
    back_->setAutoresizesSubviews(true);
    // Screens taller than 480 points center the backing lower, at y 235 instead of 205.
    back_->setCenter(UIScreen::mainScreen().bounds().size.height > 480 ? CGPointMake(160, 235)
                                                                       : CGPointMake(160, 205));
    auto& layer = back_->layer();
    // Bounds are left unmasked so the shadow can spread past the frame; the zero offset keeps it
    // even on all sides.
    layer.masksToBounds = false;
    layer.shadowOffset = CGSizeMake(0, 0);
    layer.shadowOpacity = 0.5;
    layer.shadowColor = UIColor::blackColor();
    layer.shadowRadius = 5.0;

    const auto root = view();
    const auto& subviews = root->subviews();
    // The backing goes in at the image view's index, just beneath it. A detached image view is not
    // found, and the index then falls one past the last subview.
    const auto at = std::find(subviews.begin(), subviews.end(), imageView_);
    root->insertSubviewAtIndex(back_, at - subviews.begin());
}

void ThirdViewController::initSettingsButtons()
{
    // The three buttons start transparent; AnimeFin_00 fades them in after the reveal.
    for (const auto& button : {saveButton(), retryButton(), shareButton()})
        if (button) {
            button->setExclusiveTouch(true);
            button->setAlpha(0);
        }
    // On success only the failure picture is hidden; the other views stay as the layout set them.
    if (succeeded()) {
        with(failureButton_, [](UIImageView& v) { v.setHidden(true); });
        return;
    }
    // In the failure state the picked photo fills the empty image view, and compare, save and
    // share are disabled, leaving only retry usable.
    imageView_->setImage(originalImage());
    with(compareButton_, [](UIButton& b) {
        b.setAlpha(0);
        b.setEnabled(false);
    });
    with(saveButton_, [](UIButton& b) { b.setEnabled(false); });
    with(shareButton_, [](UIButton& b) { b.setEnabled(false); });
}

// The white cover fades out over 1 s; it takes no touches, so the
// controls under it answer during the reveal.
void ThirdViewController::executeAnimation()
{
    cover_ = std::make_shared<UIImageView>(UIScreen::mainScreen().bounds());
    cover_->setBackgroundColor(UIColor::whiteColor());
    view()->addSubview(cover_);

    // The animation ID lets AnimeFin_00 ignore the end of any other animation.
    UIView::beginAnimations(std::string("Anime_00"), nullptr);
    UIView::setAnimationDuration(1.0);
    UIView::setAnimationDelegate(self<ThirdViewController>());
    UIView::setAnimationDidStopSelector(&ThirdViewController::AnimeFin_00);
    cover_->setAlpha(0);
    // The black background fades with the cover only on success; on failure it stays as the layout
    // set it.
    if (succeeded())
        with(blackBackground_, [](UIImageView& v) { v.setAlpha(0); });
    UIView::commitAnimations();
}

void ThirdViewController::AnimeFin_00(const std::optional<std::string>& animationID, bool, void*)
{
    // A stop without an ID, or with any other ID, is ignored.
    if (animationID != "Anime_00")
        return;
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(1.0);
    // The finished flag is not read, so the buttons fade in even after an interrupted reveal.
    for (const auto& button : {saveButton(), retryButton(), shareButton()})
        if (button)
            button->setAlpha(1);
    UIView::commitAnimations();

    // Each call replaces the player in effectAudio_; the volume is set to 1 and the rate is left
    // unchanged.
    if (succeeded())
        playSoundEffect(effectAudio_, "Surprise", "mp3", SoundSettings{1.0f, std::nullopt, false});
    else
        playSoundEffect(effectAudio_, "sippai", "wav", SoundSettings{1.0f, std::nullopt, false});
}

void ThirdViewController::onCompareButtonTouchDown(UIControl&)
{
    Analytics::logEvent("比較ボタン触れる");
    // While the button is held, the picked photo shows over the black background; both touch-up
    // handlers undo this.
    imageView_->setImage(originalImage());
    with(blackBackground_, [](UIImageView& v) { v.setHidden(false); });
}

void ThirdViewController::onCompareButtonTouchUp(UIControl&)
{
    Analytics::logEvent("比較ボタン内で離す");
    imageRestoreExecutedImage();
}

void ThirdViewController::onCompareButtonTouchUpOutside(UIControl&)
{
    Analytics::logEvent("比較ボタン外で離す");
    imageRestoreExecutedImage();
}

void ThirdViewController::imageRestoreExecutedImage()
{
    // Without a converted image the view keeps what it shows, but the black background is still
    // hidden.
    if (const auto executed = executedTavroImage())
        imageView_->setImage(executed);
    with(blackBackground_, [](UIImageView& v) { v.setHidden(true); });
}

void ThirdViewController::onSaveButtonTapped(UIControl&)
{
    // Cancel comes first, so the two choices reach alertView_clickedButtonAtIndex as 1 and 2.
    UIAlertView::initWithTitle(std::string("画像の保存"), std::string("保存する画像を選んでください"),
                               self<ThirdViewController>(), std::string("キャンセル"),
                               {"変換後だけ", "前後比較"})
        ->show();
}

// Without a converted photo there is nothing to save: the failure state
// disables the button, and this keeps a stray answer from writing.
void ThirdViewController::alertView_clickedButtonAtIndex(UIAlertView&, long buttonIndex)
{
    if ((buttonIndex != 1 && buttonIndex != 2) || !succeeded())
        return;
    // Index 1, or index 2 with a composite already cached, writes at once; index 2 without a
    // composite draws it on the save's worker first.
    if (buttonIndex == 1 || compareImg_) {
        Analytics::logEvent(buttonIndex == 2 ? "比較画像を保存する" : "変換後画像を保存する");
        UIImageWriteToSavedPhotosAlbum(buttonIndex == 2 ? compareImg_ : executedTavroImage(),
                                       self<ThirdViewController>(), &ThirdViewController::onCompleteCapture,
                                       nullptr);
        return;
    }
    Analytics::logEvent("比較画像を保存する");
    // The composite of a large photo takes a while to draw: it is drawn on
    // the save's worker with the write, and kept once it comes back.
    const auto generator = ShareImageGenerator::initWithOrigin(originalImage(), executedTavroImage());
    // The generator is captured by value, so it lives until the worker has drawn with it.
    UIImageDrawAndWriteToSavedPhotosAlbum(
        [generator] { return generator->generate(); },
        [self = self<ThirdViewController>()](const UIImagePtr& image, const NSErrorPtr& error, void* context) {
            // The first composite drawn is cached, but one cached meanwhile (for example by share)
            // is kept instead.
            if (image && !self->compareImg_)
                self->compareImg_ = image;
            self->onCompleteCapture(image, error, context);
        },
        nullptr);
}

void ThirdViewController::onCompleteCapture(const UIImagePtr&, const NSErrorPtr& error, void*)
{
    // The alert has no delegate, so no answer comes back to this controller.
    UIAlertView::initWithTitle(std::string(""),
                               std::string(error ? "画像の保存に失敗しました" : "画像を保存しました"),
                               nullptr, std::string("OK"), {})
        ->show();
}

void ThirdViewController::onShareButtonTapped(UIControl&)
{
    // In the failure state the helper is never built, so no composite is drawn. A nil helper, as
    // when memory ran out, shows no alert.
    const auto helper = succeeded() ? shareHelper() : nullptr;
    if (!helper)
        return;
    // The helper is the alert's delegate, so the chosen service goes to it, not to
    // alertView_clickedButtonAtIndex.
    UIAlertView::initWithTitle(std::string("SNSでシェア"), std::string(""), helper,
                               std::string("キャンセル"), {"Twitter", "Facebook"})
        ->show();
}

void ThirdViewController::onRetryButtonTapped(UIControl&)
{
    Analytics::logEvent("リトライ");
    presentFreshPhotoScreen(*this);
}

UIImagePtr ThirdViewController::compareImg()
{
    // A cached composite is returned without redrawing; in the failure state nil is returned and
    // nothing is drawn.
    if (compareImg_ || !succeeded())
        return compareImg_;
    // A big photo's composite may not fit in the memory left: it is then
    // nil, which fails the save like any other, and is tried again on the
    // next save.
    try {
        compareImg_ = ShareImageGenerator::initWithOrigin(originalImage(), executedTavroImage())->generate();
    } catch (const std::exception& error) {
        // Only out-of-memory failures are absorbed; any other exception goes on to the caller.
        if (!tavro::means_out_of_memory(error))
            throw;
        NSLog("before/after picture: %s", tavro::memory_ran_out(error).what());
    }
    return compareImg_;
}

ShareHelperPtr ThirdViewController::shareHelper()
{
    // The helper is built once and reused, keeping the picture it was made with.
    if (!shareHelper_) {
        // Nothing to share while the composite does not fit in memory.
        const auto picture = compareImg();
        if (!picture)
            return nullptr;
        shareHelper_ = ShareHelper::initWithImage(picture);
        shareHelper_->setDelegate(self<ThirdViewController>());
    }
    return shareHelper_;
}

void ThirdViewController::initAdSettings()
{
    // All four flags start false. The system banner's callbacks set the two iAd flags, and the
    // fallback callbacks set the other two.
    isiAdReceived_ = false;
    isFallbackAdReceived_ = false;
    isiAdSuccess_ = false;
    isFallbackAdSuccess_ = false;
    with(fallbackAdView_, [this](FallbackAdView& v) { v.setDelegate(self<ThirdViewController>()); });
}

void ThirdViewController::bannerViewDidLoadAd(ADBannerView& banner)
{
    NSLog("receive iAd success");
    isiAdReceived_ = true;
    // A later success clears an earlier failure, so a fallback not yet shown stays hidden; a
    // fallback already shown is not hidden again.
    isiAdSuccess_ = true;
    showiAd(banner);
    notifyReceive();
}

void ThirdViewController::bannerView_didFailToReceiveAdWithError(ADBannerView& banner, const NSErrorPtr&)
{
    NSLog("receive iAd failure");
    // Received stays true and success turns false; if the fallback already has an ad,
    // notifyReceive shows it now.
    isiAdReceived_ = true;
    isiAdSuccess_ = false;
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(1.0);
    banner.setAlpha(0);
    UIView::commitAnimations();
    notifyReceive();
}

void ThirdViewController::showiAd(ADBannerView& banner)
{
    UIView::beginAnimations(std::nullopt, nullptr);
    UIView::setAnimationDuration(1.0);
    banner.setAlpha(1.0);
    UIView::commitAnimations();
}

void ThirdViewController::fallbackAdDidFail(FallbackAdView&, const NSErrorPtr&)
{
    NSLog("receive fallback ad failure");
    // A failure clears received but not success, so an earlier fallback ad still counts in
    // notifyReceive.
    isFallbackAdReceived_ = false;
    notifyReceive();
}

void ThirdViewController::fallbackAdDidReceiveEmpty(FallbackAdView&)
{
    NSLog("receive fallback ad empty");
    isFallbackAdReceived_ = false;
    notifyReceive();
}

void ThirdViewController::fallbackAdDidReceive(FallbackAdView&)
{
    NSLog("receive fallback ad success");
    isFallbackAdReceived_ = true;
    isFallbackAdSuccess_ = true;
    notifyReceive();
}

void ThirdViewController::notifyReceive()
{
    // The fallback shows only if the system banner has answered, has not succeeded, and the
    // fallback has succeeded at least once. Whichever of these callbacks comes last shows it;
    // isFallbackAdReceived_ is not read.
    if (isiAdReceived_ && !isiAdSuccess_ && isFallbackAdSuccess_)
        showFallbackAd();
}

void ThirdViewController::showFallbackAd()
{
    // This only unhides the banner; nothing in this controller hides the fallback banner again.
    with(fallbackAdView_, [](FallbackAdView& v) { v.setHidden(false); });
}
