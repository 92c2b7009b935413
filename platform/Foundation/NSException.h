#pragma once

#include <exception>

// The hook for exceptions that nothing caught. It runs on the thread where
// the exception went uncaught (C++: from std::terminate), is given the
// exception, and when it returns the process ends as it would have without
// it. Installing a hook replaces the one before; nullptr removes it.
using NSUncaughtExceptionHandler = void (*)(std::exception_ptr exception);

void NSSetUncaughtExceptionHandler(NSUncaughtExceptionHandler handler);
NSUncaughtExceptionHandler NSGetUncaughtExceptionHandler();
