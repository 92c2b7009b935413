/*
 * Tests of the table-driven effects: playGlint and startGlints play a chain of GlintRow entries on
 * a Stage's outlets, and playTransaction moves the rows that share one name. The main run loop
 * runs on a virtual clock that is reset around each test, so runUntil lands on exact times and no
 * event leaks into the next test.
 */
#include "EffectChain.h"

#include "Foundation/NSRunLoop.h"
#include "UIKit/UIImageView.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A screen in miniature: outlets by name, and named operations that play
// the rows of its tables.
class Stage : public NSObject, public std::enable_shared_from_this<Stage> {
public:
    // Every view starts at centre (1, 1) and alpha 0, so any move or fade shows.
    Stage()
    {
        for (const char* name : {"a", "b", "c"}) {
            auto view = std::make_shared<UIImageView>();
            view->setCenter(CGPointMake(1, 1));
            view->setAlpha(0);
            views_[name] = std::move(view);
        }
    }

    // map::at throws std::out_of_range for a name the stage lacks.
    UIImageViewPtr outlet(const std::string& name) const { return views_.at(name); }

    void one();
    void two();
    void three();
    // Has no row in kChain: it shows that a missing row plays nothing.
    void stray();
    // Records each did-stop id in order.
    void done(const std::optional<std::string>& animationID, bool, void*) { stops.push_back(animationID); }

    std::vector<std::optional<std::string>> stops;

private:
    std::map<std::string, UIImageViewPtr> views_;
};

// clang-format off
const GlintRow<Stage> kChain[] = {
    {&Stage::one,   "a", {0,   CGPoint{10, 20}}, 0.1, 0.2},
    {&Stage::two,   "b", {0,   CGPoint{30, 40}}, 0.2, 0.05, CGPoint{5, 5}},
    {&Stage::three, "a", {0.5},                  0.1, 0.1},
};

// Rows sharing a first field form one transaction; the third row's 0.9 s goes unused, as the
// transaction takes its first row's 0.4 s and curve.
const TransactionRow kMoves[] = {
    {"first",  "a", {1.0},                   0.5},
    {"second", "b", {0.5, CGPoint{50, 60}},  0.4, UIViewAnimationCurve::EaseIn},
    {"second", "c", {1.0},                   0.9},
    {"third",  "a", {0},                     0.1},
};
// clang-format on

void Stage::one() { playGlint(shared_from_this(), kChain, &Stage::one); }
// Each operation passes itself as a member pointer so playGlint can find its own row.
void Stage::two() { playGlint(shared_from_this(), kChain, &Stage::two); }
void Stage::three() { playGlint(shared_from_this(), kChain, &Stage::three); }
void Stage::stray() { playGlint(shared_from_this(), kChain, &Stage::stray); }

class EffectChainTest : public ::testing::Test {
protected:
    void SetUp() override { NSRunLoop::mainRunLoop().resetWithVirtualClock(); }
    void TearDown() override { NSRunLoop::mainRunLoop().resetWithVirtualClock(); }

    static void runUntil(double t) { NSRunLoop::mainRunLoop().runUntil(t); }

    const std::shared_ptr<Stage> stage = std::make_shared<Stage>();
};

// Each row comes at the sum of the delays before it, shows its view at
// once (from its start point when it has one) and fades it to its target;
// the last row schedules nothing.
TEST_F(EffectChainTest, AGlintChainPlaysEachRowAtItsTimeAndEndsAtTheLast)
{
    const auto a = stage->outlet("a");
    const auto b = stage->outlet("b");
    // The rows come at 0.2, 0.25 and 0.35 s: the running sums of 0.2, 0.05 and 0.1.
    startGlints(stage, kChain);

    runUntil(0.199);
    EXPECT_EQ(a->presentedAlpha(), 0);
    runUntil(0.2);
    EXPECT_DOUBLE_EQ(a->presentedAlpha(), 1.0);
    EXPECT_EQ(a->alpha(), 0);
    EXPECT_EQ(a->center().x, 10);
    EXPECT_EQ(a->center().y, 20);
    EXPECT_EQ(a->presentedCenter().x, 1) << "the first row moves from where the view was";

    runUntil(0.249);
    EXPECT_EQ(b->presentedAlpha(), 0);
    runUntil(0.25);
    EXPECT_DOUBLE_EQ(b->presentedAlpha(), 1.0);
    EXPECT_EQ(b->presentedCenter().x, 5) << "placed at its start point first";
    EXPECT_EQ(b->presentedCenter().y, 5);
    EXPECT_EQ(b->center().x, 30);

    runUntil(0.35);
    EXPECT_DOUBLE_EQ(a->presentedAlpha(), 1.0);
    EXPECT_EQ(a->alpha(), 0.5);
    EXPECT_EQ(a->center().x, 10) << "a target without a centre leaves it";
    runUntil(1.0);
    // Nothing stays queued once the last row has played.
    EXPECT_EQ(NSRunLoop::mainRunLoop().pendingEventCount(), 0u);
}

TEST_F(EffectChainTest, AnOperationOutsideTheChainChangesNothing)
{
    stage->stray();
    runUntil(1.0);
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(stage->outlet(name)->presentedAlpha(), 0) << name;
        EXPECT_EQ(stage->outlet(name)->center().x, 1) << name;
    }
}

// A transaction moves the views of its own rows only, over its first row's
// duration and curve, and ends in the did-stop callback with its id.
TEST_F(EffectChainTest, ATransactionMovesItsOwnRowsOverItsFirstRowsDurationAndCurve)
{
    // The model values take their targets at once; only the shown ones animate.
    playTransaction(stage, kMoves, "second", &Stage::done);
    const auto b = stage->outlet("b");
    const auto c = stage->outlet("c");
    EXPECT_EQ(stage->outlet("a")->alpha(), 0) << "a row of another transaction";
    EXPECT_EQ(b->alpha(), 0.5);
    EXPECT_EQ(b->center().y, 60);
    EXPECT_EQ(c->alpha(), 1.0);

    runUntil(0.2);
    // Halfway through 0.4 s, b's shown alpha is its 0.5 target times the ease-in value at 0.5,
    // starting from 0.
    EXPECT_NEAR(b->presentedAlpha(), 0.5 * UIViewAnimationCurveValue(UIViewAnimationCurve::EaseIn, 0.5),
                1e-9);
    EXPECT_NEAR(c->presentedAlpha(), UIViewAnimationCurveValue(UIViewAnimationCurve::EaseIn, 0.5), 1e-9)
        << "the transaction's duration, not the row's own 0.9 s";
    EXPECT_TRUE(stage->stops.empty());
    runUntil(0.4);
    EXPECT_EQ(c->presentedAlpha(), 1.0);
    // The callback fires at 0.4 s, when the transaction ends, with its id.
    ASSERT_EQ(stage->stops.size(), 1u);
    EXPECT_EQ(stage->stops[0], "second");
}

} // namespace
