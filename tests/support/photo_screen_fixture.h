#pragma once

// The photo-choice screen reached as a user reaches it: a launch past the
// terms, a touch on the title, a photo picked from a library folder made
// by the test, and the start button. Conversions go to a stand-in that
// holds each call until the test releases it, so a run's timing follows
// the virtual clock.
#include "HeadlessClock.h"
#include "Foundation/NSValueObjects.h"
#include "ImageIO/ImageIO.h"
#include "SecondViewController.h"
#include "TavroConverter.h"
#include "ThirdViewController.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIPhotoLibrary.h"
#include "app_fixture.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <mutex>

namespace tavro_test {

// A converter that blocks every call until release() and then returns the
// chosen picture (nil for none).
class HeldConverter {
public:
    UIImagePtr convert(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_;
        photo_ = photo;
        flag_ = isCancelled;
        called_.notify_all();
        released_.wait(lock, [this] { return open_; });
        return result_;
    }

    // Waits, in real time, until the converter has been called n times.
    bool waitForCalls(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return called_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_ >= n; });
    }

    void release(UIImagePtr result)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = std::move(result);
            open_ = true;
        }
        released_.notify_all();
    }

    int calls() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    UIImagePtr photo() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return photo_;
    }
    const std::atomic<bool>* cancelFlag() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return flag_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable called_;
    bool open_ = false;
    int calls_ = 0;
    UIImagePtr result_;
    UIImagePtr photo_;
    const std::atomic<bool>* flag_ = nullptr;
};

// A solid picture of w x h pixels in one RGB colour, 32-bit RGBA.
inline UIImagePtr solidPicture(int w, int h, uint8_t r, uint8_t g, uint8_t b, CGFloat scale = 1)
{
    std::vector<uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = r;
        bytes[i + 1] = g;
        bytes[i + 2] = b;
        bytes[i + 3] = 255;
    }
    return UIImageWithRGBA(std::move(bytes), w, h, kCGImageAlphaNoneSkipLast, scale);
}

class PhotoScreenFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        SecondViewController::resetProcessState();
        converter_ = std::make_shared<HeldConverter>();
        TavroConverter::setConverter(
            [held = converter_](const UIImagePtr& photo, const std::atomic<bool>* flag) {
                return held->convert(photo, flag);
            });
        library_ = root_ / "library";
        std::filesystem::create_directories(library_);
        UIPhotoLibrarySetDirectory(library_.string());
        writePhoto("portrait.png", 300, 400, cv::Scalar(200, 60, 40));
    }

    void TearDown() override
    {
        // Every held conversion returns, so every waiter wakes and ends.
        converter_->release(nullptr);
        EXPECT_TRUE(TavroConverter::waitUntilIdle(30));
        EXPECT_TRUE(SecondViewController::settleWaiters(30));
        TavroConverter::setConverter(nullptr);
        UIPhotoLibrarySetDirectory("");
        // A running timer and the screen it targets hold each other, as on
        // the platform, until the timer is invalidated; the run loop's reset
        // only drops its next firing.
        if (const auto s = window() ? screen() : nullptr) {
            for (const NSTimerPtr& timer : {s->tm(), s->changingTimer()})
                if (timer)
                    timer->invalidate();
        }
        SecondViewController::resetProcessState();
        AppFixture::TearDown();
    }

    // A photo file of the library, in one colour (R, G, B).
    void writePhoto(const std::string& name, int width, int height, cv::Scalar rgb)
    {
        cv::Mat pixels(height, width, CV_8UC3, rgb);
        ImageIO::writeImage(pixels, (library_ / name).string(), *ImageIO::formatForPath(name));
    }

    // Launch, the title's pulse, the touch: the photo screen is shown at
    // `shownAt` (its set-up ran `kTransition` earlier).
    std::shared_ptr<SecondViewController> openPhotoScreen(double height = 568)
    {
        NSUserDefaults::standardUserDefaults().setObject(NSNumber::numberWithFloat(1.0f), "version");
        EXPECT_TRUE(launch(height));
        runUntil(2.8);
        window()->tap(CGPointMake(160, 300));
        loadedAt_ = 2.8;
        runUntil(loadedAt_ + UIWindow::kTransitionSeconds);
        return screen();
    }

    // The photo-choice screen in front (the last one presented).
    std::shared_ptr<SecondViewController> screen() const
    {
        std::shared_ptr<SecondViewController> found;
        for (const auto& c : window()->visibleControllers())
            if (auto s = std::dynamic_pointer_cast<SecondViewController>(c))
                found = s;
        return found;
    }

    std::shared_ptr<UIImagePickerController> picker() const
    {
        const auto shown = window()->visibleControllers();
        return shown.empty() ? nullptr : std::dynamic_pointer_cast<UIImagePickerController>(shown.back());
    }

    static CGPoint centerOf(const UIViewPtr& view)
    {
        const CGRect f = view->frame();
        return CGPointMake(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
    }

    static double now() { return NSRunLoop::mainRunLoop().currentTime(); }

    // Opens the picker with the choose-photo button and picks the photo at
    // the returned time; the picker's dismissal has only begun.
    double pick(const std::shared_ptr<SecondViewController>& s, const std::string& name = "portrait.png")
    {
        window()->tap(centerOf(s->outlet("btn_01")));
        runUntil(now() + UIWindow::kTransitionSeconds);
        const auto p = picker();
        EXPECT_NE(p, nullptr);
        if (!p)
            return now();
        const double at = now();
        EXPECT_TRUE(p->pickPhotoNamed(name));
        return at;
    }

    // A first pick, then the start button once the ready pulse runs:
    // returns the time of the start.
    double startRun(const std::shared_ptr<SecondViewController>& s)
    {
        const double picked = pick(s);
        runUntil(picked + 2.0);
        EXPECT_TRUE(s->tm() && s->tm()->isValid());
        window()->tap(centerOf(s->outlet("btn_00")));
        return now();
    }

    // Moves the clock, letting the run's waiter hand over its outcome.
    static void advance(double t) { TavroRunUntil(t); }

    // Releases the held conversion and waits until the task has recorded
    // its result.
    void finishConversion(UIImagePtr result)
    {
        converter_->release(std::move(result));
        ASSERT_TRUE(TavroConverter::waitUntilIdle(30));
        TavroSettle();
    }

    std::shared_ptr<ThirdViewController> resultScreen() const
    {
        const auto shown = window()->visibleControllers();
        return shown.empty() ? nullptr : std::dynamic_pointer_cast<ThirdViewController>(shown.back());
    }

    int count(const std::string& event) const
    {
        int n = 0;
        for (const auto& e : events())
            n += e == event;
        return n;
    }

    std::shared_ptr<HeldConverter> converter_;
    std::filesystem::path library_;
    double loadedAt_ = 0;
};

} // namespace tavro_test
