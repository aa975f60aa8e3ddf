#pragma once

// What the desktop tests share: one QApplication on the offscreen platform, a clock that moves
// only when told, and a clipboard that remembers what was put on it.

#include "Platform/FileLock.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoUI/Support/Clipboard.hpp"
#include "TarvoUI/Support/Clock.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThreadPool>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

namespace tarvo::test {

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "TarvoUITests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: Qt's own clean-up at exit would run after the statics it needs are gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

/// Runs the event loop until `done` holds or `limit` passes; returns whether it holds (for the
/// outcomes that a TaskRunner delivers from its worker).
template <class Predicate>
bool processEventsUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/// Lets every piece of work on the global pool finish and its posted outcome run. The event loop
/// outlives each test: a test whose controllers report back through it drains it before they go,
/// so no outcome lands on them once gone, in the next test of the same process.
inline void drainBackgroundWork() {
    do {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    } while (QThreadPool::globalInstance()->activeThreadCount() > 0);
}

class ManualClock : public Clock {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override {
        timers_.push_back({now_ + delay, QPointer<QObject>(context), std::move(action)});
    }
    /// Moves time on, firing every timer that falls due, in order.
    void advance(std::chrono::milliseconds step) {
        now_ += step;
        for (bool fired = true; fired;) {
            fired = false;
            for (std::size_t i = 0; i < timers_.size(); ++i) {
                if (timers_[i].due > now_)
                    continue;
                Timer timer = std::move(timers_[i]);
                timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
                if (timer.context)
                    timer.action();
                fired = true;
                break;
            }
        }
    }

private:
    struct Timer {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> action;
    };
    std::chrono::milliseconds now_{0};
    std::vector<Timer> timers_;
};

class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override { contents.push_back(text); }
    void setUrl(const QUrl& url) override { urls.push_back(url); }
    /// Plain texts and addresses, each in the order put on the clipboard.
    std::vector<QString> contents;
    std::vector<QUrl> urls;
};

/// Changes of the settings go to the worker, as in the program, for as long as this lives.
struct SettingsWritesOnWorker {
    SettingsWritesOnWorker() { SettingsWrites::useWorker(); }
    ~SettingsWritesOnWorker() { SettingsWrites::useWorker(false); }
    SettingsWritesOnWorker(const SettingsWritesOnWorker&) = delete;
    SettingsWritesOnWorker& operator=(const SettingsWritesOnWorker&) = delete;
};

/// Another program's change of the suite, under way (its lock held) until the test lets it end.
class SettingsLockHolder {
public:
    explicit SettingsLockHolder(const PreferencesSuite& suite) {
        std::filesystem::create_directories(suite.path().parent_path());
        std::future<void> held = held_.get_future();
        other_ =
            std::thread([this, lockFile = suite.path().string() + ".lock", released = letGo_.get_future()] {
                FileLock lock(lockFile);
                held_.set_value();
                released.wait_for(std::chrono::seconds(60));
            });
        held.wait();
    }
    ~SettingsLockHolder() { letGo(); }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;

    void letGo() {
        if (!other_.joinable())
            return;
        letGo_.set_value();
        other_.join();
    }

private:
    std::promise<void> held_;
    std::promise<void> letGo_;
    std::thread other_;
};

} // namespace tarvo::test
