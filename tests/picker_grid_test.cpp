// The photo picker's grid as a person uses it: thumbnails that arrive from
// their own thread, a photo that cannot be decoded shown as such and not
// pickable, a tap that picks, a drag or the wheel that scrolls, the cancel
// button.
#include "Dispatch/Dispatch.h"
#include "Dispatch/DispatchWorkerPool.h"
#include "Foundation/NSRunLoop.h"
#include "ImageIO/ImageIO.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImageNamed.h"
#include "UIKit/UIImagePickerGridView.h"
#include "UIKit/UIRendering.h"
#include "UIKit/UIWindow.h"
#include "thread_names.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
class PickerGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSRunLoop::mainRunLoop().resetWithVirtualClock();
        UIApplication::resetSharedApplication();
        dir_ = fs::temp_directory_path() / ("tavro-grid-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        grid_.reset();
        window_.reset();
        // The thumbnails stop with the grid; their worker ends before the
        // photos go.
        EXPECT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
        fs::remove_all(dir_);
    }

    // n photos, each a flat colour, with the broken ones (by index) written
    // as files that are not pictures.
    void makeGrid(int n, const std::vector<int>& broken = {}, const std::string& stem = "photo")
    {
        std::vector<std::string> names, paths;
        for (int i = 0; i < n; ++i) {
            const std::string name = stem + std::to_string(i) + ".png";
            const fs::path path = dir_ / name;
            if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
                std::ofstream(path) << "not a picture";
            } else {
                const cv::Mat pixels(30 + i, 40, CV_8UC3, cv::Scalar(40 * (i % 6), 200 - 30 * (i % 5), 120));
                ImageIO::writeImage(pixels, path.string(), ImageIO::ImageFormat::PNG);
            }
            names.push_back(name);
            paths.push_back(path.string());
        }
        window_ = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        grid_ = UIImagePickerGridView::make(
            CGRectMake(0, 0, 320, 568), names, paths, [this](std::size_t i) {
                picked_.push_back(i);
                return false;
            },
            [this] { ++cancelled_; });
        window_->addSubview(grid_);
        auto controller = std::make_shared<UIViewController>();
        root_ = controller;
    }

    // Runs the main loop until every thumbnail has arrived.
    void waitForThumbnails()
    {
        for (int tries = 0; tries < 200; ++tries) {
            bool loading = false;
            for (std::size_t i = 0; i < grid_->photoCount(); ++i)
                loading = loading || grid_->cellState(i) == UIImagePickerGridView::CellState::Loading;
            if (!loading)
                return;
            NSRunLoop::mainRunLoop().waitForPost(0.1);
            NSRunLoop::mainRunLoop().runPending();
        }
        FAIL() << "thumbnails did not arrive";
    }

    // A touch straight on the grid view (the window has no screen here).
    void tapAt(CGPoint p) { drag(p, p); }
    void drag(CGPoint from, CGPoint to)
    {
        const auto began = std::make_shared<UITouch>(grid_, from, UITouchPhase::Began, 0);
        grid_->touchesBegan({began}, UIEvent({began}));
        const auto moved = std::make_shared<UITouch>(grid_, to, UITouchPhase::Moved, 0);
        if (from.x != to.x || from.y != to.y)
            grid_->touchesMoved({moved}, UIEvent({moved}));
        const auto ended = std::make_shared<UITouch>(grid_, to, UITouchPhase::Ended, 0);
        grid_->touchesEnded({ended}, UIEvent({ended}));
    }
    static CGPoint middle(CGRect r)
    {
        return CGPointMake(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    }

    fs::path dir_;
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIViewController> root_;
    UIImagePickerGridViewPtr grid_;
    std::vector<std::size_t> picked_;
    int cancelled_ = 0;
};
} // namespace

TEST_F(PickerGrid, ThumbnailsArriveAndOnlyDecodablePhotosCanBePicked)
{
    makeGrid(6, {2});
    EXPECT_EQ(grid_->cellState(0), UIImagePickerGridView::CellState::Loading);
    tapAt(middle(grid_->cellFrameInWindow(0))); // not ready yet: nothing
    EXPECT_TRUE(picked_.empty());
    waitForThumbnails();
    EXPECT_EQ(grid_->cellState(0), UIImagePickerGridView::CellState::Ready);
    EXPECT_EQ(grid_->cellState(2), UIImagePickerGridView::CellState::Unreadable);

    const auto shot = UIWindowSnapshot(*window_, 2);
    ASSERT_TRUE(shot);
    UIImageWritePNGFile(*shot, "picker-grid.png");

    tapAt(middle(grid_->cellFrameInWindow(2)));
    EXPECT_TRUE(picked_.empty()) << "an unreadable photo was picked";
    tapAt(middle(grid_->cellFrameInWindow(5)));
    tapAt(middle(grid_->cellFrameInWindow(0)));
    EXPECT_EQ(picked_, (std::vector<std::size_t>{5, 0}));
    // The gap between two cells and the bar pick nothing.
    const CGRect first = grid_->cellFrameInWindow(0);
    tapAt(CGPointMake(first.origin.x + first.size.width + 1, first.origin.y + 10));
    tapAt(CGPointMake(40, 30));
    EXPECT_EQ(picked_.size(), 2u);
}

