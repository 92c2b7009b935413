#pragma once

#include "Foundation/NSURL.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

extern const char* const SLServiceTypeTwitter;
extern const char* const SLServiceTypeFacebook;

enum class SLComposeViewControllerResult { Cancelled = 0, Done = 1 };

// The compose sheet for posting to a social network. Nothing can be posted
// to a network from this system, so the sheet is a screen of the app that
// shows the text, the links and the image, with "キャンセル" and "投稿":
// posting writes the post into the outbox folder ("outbox" in the per-user
// folder), one folder per post holding "post.txt" (service, account, text,
// links) and "image.png" when there is an image. A post's folder is written
// under a hidden temporary name and renamed into place when complete; an
// interrupt ending the process meanwhile (NSAtomicFile::
// endProcessOnInterrupts) removes it first, and a post removes those that a
// process ended otherwise left behind. Either
// answer runs the completion handler and closes the sheet; a post that
// cannot be written shows an alert, runs no handler and leaves the sheet
// open.
class SLComposeViewController : public UIViewController {
public:
    // A service is available when the per-user settings name an account for
    // it: "twitter_account" or "facebook_account".
    static bool isAvailableForServiceType(const std::string& serviceType);
    // nil for a service type this system does not know.
    static std::shared_ptr<SLComposeViewController>
    composeViewControllerForServiceType(const std::string& serviceType);

    // Each answers whether the sheet took the addition (it takes any text,
    // any non-nil link and any non-nil image before it is shown).
    bool setInitialText(const std::string& text);
    bool addURL(const NSURLPtr& url);
    bool addImage(const UIImagePtr& image);
    void setCompletionHandler(std::function<void(SLComposeViewControllerResult)> handler);

    // The user's two answers, as the sheet's buttons give them.
    void post();
    void cancel();

    const std::string& serviceType() const { return serviceType_; }
    const std::string& initialText() const { return text_; }
    const std::vector<NSURLPtr>& urls() const { return urls_; }
    const std::vector<UIImagePtr>& images() const { return images_; }
    // The folder the last post of this sheet was written to; empty before.
    const std::string& postedFolder() const { return postedFolder_; }

    void loadView() override;
    void viewDidLoad() override;

    // The outbox folder of the per-user folder.
    static std::string outboxFolder();

    explicit SLComposeViewController(std::string serviceType = SLServiceTypeTwitter)
        : serviceType_(std::move(serviceType))
    {
    }

private:
    void onCancel(UIControl&);
    void onPost(UIControl&);
    void finish(SLComposeViewControllerResult result);
    void closeSheet();
    // Writes the post; the folder's path, or empty with the reason set.
    std::string writePost(std::string& reason) const;

    std::string serviceType_;
    std::string text_;
    std::vector<NSURLPtr> urls_;
    std::vector<UIImagePtr> images_;
    std::function<void(SLComposeViewControllerResult)> handler_;
    std::string postedFolder_;
    bool answered_ = false;
};
using SLComposeViewControllerPtr = std::shared_ptr<SLComposeViewController>;
