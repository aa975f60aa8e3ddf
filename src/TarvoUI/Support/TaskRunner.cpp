#include "TarvoUI/Support/TaskRunner.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QRunnable>

namespace tarvo {

TaskRunner::TaskRunner(QThreadPool* pool) : pool_(pool) {}

TaskRunner::~TaskRunner() { shared_->alive = false; }

unsigned long long TaskRunner::begin() {
    busy_ = true;
    return ++shared_->generation;
}

void TaskRunner::cancel() {
    ++shared_->generation;
    busy_ = false;
}

void TaskRunner::start(std::function<void()> job) {
    // Once quit has begun nothing of a view's starts; what quit waits for runs through
    // FinishBeforeQuit.
    if (!FinishBeforeQuit::quitting())
        pool_->start([job = std::move(job)] { SettingsLockWait::tellDuring(job); });
}

} // namespace tarvo