// A grid dropped while its thumbnails are being made stops them; the worker
// that made them is the dispatch pool's, and ends when its owner stops it.
TEST_F(PickerGrid, AGridDroppedWhileLoadingLeavesNoThreadOnceTheWorkersStop)
{
    makeGrid(40);
    grid_.reset();
    window_.reset();
    ASSERT_TRUE(dispatch_workers_stop(std::chrono::seconds(60)));
    EXPECT_EQ(tavro_test::threadsNamed(DispatchWorkerPool::kThreadName), 0);
}

TEST_F(PickerGrid, DragAndWheelScrollWithinTheContentAndADragPicksNothing)
{
    makeGrid(40); // 10 rows: more than a screen
    waitForThumbnails();
    const CGFloat most = grid_->maximumContentOffset();
    ASSERT_GT(most, 200);
    drag(CGPointMake(160, 400), CGPointMake(160, 250)); // finger up: content up
    EXPECT_DOUBLE_EQ(grid_->contentOffset(), 150);
    EXPECT_TRUE(picked_.empty());
    const CGRect seventh = grid_->cellFrameInWindow(8);
    tapAt(middle(seventh)); // the cells moved with the content
    EXPECT_EQ(picked_, std::vector<std::size_t>{8});

    // The wheel goes to the grid through the window's hit-testing.
    auto controller = std::make_shared<UIViewController>();
    grid_->removeFromSuperview();
    controller->view()->addSubview(grid_);
    window_->setRootViewController(controller);
    window_->scrollWheel(CGPointMake(160, 300), 10000);
    EXPECT_DOUBLE_EQ(grid_->contentOffset(), most);
    window_->scrollWheel(CGPointMake(160, 300), -40);
    EXPECT_DOUBLE_EQ(grid_->contentOffset(), most - 40);
    drag(CGPointMake(160, 100), CGPointMake(160, 5000));
    EXPECT_DOUBLE_EQ(grid_->contentOffset(), 0);
}

TEST_F(PickerGrid, CancelButtonAndAnEmptyLibrary)
{
    makeGrid(0);
    EXPECT_EQ(grid_->photoCount(), 0u);
    EXPECT_DOUBLE_EQ(grid_->maximumContentOffset(), 0);
    auto controller = std::make_shared<UIViewController>();
    controller->view()->addSubview(grid_);
    window_->setRootViewController(controller);
    window_->tap(CGPointMake(280, 42)); // "キャンセル" at the right of the bar
    EXPECT_EQ(cancelled_, 1);
}

// A name longer than an unreadable photo's square holds ends its last
// whole line with "…": no line is cut by the square's edge.
TEST_F(PickerGrid, ALongUnreadableNameEndsWithAnEllipsisInsideItsSquare)
{
    makeGrid(1, {0}, "a-camera-roll-export-from-a-long-trip-through-the-mountains-and-the-sea-2026-");
    waitForThumbnails();
    ASSERT_EQ(grid_->cellState(0), UIImagePickerGridView::CellState::Unreadable);
    constexpr double kScale = 2;
    const auto shot = UIWindowSnapshot(*window_, kScale);
    ASSERT_TRUE(shot);
    UIImageWritePNGFile(*shot, "picker-long-name.png");
    const int width = static_cast<int>(CGImageGetWidth(shot->CGImage()));
    const int height = static_cast<int>(CGImageGetHeight(shot->CGImage()));
    const cv::Mat pixels(height, width, CV_8UC4, const_cast<uint8_t*>(UIImageBytes(*shot)));
    const CGRect cell = grid_->cellFrameInWindow(0);
    // Rows of the cell (pixels) that hold text: dark grey on light grey.
    const auto inkIn = [&](double fromY, double toY) {
        const cv::Rect area(static_cast<int>(cell.origin.x * kScale), static_cast<int>(fromY * kScale),
                            static_cast<int>(cell.size.width * kScale), static_cast<int>((toY - fromY) * kScale));
        cv::Mat grey;
        cv::extractChannel(pixels(area), grey, 1);
        return cv::countNonZero(grey < 150);
    };
    const double top = cell.origin.y, bottom = cell.origin.y + cell.size.height;
    // The label keeps 4 points clear of the square's edges.
    EXPECT_EQ(inkIn(bottom - 4, bottom), 0) << "a line is cut at the square's bottom";
    EXPECT_GT(inkIn(bottom - 24, bottom - 4), 0) << "the last line that fits is drawn";
    EXPECT_GT(inkIn(top + 4, top + 24), 0);
}
