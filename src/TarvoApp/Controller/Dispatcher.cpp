#include "TarvoApp/Controller/Dispatcher.hpp"

#include <QCoreApplication>
#include <QThreadPool>

namespace tarvo {

void QtDispatcher::onMainThread(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

void QtDispatcher::background(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
    QThreadPool::globalInstance()->start([this, work = std::move(work), done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        onMainThread([done = std::move(done), error] { done(error); });
    });
}

} // namespace tarvo
