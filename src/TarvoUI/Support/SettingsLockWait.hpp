#pragma once

// The desktop's waits for the settings file's lock while another program (the command line, a
// second desktop) holds it. Every change of the settings runs on a worker, and the workers share
// one queue of settings writes, so a wait holds up every window's change: each worker's work
// tells its waits here, and the windows that change the settings show the notice while any lasts.

#include <QLabel>
#include <QObject>

#include <functional>

namespace tarvo {

class SettingsLockWait : public QObject {
    Q_OBJECT
public:
    /// The one record of the waits; used on the UI thread.
    static SettingsLockWait& instance();
    bool waiting() const { return waits_ > 0; }

    /// Runs `work` on this (worker) thread with its waits for the settings lock told to the UI
    /// thread; a wait still told when `work` ends, however it ends, ends with it.
    static void tellDuring(const std::function<void()>& work);

Q_SIGNALS:
    void changed();

private:
    void count(bool waiting);

    int waits_ = 0;
};

/// A line that shows PreferencesSuite::lockWaitText while a change of the settings waits.
class SettingsLockWaitNotice : public QLabel {
public:
    explicit SettingsLockWaitNotice(QWidget* parent = nullptr);
};

} // namespace tarvo
