#pragma once

class QCoreApplication;

namespace tarvo {

/// From now on SIGTERM and SIGINT end the event loop the ordinary way, so windows close and state
/// is kept.
void quitOnSignals(QCoreApplication& application);

} // namespace tarvo
