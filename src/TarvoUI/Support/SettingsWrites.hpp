#pragma once

// The desktop's changes of the settings file. The file's lock may be held by another program (the
// command line, a second desktop), so the UI thread never takes it: a change goes to one queue
// that writes on a worker, one change at a time in the order asked, and quit lets the queue finish
// (FinishBeforeQuit). Until the program turns the queue on (useWorker), changes run at once where
// they are asked for, as a model's tests want them.

#include <exception>
#include <functional>

namespace tarvo {

class SettingsWrites {
public:
    /// Runs `write` after every change asked for before it, then `done` (when given) on the UI
    /// thread with what `write` threw (null when it returned). `write` must capture what it needs
    /// by value.
    static void submit(std::function<void()> write, std::function<void(std::exception_ptr)> done = {});

    /// From now on changes go to the worker. Off again: changes run at once (tests).
    static void useWorker(bool on = true);
    /// Changes asked for that have not been written yet.
    static int pending();
};

} // namespace tarvo
