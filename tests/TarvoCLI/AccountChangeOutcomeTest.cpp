// What `tarvo register`, `login`, `logout` and `apps delete` tell when their one changing request
// meets a fault on the way to the fake service and back: the answer lost after the service acted,
// a server error before it, the connection cut before it, or the request held past the program's
// limit and let through afterwards. What is told must match what the service holds once the
// dust settles, and a rerun must not make the change twice. Each row is a test of its own, so
// that the rows run side by side.

#include "MemoryKeyChain.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tarvo::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Fault = ForwardingProxy::Fault;

enum class Change { registerAccount, login, logout, deleteHostedApp };
enum class FaultKind { answerLost, serverErrorBefore, cutBefore, heldPastTheLimit };

struct Row {
    Change change;
    FaultKind fault;
};

std::string nameOf(Change change) {
    switch (change) {
    case Change::registerAccount:
        return "Register";
    case Change::login:
        return "Login";
    case Change::logout:
        return "Logout";
    case Change::deleteHostedApp:
        return "DeleteHostedApp";
    }
    return {};
}

std::string nameOf(FaultKind fault) {
    switch (fault) {
    case FaultKind::answerLost:
        return "AnswerLost";
    case FaultKind::serverErrorBefore:
        return "ServerErrorBefore";
    case FaultKind::cutBefore:
        return "CutBefore";
    case FaultKind::heldPastTheLimit:
        return "HeldPastTheLimit";
    }
    return {};
}

Fault faultOf(FaultKind kind) {
    switch (kind) {
    case FaultKind::answerLost:
        return {Fault::Kind::cut, true};
    case FaultKind::serverErrorBefore:
        return {Fault::Kind::status, false, 503};
    case FaultKind::cutBefore:
        return {Fault::Kind::cut, false};
    case FaultKind::heldPastTheLimit:
        return {Fault::Kind::hold, false};
    }
    return {};
}

/// Whether the service acts on the request in the end.
bool reachesTheService(FaultKind kind) {
    return kind == FaultKind::answerLost || kind == FaultKind::heldPastTheLimit;
}

/// What a run told of its change.
enum class Told { applied, notApplied, unknown };

constexpr const char* bundleId = "com.example.hosted";
constexpr const char* newEmail = "grace@example.com";
constexpr const char* newPassword = "compiler-1952";

struct ChangeOutcome : testing::TestWithParam<Row> {
    ServiceBackedRunner runner{false};
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    ForwardingProxy proxy{runner.service.baseUrl()};
    std::string appId;

    ChangeOutcome() {
        ::setenv("TARVO_TRANSFER_STALL_TIMEOUT", "1", 1);
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
        runner.environment.openKeyChain = [this] { return keyChain; };
        runner.environment.makeContainer = [this] {
            return DependencyContainer::make(runner.environment.variables, keyChain,
                                             CommandEnvironment::defaultSettings());
        };
    }
    ~ChangeOutcome() override { ::unsetenv("TARVO_TRANSFER_STALL_TIMEOUT"); }

    /// Whether the service still takes `token` as a sign-in.
    bool accepted(const std::string& token) const { return runner.service.accepts(token); }

    CommandRunner::Result signIn() { return runner.run({"login"}, "ada@example.com\nanalytical-engine\n"); }

    void prepare(Change change) {
        if (change == Change::logout || change == Change::deleteHostedApp) {
            ASSERT_EQ(signIn().status, 0);
        }
        if (change == Change::deleteHostedApp) {
            appId = runner.service.addApp(runner.user.id, "Hosted", bundleId)["id"].get<std::string>();
            // The update key its installed copies check every update against.
            keyChain->appKeys[bundleId] = SecretBytes(std::vector<std::uint8_t>(32, 7));
        }
    }

    std::pair<std::string, std::string> request(Change change) const {
        switch (change) {
        case Change::registerAccount:
            return {"POST", "/v1/users/register"};
        case Change::login:
            return {"POST", "/v1/users/login"};
        case Change::logout:
            return {"POST", "/v1/users/logout"};
        case Change::deleteHostedApp:
            return {"DELETE", "/v1/apps/" + appId};
        }
        return {};
    }

    CommandRunner::Result run(Change change) {
        switch (change) {
        case Change::registerAccount:
            return runner.run({"register"}, std::string("Grace\n") + newEmail + "\n" + newPassword + "\n");
        case Change::login:
            return signIn();
        case Change::logout:
            return runner.run({"logout"});
        case Change::deleteHostedApp:
            return runner.run({"apps", "delete", "-b", bundleId, "--yes"});
        }
        return {};
    }

