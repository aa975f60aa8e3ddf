#pragma once

// Runners for the settings models' blocking calls that decide in the test when a call runs.

#include "Settings/APIKeys/APIKeysPageModel.hpp"

#include <deque>
#include <functional>
#include <utility>

namespace tarvo::test {

/// Runs each blocking call at once, as if the worker answered before anything else happened.
inline void runAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

/// Holds each blocking call until the test lets it run.
struct HeldRunner {
    std::deque<std::pair<std::function<void()>, std::function<void()>>> held;
    BlockingRunner runner() {
        return [this](std::function<void()> work, std::function<void()> done) {
            held.emplace_back(std::move(work), std::move(done));
        };
    }
    /// Runs the oldest held call and delivers its answer.
    void finish() {
        auto [work, done] = std::move(held.front());
        held.pop_front();
        work();
        done();
    }
};

} // namespace tarvo::test
