#pragma once

#include "UIKit/UIImage.h"

#include <atomic>
#include <functional>

// The app's one road into the conversion engine. The photo-choice screen's
// conversion task calls convert; by default that is the engine's
// TavroIO::ExecuteTavro. Tests put a stand-in converter in its place, so a
// run's timing can be driven from the virtual clock.
class TavroConverter {
public:
    using Function = std::function<UIImagePtr(const UIImagePtr& photo, const std::atomic<bool>* isCancelled)>;

    // Converts the photo with the current converter; nil when it returns
    // nothing or fails. Any thread; runs for as long as the converter does.
    static UIImagePtr convert(const UIImagePtr& photo, const std::atomic<bool>* isCancelled);

    // Replaces the converter for later calls; an empty function puts the
    // engine back. Calls already running keep the one they started with.
    static void setConverter(Function converter);

    // Marks a conversion task, from before its call of convert to after the
    // last thing it does with the result, for waitUntilIdle.
    class TaskScope {
    public:
        TaskScope();
        ~TaskScope();
        TaskScope(const TaskScope&) = delete;
        TaskScope& operator=(const TaskScope&) = delete;
    };

    // Waits, in real time, until no conversion task is running; false when
    // one still runs after the time-out.
    static bool waitUntilIdle(double timeoutSeconds);
    static int runningCount();
};
