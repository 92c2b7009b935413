#pragma once

#include "Foundation/ThreadSafety.h"
#include "AVFoundation/AVAudioPlayer.h"
#include "FallbackAd/FallbackAdView.h"
#include "Foundation/NSError.h"
#include "ShareHelper.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"
#include "iAd/ADBannerView.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The result screen. It reveals the converted photo behind a white cover
// that fades in 1 s, then fades in save, share and retry and plays the
// success sound. Holding the compare button shows the picked photo; save
// writes the converted photo or the before/after composite to the photo
// album; share posts the composite through the compose sheet; retry flips
// a fresh photo-choice screen on top, which then replaces every screen
// (see FreshPhotoScreen.h). Without a converted photo it shows
// its failure state: the picked photo, the failure picture and the failure
// sound, with only retry usable. It also carries the two ad banners: the
// system banner fades in with each ad and out with each failure, and the
// fallback banner is shown once the system banner has failed while the
// fallback network has delivered an ad. Main thread only, except the two
// image properties.
class ThirdViewController : public UIViewController,
                            public UIAlertViewDelegate,
                            public ADBannerViewDelegate,
                            public FallbackAdViewDelegate {
public:
    ThirdViewController() = default;
    // A sound still playing plays to its end.
    ~ThirdViewController() override;
    ThirdViewController(const ThirdViewController&) = delete;
    ThirdViewController& operator=(const ThirdViewController&) = delete;

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;
    bool setOutlet(const std::string& name, const UIViewPtr& view) override;
    bool connectAction(const std::string& name, UIControl& control, std::uint32_t events) override;

    // Set by the photo-choice screen before the view loads. The picked
    // photo, and its conversion result (nil when the conversion gave
    // nothing or timed out). Safe from any thread.
    void setOriginalImage(UIImagePtr image);
    UIImagePtr originalImage() const;
    void setExecutedTavroImage(UIImagePtr image);
    UIImagePtr executedTavroImage() const;

    // Actions wired in the layout.
    void onSaveButtonTapped(UIControl& sender);
    void onShareButtonTapped(UIControl& sender);
    void onRetryButtonTapped(UIControl& sender);
    void onCompareButtonTouchDown(UIControl& sender);
    void onCompareButtonTouchUp(UIControl& sender);
    void onCompareButtonTouchUpOutside(UIControl& sender);

    // The save alert's answer: 1 the converted photo, 2 the composite.
    void alertView_clickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
    // The photo album's answer: a message alert for success or failure.
    void onCompleteCapture(const UIImagePtr& image, const NSErrorPtr& error, void* contextInfo);
    // The end of the reveal.
    void AnimeFin_00(const std::optional<std::string>& animationID, bool finished, void* context);

    // The composite, drawn on first read and kept; nil (and drawn again on
    // the next read) when memory ran out drawing it.
    UIImagePtr compareImg();
    // The sharing object, made on first read (with the composite) and kept;
    // nil while the composite cannot be drawn.
    ShareHelperPtr shareHelper();

    // Banners.
    void bannerViewDidLoadAd(ADBannerView& banner) override;
    void bannerView_didFailToReceiveAdWithError(ADBannerView& banner, const NSErrorPtr& error) override;
    void fallbackAdDidFail(FallbackAdView& view, const NSErrorPtr& error) override;
    void fallbackAdDidReceiveEmpty(FallbackAdView& view) override;
    void fallbackAdDidReceive(FallbackAdView& view) override;

    bool isiAdReceived() const { return isiAdReceived_; }
    bool isiAdSuccess() const { return isiAdSuccess_; }
    bool isFallbackAdReceived() const { return isFallbackAdReceived_; }
    bool isFallbackAdSuccess() const { return isFallbackAdSuccess_; }

    // The views, for inspection.
    UIImageViewPtr imageView() const { return imageView_; }
    UIImageViewPtr image_00() const { return image_00_; }
    UIButtonPtr btn_con() const { return btn_con_; }
    UIViewPtr back() const { return back_; }
    UIButtonPtr saveButton() const { return saveButton_.lock(); }
    UIButtonPtr shareButton() const { return shareButton_.lock(); }
    UIButtonPtr retryButton() const { return retryButton_.lock(); }
    UIImageViewPtr failureButton() const { return failureButton_.lock(); }
    UIButtonPtr compareButton() const { return compareButton_.lock(); }
    UIImageViewPtr blackBackground() const { return blackBackground_.lock(); }
    FallbackAdViewPtr fallbackAdView() const { return fallbackAdView_.lock(); }
    AVAudioPlayerPtr effectAudio() const { return effectAudio_; }
    // The white cover of the reveal.
    UIImageViewPtr revealCover() const { return cover_; }

private:
    void initAdSettings();
    void createMainBackView();
    void initSettingsButtons();
    void executeAnimation();
    void imageRestoreExecutedImage();
    void showiAd(ADBannerView& banner);
    void notifyReceive();
    void showFallbackAd();
    bool succeeded() const { return executedTavroImage() != nullptr; }

    UIImageViewPtr imageView_;
    UIImageViewPtr image_00_;
    UIButtonPtr btn_con_;
    std::atomic<bool> isiAdReceived_{false};
    std::atomic<bool> isiAdSuccess_{false};
    std::atomic<bool> isFallbackAdReceived_{false};
    std::atomic<bool> isFallbackAdSuccess_{false};
    mutable Mutex imagesMutex_;
    UIImagePtr executedTavroImage_ GUARDED_BY(imagesMutex_);
    UIImagePtr originalImage_ GUARDED_BY(imagesMutex_);
    UIViewPtr back_;
    UIImagePtr compareImg_;
    AVAudioPlayerPtr effectAudio_;
    ShareHelperPtr shareHelper_;
    std::weak_ptr<UIButton> saveButton_;
    std::weak_ptr<UIButton> shareButton_;
    std::weak_ptr<UIButton> retryButton_;
    std::weak_ptr<UIImageView> failureButton_;
    std::weak_ptr<UIButton> compareButton_;
    std::weak_ptr<UIImageView> blackBackground_;
    std::weak_ptr<FallbackAdView> fallbackAdView_;
    UIImageViewPtr cover_;
};
using ThirdViewControllerPtr = std::shared_ptr<ThirdViewController>;
