#pragma once

// Core controllers are free of Qt and notify through Platform's Signal. A view follows one by
// connecting through here: the slot runs on the UI thread, and only while the view exists.

#include "Platform/Signal.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>
#include <memory>

namespace tarvo {

namespace detail {

/// Keeps a core connection as long as its Qt context lives.
class ConnectionKeeper : public QObject {
public:
    ConnectionKeeper(QObject* parent, Connection connection)
        : QObject(parent), connection_(std::move(connection)) {}

private:
    ScopedConnection connection_;
};

} // namespace detail

/// Calls `slot` on the UI thread with each emission of `signal`, until `context` goes. An
/// emission on the UI thread calls it at once, in the order of the signal's slots; one from a
/// worker (a controller called through a task) is posted to the UI thread, where `context` is
/// checked before the slot runs. A controller's state is read on the UI thread only once the
/// call that changes it has ended (in the task's completion).
template <typename... Args, typename Slot>
void followSignal(Signal<Args...>& signal, QObject* context, Slot slot) {
    QPointer<QObject> guard(context);
    auto shared = std::make_shared<Slot>(std::move(slot));
    Connection connection = signal.connect([guard, shared](Args... args) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || QThread::currentThread() == application->thread()) {
            if (guard)
                (*shared)(args...);
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [guard, shared, args...] {
                if (guard)
                    (*shared)(args...);
            },
            Qt::QueuedConnection);
    });
    new detail::ConnectionKeeper(context, std::move(connection));
}

} // namespace tarvo
