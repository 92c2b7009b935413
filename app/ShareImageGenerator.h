#pragma once

#include "Foundation/NSObject.h"
#include "UIKit/UIImage.h"

#include <memory>

// Draws the before/after composite: the picked photo under the "before"
// label and the converted image under the "after" label, stacked in one
// column when the converted image is wider than high, side by side
// otherwise. Every picture is drawn at the converted image's size; the
// canvas starts transparent and has one pixel per point.
class ShareImageGenerator : public NSObject {
public:
    // Keeps the two images and loads the label pictures "before.png" and
    // "after.png" from the bundle (nil when missing: nothing is drawn for
    // them and they take no room).
    static std::shared_ptr<ShareImageGenerator> initWithOrigin(UIImagePtr originalImage,
                                                               UIImagePtr executedImage);

    // The composite, also kept in compareImage; nil without a converted
    // image. Runs on the thread that calls it, using its image contexts;
    // throws what drawing threw (memory running out), with the canvas closed.
    UIImagePtr generate();

    // Whether the converted image is wider than high (a square is not).
    bool isWide() const;

    UIImagePtr compareImage() const { return compareImage_; }
    UIImagePtr beforeImage() const { return beforeImage_; }
    void setBeforeImage(UIImagePtr image) { beforeImage_ = std::move(image); }
    UIImagePtr afterImage() const { return afterImage_; }
    void setAfterImage(UIImagePtr image) { afterImage_ = std::move(image); }
    UIImagePtr originalImage() const { return originalImage_; }
    void setOriginalImage(UIImagePtr image) { originalImage_ = std::move(image); }
    UIImagePtr executedImage() const { return executedImage_; }
    void setExecutedImage(UIImagePtr image) { executedImage_ = std::move(image); }

private:
    // Labels wider than the converted image are redrawn at its width and
    // 2/9 of that high, rounded up to whole pixels, so the black band never
    // gets a negative width and the labels fit the canvas.
    void adjustImage();
    // Each opens the canvas, draws, and leaves it open for generate.
    void wideDraw();
    void narrowDraw();

    UIImagePtr compareImage_;
    UIImagePtr beforeImage_;
    UIImagePtr afterImage_;
    UIImagePtr originalImage_;
    UIImagePtr executedImage_;
};
using ShareImageGeneratorPtr = std::shared_ptr<ShareImageGenerator>;
