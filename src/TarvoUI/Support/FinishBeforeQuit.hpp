#pragma once

// Work that quit lets finish: local saves (the settings file, the keychain) and confirmed revokes.
// Such work runs on a pool of its own, so quit can drop what else waits without dropping it, and
// holds the quit while it is asked for and not yet answered (a save that runs, a copy that waits
// behind it). Quit then waits for these holds alone, within a bound of their own; once quit has
// begun, no other work starts.

#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo {

class FinishBeforeQuit {
public:
    /// The pool that quit waits for. Never destroyed: a worker stuck past the bound must not be
    /// waited for by a destructor.
    static QThreadPool* pool();

    /// Holds the quit while it exists. Any thread may drop it; `atQuit` runs on the UI thread when
    /// quit begins, for work that waits behind something quit drops.
    class Hold {
    public:
        explicit Hold(std::function<void()> atQuit = {});
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        std::function<void()> atQuit_;
        friend class FinishBeforeQuit;
    };
    static std::shared_ptr<Hold> hold(std::function<void()> atQuit = {});

    /// Runs `work` on the pool while holding the quit, then `done` on the UI thread. The hold ends
    /// after `done` has run, so work that `done` starts in its turn is waited for too.
    static void run(std::function<void()> work, std::function<void()> done = {});

    /// From now on work that is not held does not start (quitting() says so to those who start it).
    static void beginQuit();
    static bool quitting();

    /// At quit, on the UI thread after the event loop ended: calls the holds' `atQuit`, then runs
    /// posted work (the answers of what the holds wait for) until no hold is left or `bound` has
    /// passed. True when none was left.
    static bool drain(std::chrono::milliseconds bound);

    /// Holds that exist now.
    static int pending();
};

} // namespace tarvo
