/*
 * Keeps an atomic count of the live holds beside a locked registry of them. `run` ties a hold to a
 * pool task and its queued answer, and `drain` calls the registered callbacks, then spins an event
 * loop until the count reaches zero or time runs out.
 */
#include "TarvoUI/Support/FinishBeforeQuit.hpp"

#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

namespace tarvo {

namespace {

std::atomic<int> holds{0};
std::atomic<bool> quitStarted{false};
std::mutex registryLock;
std::set<FinishBeforeQuit::Hold*>& registry() {
    // Allocated once and not destroyed, so a hold dropped late, during process exit, still finds
    // the set.
    static auto* holding = new std::set<FinishBeforeQuit::Hold*>;
    return *holding;
}

} // namespace

QThreadPool* FinishBeforeQuit::pool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return pool;
}

FinishBeforeQuit::Hold::Hold(std::function<void()> atQuit) : atQuit_(std::move(atQuit)) {
    ++holds;
    std::lock_guard lock(registryLock);
    registry().insert(this);
}

FinishBeforeQuit::Hold::~Hold() {
    {
        std::lock_guard lock(registryLock);
        // Unregistered before the members are destroyed, so `drain`, reading under the same lock,
        // finds only holds whose `atQuit_` is intact.
        registry().erase(this);
    }
    --holds;
}

std::shared_ptr<FinishBeforeQuit::Hold> FinishBeforeQuit::hold(std::function<void()> atQuit) {
    return std::make_shared<Hold>(std::move(atQuit));
}

void FinishBeforeQuit::run(std::function<void()> work, std::function<void()> done) {
    auto held = hold();
    pool()->start([held, work = std::move(work), done = std::move(done)]() mutable {
        SettingsLockWait::tellDuring(work);
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [held, done = std::move(done)] {
                    // This closure shares `held` with the pool task, so the count cannot drop
                    // before `done` has returned.
                    if (done)
                        done();
                },
                Qt::QueuedConnection);
    });
}

void FinishBeforeQuit::beginQuit() { quitStarted = true; }

bool FinishBeforeQuit::quitting() { return quitStarted; }

int FinishBeforeQuit::pending() { return holds; }

bool FinishBeforeQuit::drain(std::chrono::milliseconds bound) {
    // The callbacks are copied and called after the lock is released: one that creates or drops a
    // hold takes `registryLock` itself and would otherwise deadlock.
    std::vector<std::function<void()>> atQuit;
    {
        std::lock_guard lock(registryLock);
        for (Hold* held : registry())
            if (held->atQuit_)
                atQuit.push_back(held->atQuit_);
    }
    for (auto& call : atQuit)
        call();
    if (holds == 0)
        return true;
    // The answers come back through the event loop, so one runs until they are all in.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (holds == 0)
            loop.quit();
    });
    // The bound starts here, so time spent in the callbacks above does not count towards it.
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    check.start(10);
    loop.exec();
    return holds == 0;
}

} // namespace tarvo
