#pragma once

// Another writer of a self-hosted app's appcast that holds its lock, as a release or edit in
// another program would, until the test lets go: it reads the feed and writes nothing.

#include "TarvoCore/Services/Storage/S3AppcastStorage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarvo::test {

class AppcastLockHolder {
public:
    AppcastLockHolder(const S3Configuration& configuration, const S3Credentials& credentials)
        : storage_(configuration, credentials) {
        thread_ = std::thread([this] {
            try {
                storage_.updateAppcast({.apply = [this](const std::optional<std::string>&) -> std::string {
                                            std::unique_lock lock(mutex_);
                                            holding_ = true;
                                            changed_.notify_all();
                                            changed_.wait(lock, [this] { return letGo_; });
                                            // Nothing is written: the feed stays as the test made it.
                                            throw std::runtime_error("let go");
                                        },
                                        .holds = [](const std::string&) { return true; }});
            } catch (const std::exception&) {
            }
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [this] { return holding_ || ended_; }));
        EXPECT_TRUE(holding_) << "the holder got the lock";
    }
    ~AppcastLockHolder() { letGo(); }
    AppcastLockHolder(const AppcastLockHolder&) = delete;
    AppcastLockHolder& operator=(const AppcastLockHolder&) = delete;

    void letGo() {
        {
            std::lock_guard lock(mutex_);
            letGo_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    S3AppcastStorage storage_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool letGo_ = false;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace tarvo::test
