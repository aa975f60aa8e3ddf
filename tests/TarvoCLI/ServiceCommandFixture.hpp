#pragma once

#include "CommandRunner.hpp"
#include "TarvoAPI/APIClient.hpp"
#include "support/FakeService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvo::test {

/// The service management commands run in-process against the fake service: a signed-in user
/// (through TARVO_TOKEN) who owns the app "com.example.Notes", and a client of the same user to
/// seed and inspect the service directly.
struct ServiceCommandFixture : testing::Test {
    static constexpr const char* bundleId = "com.example.Notes";

    FakeService service;
    FakeService::Account user;
    Uuid appId;
    std::shared_ptr<APIClient> client;
    CommandRunner runner;

    ServiceCommandFixture();

    /// From now on a person answers at a terminal (colourless, so texts compare plainly).
    void atTerminal();
    CommandRunner::Result run(const std::vector<std::string>& arguments, const std::string& typed = {});
    /// The requests the fake received since the last call, as "METHOD path".
    std::vector<std::string> takeRequests();

    static std::string lowerCased(std::string text);
    static std::vector<std::string> lines(const std::string& text);

private:
    std::size_t seen_ = 0;
};

} // namespace tarvo::test
