/*
 * Shares a picture through the social compose sheet or the general pasteboard, and schedules
 * blocks on the main queue. The two store-page links are built once per process from the app
 * settings and used both by the static getters and by every sheet. An alert answer goes to
 * shareToTwitter or shareToFacebook, and both lead to shareUsingComposeSheet. That method takes
 * shared_from_this, so a helper must be owned by a shared_ptr, which initWithImage provides,
 * before any sheet is built.
 */
#include "ShareHelper.h"

#include "AppSettings.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSLog.h"
#include "Social/SLComposeViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageRepresentation.h"
#include "UIKit/UIPasteboard.h"

#include <mutex>

namespace {
constexpr const char* kShareText = "#タヴロ";
// The messaging app reads the picture from the pasteboard named after this.
constexpr const char* kLineImageAddress = "line://msg/image/";

struct StoreLinks {
    NSURLPtr iOS;
    NSURLPtr android;
};

// Written only inside the dispatch_once block, so every read through storeLinks after it returns
// sees both links filled, and both come from a single settings load.
dispatch_once_t linksOnce;
StoreLinks links;

const StoreLinks& storeLinks()
{
    dispatch_once(&linksOnce, [] {
        const AppSettings settings = AppSettings::load();
        links.iOS = NSURL::URLWithString(settings.iOSStorePageURL);
        links.android = NSURL::URLWithString(settings.androidStorePageURL);
    });
    return links;
}
} // namespace

std::shared_ptr<ShareHelper> ShareHelper::initWithImage(UIImagePtr image)
{
    auto helper = std::make_shared<ShareHelper>();
    helper->image_ = std::move(image);
    return helper;
}

NSURLPtr ShareHelper::iOSStorePageURL() { return storeLinks().iOS; }

NSURLPtr ShareHelper::androidStorePageURL() { return storeLinks().android; }

void ShareHelper::alertView_clickedButtonAtIndex(UIAlertView&, long buttonIndex)
{
    if (buttonIndex == 1)
        shareToTwitter(kShareText, image_);
    else if (buttonIndex == 2)
        shareToFacebook(kShareText, image_);
}

void ShareHelper::shareToTwitter(const std::string& text, const UIImagePtr& image)
{
    shareUsingComposeSheet(text, image, SLServiceTypeTwitter);
}

void ShareHelper::shareToFacebook(const std::string& text, const UIImagePtr& image)
{
    shareUsingComposeSheet(text, image, SLServiceTypeFacebook);
}

void ShareHelper::shareUsingComposeSheet(const std::string& text, const UIImagePtr& image,
                                         const std::string& serviceType)
{
    // Without an account no sheet is built; the user gets the alert instead.
    if (!SLComposeViewController::isAvailableForServiceType(serviceType)) {
        showAlert("端末にアカウントが登録されていません。");
        return;
    }
    const StoreLinks& storePages = storeLinks();
    const auto sheet = SLComposeViewController::composeViewControllerForServiceType(serviceType);
    // A sheet the service fails to make ends the share silently, with no alert.
    if (!sheet)
        return;
    sheet->setInitialText(text);
    sheet->addURL(storePages.iOS);
    sheet->addURL(storePages.android);
    sheet->addImage(image);
    // The handler holds this object until the sheet has answered.
    auto self = shared_from_this();
    sheet->setCompletionHandler([self](SLComposeViewControllerResult result) {
        if (result != SLComposeViewControllerResult::Done)
            return;
        // The confirmation is posted to the main queue, so the alert appears on the main thread
        // whichever thread runs the handler.
        dispatch_async(dispatch_get_main_queue(), [self] { self->showAlert("シェアしました！"); });
    });
    // The delegate is held weakly; once the presenting controller is gone, the sheet is built but
    // never shown.
    if (const auto presenter = delegate())
        presenter->presentViewController(sheet, true, [] { NSLog("completion"); });
}

void ShareHelper::showAlert(const std::string& message)
{
    UIAlertView::initWithTitle(std::string(""), message, nullptr, std::string("OK"), {})->show();
}

void ShareHelper::shareToLine(const std::string&, const UIImagePtr& image)
{
    const NSDataPtr png = UIImagePNGRepresentation(image);
    if (!png) {
        NSLog("share: no picture to hand to the messaging app");
        return;
    }
    const UIPasteboardPtr pasteboard = UIPasteboard::generalPasteboard();
    pasteboard->setData(png, UIPasteboardTypePNG);
    // The address is the fixed prefix with the pasteboard's name appended, which is how the
    // messaging app finds the PNG just stored.
    UIApplication::sharedApplication()->openURL(
        NSURL::URLWithString(std::string(kLineImageAddress) + pasteboard->name()));
}

void ShareHelper::performBlock(std::function<void()> block, double delay)
{
    // The delay is counted from when the main queue reaches the outer block, not from this call.
    dispatch_async(dispatch_get_main_queue(),
                   [block = std::move(block), delay] { dispatch_after_main(delay, block); });
}

void ShareHelper::performBlock(std::function<void(const std::shared_ptr<NSObject>&)> block,
                               const std::shared_ptr<NSObject>& object, double delay)
{
    // The object's shared_ptr is copied into the wrapper, so the object stays alive until the
    // block has run.
    performBlock([block = std::move(block), object] { block(object); }, delay);
}
