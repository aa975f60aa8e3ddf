#pragma once

#include "TarvoCore/Extensions/Dispatcher.hpp"

#include <deque>
#include <functional>
#include <memory>

namespace tarvo::test {

/// Work and its outcome run when the test says so, on the test's thread, in the order queued;
/// each step runs one job (a piece of work, or an outcome or task for the UI thread).
class ManualDispatcher final : public Dispatcher {
public:
    void background(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
        ++backgroundCalls_;
        // As on a real worker: the outcome is posted after the work, behind whatever the work
        // itself posted. The job keeps only the shared queue, so a test may run it after the
        // dispatcher is gone.
        shared_->jobs.push_back([shared = shared_, work = std::move(work), done = std::move(done)]() mutable {
            std::exception_ptr error;
            shared->inWork = true;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            shared->inWork = false;
            shared->jobs.push_back([done = std::move(done), error] { done(error); });
        });
    }
    void onMainThread(std::function<void()> task) override { shared_->jobs.push_back(std::move(task)); }
    MainThreadPost mainThreadPost() override {
        return [shared = std::weak_ptr<Shared>(shared_)](std::function<void()> task) {
            if (auto queue = shared.lock())
                queue->jobs.push_back(std::move(task));
        };
    }

    std::size_t pending() const { return shared_->jobs.size(); }
    /// How many pieces of background work were handed over so far.
    std::size_t backgroundCalls() const { return backgroundCalls_; }
    /// Whether a piece of background work is running now (rather than a task for the UI thread).
    bool inWork() const { return shared_->inWork; }
    /// Runs the oldest job; false when there was none.
    bool step() {
        if (shared_->jobs.empty())
            return false;
        job()();
        return true;
    }
    void drain() {
        while (step()) {
        }
    }
    /// Takes the oldest job out of the queue, for the test to run where and when it likes.
    std::function<void()> job() {
        auto job = std::move(shared_->jobs.front());
        shared_->jobs.pop_front();
        return job;
    }

private:
    struct Shared {
        std::deque<std::function<void()>> jobs;
        bool inWork = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::size_t backgroundCalls_ = 0;
};

} // namespace tarvo::test
