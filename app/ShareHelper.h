#pragma once

#include "Foundation/NSURL.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

// Posts a picture to Twitter or Facebook through the compose sheet: it
// answers the share alert ("キャンセル", "Twitter", "Facebook"), checks that
// the service has an account, fills a sheet with the text, the app's two
// store-page links and the picture, has its delegate present it, and
// confirms a finished post. Main thread only, except where noted.
class ShareHelper : public NSObject,
                    public UIAlertViewDelegate,
                    public std::enable_shared_from_this<ShareHelper> {
public:
    static std::shared_ptr<ShareHelper> initWithImage(UIImagePtr image);

    // The share alert's answer: 1 Twitter, 2 Facebook, anything else nothing.
    void alertView_clickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

    void shareToTwitter(const std::string& text, const UIImagePtr& image);
    void shareToFacebook(const std::string& text, const UIImagePtr& image);
    // Without an account for the service: the no-account alert. Otherwise a
    // sheet with the text, the iOS store link, the Android store link and
    // the picture, presented by the delegate; a finished post shows
    // "シェアしました！".
    void shareUsingComposeSheet(const std::string& text, const UIImagePtr& image,
                                const std::string& serviceType);
    // A plain message alert: no title, the message, "OK".
    void showAlert(const std::string& message);

    // Hands the picture to the messaging app: its PNG data replaces what the
    // general pasteboard holds (under the PNG type), then the application
    // opens the messaging app's image-message address for that pasteboard.
    // The text is not used. With no picture, or one no PNG can hold, the
    // pasteboard is left as it was and nothing is opened. Nothing in the
    // app calls it.
    void shareToLine(const std::string& text, const UIImagePtr& image);
    // Run the block on the main queue after the delay (seconds); safe from
    // any thread.
    void performBlock(std::function<void()> block, double delay);
    void performBlock(std::function<void(const std::shared_ptr<NSObject>&)> block,
                      const std::shared_ptr<NSObject>& object, double delay);

    std::shared_ptr<UIViewController> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIViewController>& delegate) { delegate_ = delegate; }
    UIImagePtr image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }

    // The two store-page links of the process, made from the settings at
    // the first post that needs them and kept until the process ends
    // (nil for a missing or malformed setting). Safe from any thread.
    static NSURLPtr iOSStorePageURL();
    static NSURLPtr androidStorePageURL();

private:
    std::weak_ptr<UIViewController> delegate_;
    UIImagePtr image_;
};
using ShareHelperPtr = std::shared_ptr<ShareHelper>;
