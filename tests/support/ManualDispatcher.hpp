#pragma once

#include "TarvoCore/Extensions/Dispatcher.hpp"

#include <deque>
#include <functional>

namespace tarvo::test {

/// Work and its outcome run when the test says so, on the test's thread, in the order queued;
/// each step runs one job (a piece of work, or an outcome or task for the UI thread).
class ManualDispatcher final : public Dispatcher {
public:
    void background(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
        // As on a real worker: the outcome is posted after the work, behind whatever the work
        // itself posted.
        jobs_.push_back([this, work = std::move(work), done = std::move(done)]() mutable {
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            jobs_.push_back([done = std::move(done), error] { done(error); });
        });
    }
    void onMainThread(std::function<void()> task) override { jobs_.push_back(std::move(task)); }

    std::size_t pending() const { return jobs_.size(); }
    /// Runs the oldest job; false when there was none.
    bool step() {
        if (jobs_.empty())
            return false;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        job();
        return true;
    }
    void drain() {
        while (step()) {
        }
    }

private:
    std::deque<std::function<void()>> jobs_;
};

} // namespace tarvo::test
