#include "Social/SLComposeViewController.h"

#include "Foundation/FileWriting.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDirectory.h"
#include "Foundation/NSUserSettings.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const SLServiceTypeTwitter = "com.apple.social.twitter";
const char* const SLServiceTypeFacebook = "com.apple.social.facebook";

namespace {
const char* accountSetting(const std::string& serviceType)
{
    if (serviceType == SLServiceTypeTwitter)
        return "twitter_account";
    if (serviceType == SLServiceTypeFacebook)
        return "facebook_account";
    return nullptr;
}

const char* serviceName(const std::string& serviceType)
{
    return serviceType == SLServiceTypeFacebook ? "Facebook" : "Twitter";
}

UILabelPtr label(CGRect frame, const std::string& text, double size, bool bold, UIColorPtr color,
                 NSTextAlignment alignment = NSTextAlignment::Left)
{
    auto view = std::make_shared<UILabel>(frame);
    view->setText(text);
    view->setFontSize(size);
    view->setBold(bold);
    view->setTextColor(std::move(color));
    view->setTextAlignment(alignment);
    return view;
}

std::string stamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

void writeText(const fs::path& path, const std::string& text)
{
    if (!NSWriteFileAtomically(path.string(), text))
        throw std::runtime_error("cannot write " + path.string());
}

constexpr const char* kStagingPrefix = ".writing-";

// A post's folder while it is being written, locked (flock) for as long as
// this process holds it open, so that a later post can tell a folder whose
// writer has gone (ended by a signal, or by a crash) from one being written.
class StagingLock {
public:
    // Gives: true when `folder` could be opened and locked and is still
    // there (another post may have taken it for stale and removed it before
    // it was locked); with `wait` false, false at once when another process
    // holds it.
    bool lock(const fs::path& folder, bool wait)
    {
        release();
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        struct stat status {};
        return fd_ >= 0 && ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0 && ::fstat(fd_, &status) == 0
            && status.st_nlink > 0;
    }
    ~StagingLock() { release(); }
    StagingLock() = default;
    StagingLock(const StagingLock&) = delete;
    StagingLock& operator=(const StagingLock&) = delete;

private:
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

// Removes the hidden folders of posts whose writing never ended: a process
// ended while writing leaves its folder unlocked.
void removeStaleStaging(const fs::path& outbox)
{
    std::error_code error;
    for (fs::directory_iterator entry(outbox, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().rfind(kStagingPrefix, 0) != 0)
            continue;
        StagingLock stale;
        std::error_code ignored;
        if (stale.lock(entry->path(), false))
            fs::remove_all(entry->path(), ignored);
    }
}

// Makes a folder under a name of the outbox that none has; the path.
fs::path freshFolder(const fs::path& outbox, const std::string& prefix)
{
    for (int n = 1;; ++n) {
        const fs::path candidate = outbox / (prefix + stamp() + (n > 1 ? "-" + std::to_string(n) : ""));
        std::error_code error;
        if (fs::create_directory(candidate, error))
            return candidate;
        if (error && error != std::errc::file_exists)
            throw std::runtime_error("cannot make " + candidate.string() + ": " + error.message());
    }
}
} // namespace

bool SLComposeViewController::isAvailableForServiceType(const std::string& serviceType)
{
    const char* setting = accountSetting(serviceType);
    return setting && NSUserSettingValue(setting).has_value();
}

std::shared_ptr<SLComposeViewController>
SLComposeViewController::composeViewControllerForServiceType(const std::string& serviceType)
{
    if (!accountSetting(serviceType))
        return nullptr;
    return std::make_shared<SLComposeViewController>(serviceType);
}

bool SLComposeViewController::setInitialText(const std::string& text)
{
    if (isViewLoaded())
        return false;
    text_ = text;
    return true;
}

bool SLComposeViewController::addURL(const NSURLPtr& url)
{
    if (!url || isViewLoaded())
        return false;
    urls_.push_back(url);
    return true;
}

bool SLComposeViewController::addImage(const UIImagePtr& image)
{
    if (!image || isViewLoaded())
        return false;
    images_.push_back(image);
    return true;
}

void SLComposeViewController::setCompletionHandler(std::function<void(SLComposeViewControllerResult)> handler)
{
    handler_ = std::move(handler);
}

std::string SLComposeViewController::outboxFolder()
{
    return (fs::path(NSUserDirectory()) / "outbox").string();
}

void SLComposeViewController::loadView()
{
    // A plain root view; viewDidLoad lays the sheet out.
}

// The sheet: a dimmed backdrop, a card with the service's name, the two
// buttons, the text, the links and the image.
void SLComposeViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    const auto root = view();
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    root->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 0.45));

    const double cardHeight = std::min(400.0, screen.height - 60);
    auto card = UIView::viewWithFrame(CGRectMake(10, 40, screen.width - 20, cardHeight));
    card->setBackgroundColor(UIColor::colorWithRed(0.98, 0.98, 0.98, 1));
    card->layer().shadowOpacity = 0.4;
    card->layer().shadowRadius = 4;
    root->addSubview(card);
    const double w = card->bounds().size.width;

    auto bar = UIView::viewWithFrame(CGRectMake(0, 0, w, 44));
    bar->setBackgroundColor(UIColor::colorWithRed(0.92, 0.92, 0.94, 1));
    card->addSubview(bar);
    card->addSubview(label(CGRectMake(80, 0, w - 160, 44), serviceName(serviceType_), 17, true,
                           UIColor::blackColor(), NSTextAlignment::Center));
    auto cancelButton = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 44));
    cancelButton->setTitle("キャンセル", UIControlStateNormal);
    cancelButton->setName("cancel");
    cancelButton->addTarget(self<SLComposeViewController>(), &SLComposeViewController::onCancel,
                            UIControlEventTouchUpInside);
    card->addSubview(cancelButton);
    auto postButton = std::make_shared<UIButton>(CGRectMake(w - 70, 0, 70, 44));
    postButton->setTitle("投稿", UIControlStateNormal);
    postButton->setName("post");
    postButton->addTarget(self<SLComposeViewController>(), &SLComposeViewController::onPost,
                          UIControlEventTouchUpInside);
    card->addSubview(postButton);

    double y = 54;
    card->addSubview(label(CGRectMake(12, y, w - 24, 26), text_, 17, false, UIColor::blackColor()));
    y += 32;
    for (const auto& url : urls_) {
        card->addSubview(label(CGRectMake(12, y, w - 24, 36), url->absoluteString(), 12, false,
                               UIColor::colorWithRed(0, 0.35, 0.8, 1)));
        y += 40;
    }
    if (!images_.empty()) {
        auto preview = std::make_shared<UIImageView>(CGRectMake(12, y + 4, w - 24, cardHeight - y - 16));
        preview->setImage(images_.front());
        preview->setContentMode(UIViewContentMode::ScaleAspectFit);
        preview->setName("image");
        card->addSubview(preview);
    }
}

void SLComposeViewController::onCancel(UIControl&) { cancel(); }

void SLComposeViewController::onPost(UIControl&) { post(); }

void SLComposeViewController::cancel()
{
    if (answered_)
        return;
    finish(SLComposeViewControllerResult::Cancelled);
}

void SLComposeViewController::post()
{
    if (answered_)
        return;
    std::string reason;
    const std::string folder = writePost(reason);
    if (folder.empty()) {
        NSLog("compose sheet: the post was not written: %s", NSLogQuoted(reason).c_str());
        UIAlertView::initWithTitle(std::string(""), std::string("投稿を保存できませんでした。"), nullptr,
                                   "OK", {})
            ->show();
        return;
    }
    postedFolder_ = folder;
    finish(SLComposeViewControllerResult::Done);
}

void SLComposeViewController::finish(SLComposeViewControllerResult result)
{
    answered_ = true;
    auto handler = handler_;
    closeSheet();
    if (handler)
        handler(result);
}

// The window takes no dismissal while a transition runs (an answer that
// comes as the sheet is still sliding in): the sheet closes once it is over.
void SLComposeViewController::closeSheet()
{
    const auto presenter = presentingViewController();
    if (!presenter)
        return;
    const auto window = UIApplication::sharedApplication()->keyWindow();
    if (window && window->transition()) {
        auto self = this->self<SLComposeViewController>();
        NSRunLoop::mainRunLoop().schedule(UIWindow::kTransitionSeconds, [self] { self->closeSheet(); });
        return;
    }
    presenter->dismissViewControllerAnimated(true, nullptr);
}

std::string SLComposeViewController::writePost(std::string& reason) const
{
    const fs::path outbox(outboxFolder());
    // Released last, once the folder is renamed or removed.
    std::optional<NSInterruptHold> hold;
    fs::path staging;
    StagingLock lock;
    try {
        std::error_code error;
        fs::create_directories(outbox, error);
        if (error)
            throw std::runtime_error("cannot make " + outbox.string() + ": " + error.message());
        // An interrupt meanwhile is left to this post, which removes its
        // folder before the process ends.
        hold.emplace();
        removeStaleStaging(outbox);
        // Hidden while it is being written; renamed to its own name at the end.
        for (int attempt = 1;; ++attempt) {
            staging = freshFolder(outbox, kStagingPrefix);
            if (lock.lock(staging, true))
                break;
            // Gone, or left unlocked for the next post to remove.
            if (attempt == 3)
                throw std::runtime_error("cannot lock " + staging.string());
        }
        std::string text = std::string("service: ") + serviceName(serviceType_) + "\n";
        text += "account: " + NSUserSettingValue(accountSetting(serviceType_)).value_or("") + "\n";
        text += "text: " + text_ + "\n";
        for (const auto& url : urls_)
            text += "link: " + url->absoluteString() + "\n";
        for (std::size_t i = 0; i < images_.size(); ++i) {
            const std::string name = i == 0 ? "image.png" : "image-" + std::to_string(i + 1) + ".png";
            ImageIO::writeImage(images_[i], (staging / name).string(), ImageIO::ImageFormat::PNG);
            text += "image: " + name + "\n";
        }
        writeText(staging / "post.txt", text);
        NSSignalPoint("post-written");
        if (NSInterruptHold::interruptPending())
            throw std::runtime_error("interrupted");
        for (int n = 1;; ++n) {
            const fs::path target = outbox / ("post-" + stamp() + (n > 1 ? "-" + std::to_string(n) : ""));
            if (fs::exists(target))
                continue;
            fs::rename(staging, target);
            return target.string();
        }
    } catch (const std::exception& e) {
        reason = e.what();
        std::error_code ignored;
        if (!staging.empty())
            fs::remove_all(staging, ignored);
        return {};
    }
}
