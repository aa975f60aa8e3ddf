/*
 * Hands each delayed action to a Qt single-shot timer tied to `context`, whose destruction before
 * the timeout cancels the action.
 */
#include "TarvoUI/Support/Clock.hpp"

#include <QTimer>

namespace tarvo {

namespace {

class SystemClock final : public Clock {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action) override {
        QTimer::singleShot(delay, context, std::move(action));
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

} // namespace tarvo
