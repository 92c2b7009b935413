#include "TavroConverter.h"

#include "Foundation/NSLog.h"
#include "TavroIO.h"
#include "tracker_file_check.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace {
struct ConverterState {
    std::mutex mutex;
    std::condition_variable idle;
    TavroConverter::Function converter;
    int running = 0;
};

ConverterState& state()
{
    static ConverterState s;
    return s;
}

UIImagePtr engineConversion(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)
{
    // A missing or broken model is logged as such, rather than read as a
    // photo without a face or left to end the process in the engine's
    // reader; the run then ends without a result.
    if (const std::string problem = tavro::bundled_tracker_file_problem(); !problem.empty()) {
        NSLog("%s", problem.c_str());
        return nullptr;
    }
    return TavroIO::ExecuteTavro(photo, isCancelled);
}
} // namespace

UIImagePtr TavroConverter::convert(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)
{
    auto& s = state();
    Function converter;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        converter = s.converter ? s.converter : Function(engineConversion);
    }
    UIImagePtr result;
    // The conversion runs on a queue's thread, where an escaping exception
    // would end the process; a failed conversion has no result.
    try {
        result = converter(photo, isCancelled);
    } catch (const std::exception& error) {
        NSLog("conversion failed: %s", error.what());
    }
    return result;
}

TavroConverter::TaskScope::TaskScope()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().running;
}

TavroConverter::TaskScope::~TaskScope()
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        --state().running;
    }
    state().idle.notify_all();
}

void TavroConverter::setConverter(Function converter)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().converter = std::move(converter);
}

bool TavroConverter::waitUntilIdle(double timeoutSeconds)
{
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    return s.idle.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&s] { return s.running == 0; });
}

int TavroConverter::runningCount()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().running;
}
