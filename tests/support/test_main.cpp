// The test programs' entry: GoogleTest's, and at the end the dispatch
// workers the tests started are stopped and joined before main returns, so
// that none runs on while static destructors tear down what it uses.
#include "Dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {
class DispatchWorkersEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (dispatch_workers_stop(std::chrono::seconds(60)))
            return;
        // Returning from main now would tear down what the worker uses.
        std::fprintf(stderr, "a dispatch worker still ran 60 s after the last test\n");
        std::fflush(nullptr);
        std::quick_exit(1);
    }
};
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new DispatchWorkersEnvironment); // owned by GoogleTest
    return RUN_ALL_TESTS();
}