    /// Whether the service holds the change now.
    bool held(Change change, const SecretText& signedInToken) const {
        switch (change) {
        case Change::registerAccount:
            return runner.service.passwordOf(newEmail).has_value();
        case Change::login:
            // A sign-in leaves nothing but a token, which only the answer carries.
            return true;
        case Change::logout:
            return !accepted(signedInToken.reveal());
        case Change::deleteHostedApp:
            return !runner.service.holdsApp(appId);
        }
        return false;
    }

    /// Waits (bounded) for a held request let through to land.
    void waitUntilHeld(Change change, const SecretText& signedInToken) const {
        for (int tries = 0; tries < 400 && !held(change, signedInToken); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    std::size_t sent(Change change) const {
        const auto [method, path] = request(change);
        std::size_t count = 0;
        for (const RecordedRequest& recorded : runner.service.requests())
            count += recorded.method == method && recorded.path == path;
        return count;
    }
};

/// What `result` of `change` told, and whether it says how to settle an unknown outcome.
Told toldOf(Change change, const CommandRunner::Result& result) {
    const std::string all = result.out + result.err;
    if (all.find("may or may not") != std::string::npos || all.find("may still accept") != std::string::npos)
        return Told::unknown;
    switch (change) {
    case Change::registerAccount:
        return result.status == 0 && all.find("Welcome, Grace") != std::string::npos ? Told::applied
                                                                                     : Told::notApplied;
    case Change::login:
        return result.status == 0 && all.find("Welcome back, Ada") != std::string::npos ? Told::applied
                                                                                        : Told::notApplied;
    case Change::logout:
        return result.status == 0 && all.find("You have been logged out.") != std::string::npos
                   ? Told::applied
                   : Told::notApplied;
    case Change::deleteHostedApp:
        return result.status == 0 && all.find("Deleted Tarvo-hosted app") != std::string::npos
                   ? Told::applied
                   : Told::notApplied;
    }
    return Told::notApplied;
}

TEST_P(ChangeOutcome, WhatIsToldIsWhatTheServiceHoldsAndARerunDoesNothingTwice) {
    const Row row = GetParam();
    prepare(row.change);
    ASSERT_FALSE(HasFatalFailure());
    const SecretText signedInToken = keyChain->apiToken.value_or(SecretText(""));
    const auto [method, path] = request(row.change);
    proxy.fail(method, path, faultOf(row.fault));

    const auto result = run(row.change);
    const Told told = toldOf(row.change, result);
    SCOPED_TRACE(result.out + result.err);
    if (row.fault == FaultKind::heldPastTheLimit) {
        proxy.releaseHeld();
        waitUntilHeld(row.change, signedInToken);
    }
    const bool holds = held(row.change, signedInToken);
    EXPECT_EQ(holds, row.change == Change::login || reachesTheService(row.fault));

    // Told applied or not applied only when that is what the service holds; unknown says how to
    // look, and is never told with status 0.
    switch (told) {
    case Told::applied:
        EXPECT_TRUE(holds);
        EXPECT_EQ(result.status, 0);
        break;
    case Told::notApplied:
        EXPECT_FALSE(holds && row.change != Change::login);
        EXPECT_EQ(result.status, 1);
        break;
    case Told::unknown:
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.out + result.err, testing::ContainsRegex("`tarvo [a-z ]+"));
        break;
    }
    // A run that saw its change land says so instead of a failure.
    if (row.fault == FaultKind::answerLost && row.change != Change::login) {
        EXPECT_EQ(told, Told::applied);
    }
    if (row.fault == FaultKind::serverErrorBefore) {
        EXPECT_EQ(told, Told::notApplied);
    }

    // This computer agrees with itself: signed in here exactly when a stored token works.
    const bool signedInHere = runner.run({"whoami"}).out.find("Not logged in") == std::string::npos;
    EXPECT_EQ(signedInHere, keyChain->apiToken && accepted(keyChain->apiToken->reveal()));
    if (row.change == Change::deleteHostedApp) {
        EXPECT_TRUE(keyChain->appKeys.count(bundleId)) << "the hosted app's update key stays";
    }

    // The rerun settles everything, and makes nothing twice.
    const std::size_t before = sent(row.change);
    const auto again = run(row.change);
    SCOPED_TRACE("rerun: " + again.out + again.err);
    switch (row.change) {
    case Change::registerAccount:
        if (holds && told == Told::applied) {
            EXPECT_THAT(again.out, HasSubstr("Registration failed"));
            EXPECT_THAT(again.out, HasSubstr("already exists"));
        } else if (holds) {
            // Not signed in yet: the account answers the sign-in.
            EXPECT_EQ(runner.run({"login"}, std::string(newEmail) + "\n" + newPassword + "\n").status, 0);
        } else {
            EXPECT_EQ(again.status, 0);
        }
        EXPECT_TRUE(runner.service.passwordOf(newEmail));
        break;
    case Change::login:
        EXPECT_EQ(again.status, 0);
        EXPECT_THAT(runner.run({"whoami"}).out, HasSubstr("ada@example.com"));
        break;
    case Change::logout:
        EXPECT_EQ(again.status, 0);
        EXPECT_THAT(again.out, HasSubstr("You have been logged out."));
        EXPECT_FALSE(accepted(signedInToken.reveal()));
        EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
        break;
    case Change::deleteHostedApp:
        EXPECT_FALSE(runner.service.holdsApp(appId));
        if (holds) {
            EXPECT_EQ(sent(row.change), before) << "no second deletion";
        }
        EXPECT_TRUE(keyChain->appKeys.count(bundleId));
        break;
    }
}

/// Settings whose writes fail while `locked`, as a folder made read-only does.
struct LockableSettings : MockStorageController {
    bool locked = false;
    void setData(const std::string& key, std::string bytes) override {
        if (locked)
            throw std::runtime_error("the settings folder is read-only");
        MockStorageController::setData(key, std::move(bytes));
    }
};

TEST(SignInOutcome, ASignInThatCannotBeSavedIsUndoneAndItsTokenEnded) {
    ServiceBackedRunner runner{false};
    auto keyChain = std::make_shared<MemoryKeyChain>();
    auto settings = std::make_shared<LockableSettings>();
    runner.environment.makeContainer = [&runner, keyChain, settings] {
        return DependencyContainer::make(runner.environment.variables, keyChain, settings);
    };
    auto signIn = [&] { return runner.run({"login"}, "ada@example.com\nanalytical-engine\n"); };
    auto logoutsSent = [&] {
        std::size_t count = 0;
        for (const RecordedRequest& request : runner.service.requests())
            count += request.path == "/v1/users/logout";
        return count;
    };
    for (bool signedInBefore : {false, true}) {
        SCOPED_TRACE(signedInBefore ? "over an earlier sign-in" : "signed out before");
        settings->locked = false;
        if (signedInBefore) {
            ASSERT_EQ(signIn().status, 0);
        }
        const std::optional<SecretText> before = keyChain->apiToken;
        const std::size_t logouts = logoutsSent();

        settings->locked = true;
        auto failed = signIn();
        EXPECT_EQ(failed.status, 1);
        EXPECT_THAT(failed.out, HasSubstr("Login failed: The sign-in could not be saved in the settings "
                                          "(the settings folder is read-only), so it was undone"));
        // Both programs tell the same: the token in the keychain is the one the cached user has.
        EXPECT_EQ(keyChain->apiToken, before);
        EXPECT_TRUE(keyChain->pendingRevocations.tokens.empty());
        EXPECT_EQ(runner.run({"whoami"}).out.find("Not logged in") == std::string::npos, signedInBefore);
        if (before) {
            EXPECT_TRUE(runner.service.accepts(before->reveal()));
        }
        EXPECT_EQ(logoutsSent(), logouts + 1) << "the unsaved sign-in's token is ended";

        settings->locked = false;
        ASSERT_EQ(runner.run({"logout"}).status, 0);
    }
}

std::vector<Row> everyRow() {
    std::vector<Row> rows;
    for (Change change : {Change::registerAccount, Change::login, Change::logout, Change::deleteHostedApp})
        for (FaultKind fault : {FaultKind::answerLost, FaultKind::serverErrorBefore, FaultKind::cutBefore,
                                FaultKind::heldPastTheLimit})
            rows.push_back({change, fault});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ChangeOutcome, testing::ValuesIn(everyRow()),
                         [](const testing::TestParamInfo<Row>& info) {
                             return nameOf(info.param.change) + nameOf(info.param.fault);
                         });

} // namespace
} // namespace tarvo::test
