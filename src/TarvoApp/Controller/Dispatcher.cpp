#include "TarvoApp/Controller/Dispatcher.hpp"

#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsLockWait.hpp"

#include <QCoreApplication>
#include <QThreadPool>

namespace tarvo {

namespace {

/// Posts to the application's event loop; once the application is gone (a worker finishing
/// after the program started to quit), the outcome has nobody left to receive it.
void post(std::function<void()> task) {
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

} // namespace

void QtDispatcher::onMainThread(std::function<void()> task) { post(std::move(task)); }

Dispatcher::MainThreadPost QtDispatcher::mainThreadPost() { return &post; }

void QtDispatcher::background(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    // Once quit has begun only the work it waits for starts.
    if (FinishBeforeQuit::quitting())
        return;
    // Nothing of the dispatcher is captured: a worker may outlive it while the program quits.
    QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            SettingsLockWait::tellDuring(work);
        } catch (...) {
            error = std::current_exception();
        }
        post([done = std::move(done), error] { done(error); });
    });
}

void QtDispatcher::finish(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    auto error = std::make_shared<std::exception_ptr>();
    FinishBeforeQuit::run(
        [work = std::move(work), error] {
            try {
                work();
            } catch (...) {
                *error = std::current_exception();
            }
        },
        [done = std::move(done), error] { done(*error); });
}

} // namespace tarvo
