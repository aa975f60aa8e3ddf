#pragma once

// Runs a view's blocking core calls (service requests, keychain reads, tool runs) on a worker pool
// and hands the outcome back on the UI thread, but only while the runner still exists and only
// for the latest request: a closed window never receives a late result, and an older answer
// never overwrites a newer one.

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo {

class TaskRunner {
public:
    explicit TaskRunner(QThreadPool* pool = QThreadPool::globalInstance());
    /// Drops whatever is still running: its outcome is never delivered.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    /// Starts `work` on the pool. `work` must not touch widgets or anything that the UI thread
    /// owns; it captures what it needs by value. When it ends and this is still the latest
    /// request of this runner, `done` (or `failed`, with the exception `work` threw) runs on the
    /// UI thread. Starting a new request supersedes the running one.
    template <typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done,
             std::function<void(std::exception_ptr)> failed = {});

    /// The running request's outcome, if any, will not be delivered.
    void cancel();
    /// A request has been started and neither delivered nor cancelled.
    bool busy() const { return busy_; }

private:
    struct Shared {
        std::atomic<unsigned long long> generation{0};
        std::atomic<bool> alive{true};
    };

    unsigned long long begin();
    void start(std::function<void()> job);

    QThreadPool* pool_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool busy_ = false;
};

template <typename Result>
void TaskRunner::run(std::function<Result()> work, std::function<void(Result)> done,
                     std::function<void(std::exception_ptr)> failed) {
    const unsigned long long generation = begin();
    start([this, shared = shared_, generation, work = std::move(work), done = std::move(done),
           failed = std::move(failed)]() mutable {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        // Delivered through the application object, which outlives every view; `this` is only
        // touched on the UI thread after `alive` says the runner still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, shared, generation, result = std::move(result), error, done = std::move(done),
             failed = std::move(failed)]() mutable {
                if (!shared->alive || shared->generation != generation)
                    return;
                busy_ = false;
                if (error) {
                    if (failed)
                        failed(error);
                } else if (done) {
                    done(std::move(*result));
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace tarvo
