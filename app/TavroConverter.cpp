#include "TavroConverter.h"

#include "Foundation/NSLog.h"
#include "Foundation/ThreadSafety.h"
#include "TavroIO.h"
#include "tracker_file_check.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace {
// Shared by the main thread, which sets the converter and waits, and the
// conversion tasks on the dispatch workers.
struct ConverterState {
    Mutex mutex;
    std::condition_variable idle; // with mutex: running has come to 0
    TavroConverter::Function converter GUARDED_BY(mutex);
    int running GUARDED_BY(mutex) = 0;
};

ConverterState& state()
{
    static ConverterState s;
    return s;
}

UIImagePtr engineConversion(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)
{
    // The engine reads the model once a conversion and checks what it read:
    // a missing or broken one is logged as such, rather than read as a
    // photo without a face; the run then ends without a result.
    try {
        return TavroIO::ExecuteTavro(photo, isCancelled);
    } catch (const tavro::tracker_file_error& problem) {
        NSLog("%s", problem.what());
        return nullptr;
    }
}
} // namespace

UIImagePtr TavroConverter::convert(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)
{
    auto& s = state();
    Function converter;
    {
        MutexLock lock(s.mutex);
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
    auto& s = state();
    MutexLock lock(s.mutex);
    ++s.running;
}

TavroConverter::TaskScope::~TaskScope()
{
    auto& s = state();
    {
        MutexLock lock(s.mutex);
        --s.running;
    }
    s.idle.notify_all();
}

void TavroConverter::setConverter(Function converter)
{
    auto& s = state();
    MutexLock lock(s.mutex);
    s.converter = std::move(converter);
}

bool TavroConverter::waitUntilIdle(double timeoutSeconds)
{
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.idle.wait_for(lock.native(), std::chrono::duration<double>(timeoutSeconds),
                           [&s]() REQUIRES(s.mutex) { return s.running == 0; });
}

int TavroConverter::runningCount()
{
    auto& s = state();
    MutexLock lock(s.mutex);
    return s.running;
}
