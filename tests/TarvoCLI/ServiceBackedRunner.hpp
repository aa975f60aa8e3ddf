#pragma once

#include "CommandRunner.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "support/FakeService.hpp"

namespace tarvo::test {

/// A runner whose service is a FakeService (through the "serverURL" setting of the test's
/// private home) holding one user, signed in through TARVO_TOKEN when `signedIn`.
struct ServiceBackedRunner : CommandRunner {
    FakeService service;
    FakeService::Account user;

    explicit ServiceBackedRunner(bool signedIn = true) {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
        user = service.addUser("ada@example.com", "analytical-engine", "Ada");
        if (signedIn)
            environment.variables["TARVO_TOKEN"] = user.token;
        auto variables = environment.variables;
        environment.makeContainer = [variables] {
            return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(),
                                             CommandEnvironment::defaultSettings());
        };
    }
};

} // namespace tarvo::test
