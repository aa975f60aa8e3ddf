#include "TarvoCore/Services/EndOfProcess.hpp"

#include "Platform/Log.hpp"
#include "Platform/MonotonicClock.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoDMG/DiskImageTools.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tarvo {

namespace {

/// Steps that run on threads of their own, so that the caller can stop waiting for them.
struct PendingSteps {
    std::mutex mutex;
    std::condition_variable changed;
    int left = 0;
};

} // namespace

void cleanUpBeforeTheProcessEnds(std::chrono::milliseconds budget) {
    const auto deadline = MonotonicClock::now() + budget;
    auto pending = std::make_shared<PendingSteps>();
    // A mounted image and the folder have nothing to do with each other: both steps run at once,
    // so that a slow detach does not leave the folder behind.
    auto start = [&](auto step) {
        std::lock_guard lock(pending->mutex);
        ++pending->left;
        std::thread([pending, step] {
            try {
                step();
            } catch (const std::exception& error) {
                Log("quit").info("cleaning up at the end failed: {}", error.what());
            }
            std::lock_guard lock(pending->mutex);
            --pending->left;
            pending->changed.notify_all();
        }).detach();
    };
    start([deadline] { DiskImageTools::detachAllAttached(deadline); });
    start([] { TemporaryDirectory::removeForGood(); });
    // The condition variable waits on the system clock; the deadline above bounds the tools.
    std::unique_lock lock(pending->mutex);
    pending->changed.wait_for(lock, budget, [&] { return pending->left == 0; });
}

} // namespace tarvo
