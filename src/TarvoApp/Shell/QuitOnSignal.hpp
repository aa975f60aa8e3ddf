#pragma once

class QCoreApplication;

namespace tarvo {

/// From now on SIGTERM and SIGINT end the event loop as quitApplication() does, so windows close
/// and state is kept.
void quitOnSignals(QCoreApplication& application);

/// Quits: the windows close and the event loop ends. Asked once is enough: a window that keeps
/// itself open, or a close that cannot be answered now, does not cancel the quit.
void quitApplication();

} // namespace tarvo
