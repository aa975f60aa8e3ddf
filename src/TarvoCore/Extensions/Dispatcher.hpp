#pragma once

// Blocking core calls (service requests, appcast reads, keychain access, tool runs) of a program
// with a UI thread run away from it, and their outcome comes back to it, where every piece of
// shared state lives. Tests replace the dispatcher with one they step by hand.

#include <exception>
#include <functional>

namespace tarvo {

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    /// Runs `work` away from the UI thread, then `done` on the UI thread with what `work` threw
    /// (null when it returned).
    virtual void background(std::function<void()> work, std::function<void(std::exception_ptr)> done) = 0;
    /// As background(), for a change that quit lets finish (a save to the settings file or the
    /// keychain, a confirmed revoke): it is not dropped with the other work waiting at quit.
    virtual void finish(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
        background(std::move(work), std::move(done));
    }
    /// Runs `task` on the UI thread, later; may be called from any thread.
    virtual void onMainThread(std::function<void()> task) = 0;

    /// What a worker keeps to reach the UI thread with, in place of the dispatcher: a worker may
    /// still run after the program began to quit and the dispatcher is gone, while this stays
    /// valid for as long as anyone holds it (tasks that can no longer run are dropped).
    using MainThreadPost = std::function<void(std::function<void()>)>;
    virtual MainThreadPost mainThreadPost() = 0;

    /// `notice`, called on a worker, passed on to the UI thread in the order told; empty when
    /// `notice` is.
    std::function<void(bool)> relayToMainThread(std::function<void(bool)> notice) {
        if (!notice)
            return {};
        return [post = mainThreadPost(), notice = std::move(notice)](bool value) {
            post([notice, value] { notice(value); });
        };
    }
};

} // namespace tarvo
