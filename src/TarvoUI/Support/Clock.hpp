#pragma once

// Timers of the views (the one-second "Copied" and "done" resets, debounces, repeats) go through
// a clock that tests can replace, so that no test sleeps.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace tarvo {

class Clock {
public:
    virtual ~Clock() = default;
    /// Calls `action` on the UI thread once `delay` has passed, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) = 0;

    /// The process's clock: Qt's single-shot timers.
    static Clock& system();
};

} // namespace tarvo
