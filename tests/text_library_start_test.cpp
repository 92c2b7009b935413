// The text library started at launch: its own start-up thread, which ends
// the process when it cannot start, runs before photos fill memory. This
// program has no other test, so the library is not started before it.
#include "UIKit/UIApplication.h"
#include "UIKit/UIRendering.h"
#include "Foundation/NSClassRegistry.h"
#include "memory_limited_child.h"
#include "sanitizer_address_space.h"

#include <gtest/gtest.h>

namespace {
class PlainDelegate : public NSObject, public UIApplicationDelegate {
public:
    bool application_didFinishLaunchingWithOptions(UIApplication&, const UIApplicationLaunchOptions&) override
    {
        return true;
    }
    std::shared_ptr<UIWindow> window() const override { return nullptr; }
};

// After the launch, memory runs short (less is left than a thread's
// stack): the first text measured then is measured, and the process goes on.
TEST(TextLibraryStart, TextIsMeasuredAfterALaunchWhenMemoryHasRunShort)
{
    if (tavro_test::sanitizer_reserves_address_space)
        GTEST_SKIP() << "a sanitizer cannot run under an address-space limit";
    NSRegisterClass<PlainDelegate>("PlainDelegate");
    // No limit until the launch is over.
    const int status = tavro_test::inMemoryLimitedChild(std::size_t(1) << 40, [] {
        if (!UIApplication::sharedApplication()->launch("PlainDelegate"))
            return 1;
        if (!tavro_test::limitAddressSpaceGrowth(2u << 20))
            return 120;
        return UITextHeight("写真を開けません", 14, false, 200) > 0 ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no launch, 2: no height, 121: an exception";
}
} // namespace
