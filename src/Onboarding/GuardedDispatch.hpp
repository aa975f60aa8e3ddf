#pragma once

// Blocking work of a wizard object run through the dispatcher, with its outcome applied on the
// UI thread only while the object that asked still exists: a page or wizard that closed while
// the work ran is never touched by it.

#include "TarvoCore/Extensions/Dispatcher.hpp"

#include <exception>
#include <functional>
#include <memory>

namespace tarvo {

class GuardedDispatch {
public:
    explicit GuardedDispatch(std::shared_ptr<Dispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}
    /// Outcomes still on their way are dropped.
    ~GuardedDispatch() { *alive_ = false; }
    GuardedDispatch(const GuardedDispatch&) = delete;
    GuardedDispatch& operator=(const GuardedDispatch&) = delete;

    /// `work` runs away from the UI thread and must capture what it needs by value; `apply` gets
    /// what it threw (null when it returned).
    void run(std::function<void()> work, std::function<void(std::exception_ptr)> apply) {
        dispatcher_->background(std::move(work), guarded(std::move(apply)));
    }
    /// As run(), for a save (the keychain, the settings file) that quit lets finish.
    void finish(std::function<void()> work, std::function<void(std::exception_ptr)> apply) {
        dispatcher_->finish(std::move(work), guarded(std::move(apply)));
    }
    /// `apply`, called only while this object exists.
    std::function<void(std::exception_ptr)> guarded(std::function<void(std::exception_ptr)> apply) const {
        return [alive = std::weak_ptr<bool>(alive_), apply = std::move(apply)](std::exception_ptr error) {
            auto living = alive.lock();
            if (living && *living)
                apply(error);
        };
    }

    const std::shared_ptr<Dispatcher>& dispatcher() const { return dispatcher_; }

private:
    std::shared_ptr<Dispatcher> dispatcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarvo
