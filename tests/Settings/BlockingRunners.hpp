#pragma once

// Stand-ins for the worker pool of the settings models' blocking calls.

#include "Settings/APIKeys/APIKeysPageModel.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace tarvo::test {

/// Runs each blocking call at once, as if the worker answered before anything else happened.
inline void runAtOnce(std::function<void()> work, std::function<void()> done) {
    work();
    done();
}

/// Holds each blocking call until the test lets it run, in any order.
struct HeldRunner {
    std::deque<std::pair<std::function<void()>, std::function<void()>>> held;
    BlockingRunner runner() {
        return [this](std::function<void()> work, std::function<void()> done) {
            held.emplace_back(std::move(work), std::move(done));
        };
    }
    void finish(std::size_t index = 0) {
        auto [work, done] = std::move(held[index]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        work();
        done();
    }
};

} // namespace tarvo::test
