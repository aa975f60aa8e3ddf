/*
 * Runs settings changes one after another on a pool thread, or at once in the caller while the
 * worker is off. submit appends to the queue under its lock and starts writeAll if no writer is
 * active; writeAll takes changes from the front, runs each and posts its outcome to the UI thread.
 */
#include "TarvoUI/Support/SettingsWrites.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QCoreApplication>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace tarvo {

namespace {

struct Change {
    std::function<void()> write;
    std::function<void(std::exception_ptr)> done;
    /// Quit waits for the change until its outcome has been delivered.
    std::shared_ptr<FinishBeforeQuit::Hold> hold;
};

struct Queue {
    std::mutex lock;
    std::deque<Change> waiting;
    bool writing = false;
};

Queue& queue() {
    // Never destroyed: a worker that quit left behind may still use it.
    static auto* made = new Queue;
    return *made;
}

std::atomic<bool> onWorker{false};
std::atomic<int> unwritten{0};

void deliver(Change change, std::exception_ptr error) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [done = std::move(change.done), hold = std::move(change.hold), error] {
            if (done)
                done(error);
        },
        Qt::QueuedConnection);
}

void writeAll() {
    Queue& all = queue();
    for (;;) {
        Change change;
        {
            std::lock_guard guard(all.lock);
            if (all.waiting.empty()) {
                // Cleared under the same lock that saw the queue empty: a later submit finds it
                // false and starts a new writer, so no change is left lying.
                all.writing = false;
                return;
            }
            change = std::move(all.waiting.front());
            all.waiting.pop_front();
        }
        std::exception_ptr error;
        try {
            SettingsLockWait::tellDuring(change.write);
        } catch (...) {
            error = std::current_exception();
        }
        // Lowered before the outcome is posted, so `done` no longer finds its own change in
        // pending().
        --unwritten;
        deliver(std::move(change), error);
    }
}

} // namespace

void SettingsWrites::submit(std::function<void()> write, std::function<void(std::exception_ptr)> done) {
    if (!onWorker) {
        std::exception_ptr error;
        try {
            write();
        } catch (...) {
            error = std::current_exception();
        }
        if (done)
            done(error);
        return;
    }
    Queue& all = queue();
    bool start = false;
    {
        std::lock_guard guard(all.lock);
        ++unwritten;
        all.waiting.push_back(Change{std::move(write), std::move(done), FinishBeforeQuit::hold()});
        // exchange returns the old value: of two quick submits the first sees false and starts the
        // writer, the second sees true and only queues.
        start = !std::exchange(all.writing, true);
    }
    if (start)
        FinishBeforeQuit::pool()->start(&writeAll);
}

void SettingsWrites::useWorker(bool on) { onWorker = on; }

int SettingsWrites::pending() { return unwritten; }

} // namespace tarvo
