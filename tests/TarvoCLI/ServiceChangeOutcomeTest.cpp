// Every command that changes something on the service, with its change's request failing on the
// way in each way a link or a server fails: what the command tells must match what the service
// holds once every request has landed, and running it again must not make the change twice.

#include "MemoryKeyChain.hpp"
#include "ReleaseFixtures.hpp"
#include "ServiceBackedRunner.hpp"
#include "TarvoAPI/APITestSupport.hpp"
#include "support/ForwardingProxy.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "TarvoCore/AppFixtures.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <functional>

namespace tarvo::test {
namespace {

using Fault = ForwardingProxy::Fault;
using testing::HasSubstr;
using testing::Not;

// The kind travels beside the Fault because the test branches on it: a held request has to be let
// go before anything is counted, and a lost answer rules out one of the three things a command may
// tell.
enum class FaultKind { answerLostAfterApplied, serverErrorBefore, cutBefore, heldPastLimitThenApplied };

struct FaultRow {
    const char* name;
    FaultKind kind;
    Fault fault;
};

// The rows differ in whether and when the service sees the request. With afterForwarding true it
// has applied the change before the line is cut. The 503 and the early cut leave it untouched, and
// the held request lands late, once the test calls releaseHeld().
const std::vector<FaultRow> faultRows = {
    {"answer lost after the service applied it", FaultKind::answerLostAfterApplied,
     Fault{.kind = Fault::Kind::cut, .afterForwarding = true}},
    {"503 before the service", FaultKind::serverErrorBefore,
     Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}},
    {"cut before the service", FaultKind::cutBefore,
     Fault{.kind = Fault::Kind::cut, .afterForwarding = false}},
    {"held past the answer limit, then applied", FaultKind::heldPastLimitThenApplied,
     Fault{.kind = Fault::Kind::hold, .afterForwarding = false}},
};

// What a run's exit status and text claim about the change, as read by toldBy(). "unknown" is an
// acceptable answer to a lost request, as long as the text also gives a command to run.
enum class Told { applied, notApplied, unknown };

const char* toString(Told told) {
    switch (told) {
    case Told::applied:
        return "applied";
    case Told::notApplied:
        return "not applied";
    case Told::unknown:
        return "unknown";
    }
    // Reached only by a value outside the enumeration, since every enumerator returns above.
    return "?";
}

/// One service, the commands' way to it through a proxy, and what the commands need around it.
struct Row {
    static constexpr const char* notes = "com.example.Notes";

    // Members are built in the order they are declared, and later ones use earlier ones: proxy,
    // client and notesId all need runner's service, and notesId needs its user. Moving runner
    // below them would read it before it exists.
    TempDir dir;
    ServiceBackedRunner runner;
    ForwardingProxy proxy{runner.service.baseUrl()};
    std::shared_ptr<MemoryKeyChain> keyChain = std::make_shared<MemoryKeyChain>();
    // This client talks to the service directly, not through the proxy, so seeding and counting
    // never meet the fault meant for the command.
    APIClient client = makeClient(runner.service.baseUrl(), runner.user.token);
    Uuid notesId =
        *Uuid::parse(runner.service.addApp(runner.user.id, "Notes", notes)["id"].get<std::string>());

    // Runs after ServiceBackedRunner has stored the service's own address under "serverURL", and
    // replaces it with the proxy's. Without this the commands would go past the proxy and no fault
    // would strike.
    Row() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", proxy.baseUrl());
        // Both lambdas keep a pointer to this Row, so a copied or moved Row would still use the
        // key chain of the first one. Sharing one MemoryKeyChain lets a rerun find what the first
        // run stored.
        runner.environment.openKeyChain = [this] { return keyChain; };
        // The variables are copied here, so a variable set on the runner later does not reach the
        // container. A subject that needs more of them has to replace makeContainer, as
        // releaseOfDemo() does.
        runner.environment.makeContainer = [variables = runner.environment.variables, this] {
            return DependencyContainer::make(variables, keyChain, CommandEnvironment::defaultSettings());
        };
    }
    // Name and identifier start out equal. A product made as "team" can therefore be found by
    // productNamed("team") even after a command has renamed it.
    ProductResponse product(const std::string& name) {
        return client.createProduct({.name = name, .identifier = name, .deviceLimit = 2}, notesId);
    }
    // Returns every license with exactly this address, whatever else the service's own filter lets
    // through. The size of the result is what reveals a license issued twice.
    std::vector<LicenseResponse> licensesOf(const std::string& email) {
        std::vector<LicenseResponse> found;
        for (LicenseResponse& license : client.fetchLicenses(notesId, {.email = email}).readable)
            if (license.customerEmail == email)
                found.push_back(std::move(license));
        return found;
    }
    std::optional<ProductResponse> productNamed(const std::string& identifier) {
        for (ProductResponse& product : client.fetchProducts(notesId).readable)
            if (product.identifier == identifier)
                return product;
        return std::nullopt;
    }
    // An APIError, such as the one for an app that is not registered, reads as no releases, so
    // counting before the app exists gives 0 and does not end the test.
    std::vector<ReleaseResponse> releasesOf(const std::string& bundle) {
        try {
            return client.fetchApp(bundle).releases;
        } catch (const APIError&) {
            return {};
        }
    }
};

/// What one command changes: how it is run, which of its requests meets the fault, and how many
/// times the service holds the change (0 or 1; 2 is a change made twice).
struct Subject {
    std::vector<std::string> arguments;
    /// What the user runs again, when the command's own text says to run it otherwise.
    std::optional<std::vector<std::string>> rerunArguments;
    // Method and path pick the single request that meets the fault, so the command's other
    // requests, such as lookups, pass. The path may end in "*" where the id is not known
    // beforehand, as for a package upload.
    std::string method;
    std::string path;
    // Asks the service afresh on each call, since the test counts once after the first run and
    // again after the rerun. For a deletion the count is 1 when the thing is gone.
    std::function<int()> made;
    /// What else must hold of the service and this machine, whatever was told; empty when fine.
    std::function<std::string(const CommandRunner::Result& last)> alsoHolds =
        [](const CommandRunner::Result&) { return std::string(); };
    /// What must hold once the user ran the command again; empty when fine.
    std::function<std::string()> afterRerun = [] { return std::string(); };
};

// One row of the parameterized test. prepare runs once per fault, on a new Row, and seeds what the
// command needs before the fault is armed. The Subject's functions keep a reference to that Row,
// so it must outlive them.
struct Command {
    const char* name;
    std::function<Subject(Row&)> prepare;
};

// GoogleTest finds this through the parameter's namespace and prints the command's name in
// failures, where it would otherwise print the raw bytes of the struct.
void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

/// A record without its package is never left untold: the last run names it, or, when it could
/// not know it (its request was still on the way), says how to find and remove one.
std::string releaseLeftBehind(Row& row, const std::string& bundle, const CommandRunner::Result& last) {
    // Both streams are searched, because the hint may be on either. For each record without a
    // package, one of two texts will do: the delete command with that record's id, or the general
    // one with "<id>" and the bundle. The first record with neither is returned as the failure
    // text.
    const std::string told = last.out + last.err;
    for (const ReleaseResponse& record : row.releasesOf(bundle))
        if (!row.runner.service.binary(record.id.toString()) &&
            told.find("tarvo releases delete " + record.id.toString()) == std::string::npos &&
            told.find("tarvo releases delete <id> -b " + bundle) == std::string::npos)
            return "release " + record.id.toString() +
                   " has no package, and the last run does not say how to "
                   "remove it";
    return {};
}

// Registers the app up front, so that the release is the change under test. The caller's method
// and path decide whether creating the record or uploading the package is hit; the rest of the
// setup is the same for both.
Subject releaseOfDemo(Row& row, const std::string& method, const std::string& path) {
    row.runner.service.addApp(row.runner.user.id, "Demo", "com.example.demo");
    makeReleaseApp(row.dir, "Demo.app");
    row.runner.environment.variables["SPARKLE_PRIVATE_KEY"] = rfc8032Seed;
    row.runner.environment.variables["CI"] = "true";
    auto variables = row.runner.environment.variables;
    // The factory made by Row holds a copy of the variables taken before the signing key and CI
    // were set. It is replaced here so that the container sees both.
    row.runner.environment.makeContainer = [variables, &row] {
        return DependencyContainer::make(variables, row.keyChain, CommandEnvironment::defaultSettings());
    };
    return {.arguments = {"release", (row.dir / "Demo.app").string(), "--skip-notarization"},
            .method = method,
            .path = path,
            .made = [&row] { return static_cast<int>(row.releasesOf("com.example.demo").size()); },
            .alsoHolds =
                [&row](const CommandRunner::Result& last) {
                    return releaseLeftBehind(row, "com.example.demo", last);
                },
            // A record left without its package by the first run is replaced by the rerun, never
            // left to block every later release of the build.
            .afterRerun =
                [&row] {
                    // Any package will do here; that there is just one record is checked apart
                    // from this, through made().
                    for (const ReleaseResponse& record : row.releasesOf("com.example.demo"))
                        if (!row.runner.service.binary(record.id.toString()))
                            return "release " + record.id.toString() + " still has no package";
                    return std::string();
                }};
}

// Each entry seeds its app, product, release or license directly on the service, then names the
// command and the request to fail. Where a seeded id is part of the path, the fault can match no
// other object's request.
const std::vector<Command> commands = {
    {"release, creation", [](Row& row) { return releaseOfDemo(row, "POST", "/v1/releases"); }},
    {"release, package upload", [](Row& row) { return releaseOfDemo(row, "POST", "/v1/releases/*"); }},
    {"setup",
     [](Row& row) {
         const std::filesystem::path app = makeApp(row.dir, "build/Example.app");
         return Subject{.arguments = {"setup", app.string(), "--hosting", "tarvo", "--generate-sparkle-key"},
                        // With the key it made kept, a rerun takes the stored key, as the refusal of
                        // "--generate-sparkle-key" then says.
                        .rerunArguments =
                            std::vector<std::string>{"setup", app.string(), "--hosting", "tarvo"},
                        .method = "POST",
                        .path = "/v1/apps",
                        .made =
                            [&row] {
                                // Being able to fetch the app counts as registered; an APIError
                                // counts as not registered.
                                try {
                                    row.client.fetchApp("com.example.Example");
                                    return 1;
                                } catch (const APIError&) {
                                    return 0;
                                }
                            },
                        .alsoHolds = [&row](const CommandRunner::Result&) -> std::string {
                            // Compares the two halves of the update key. If the app is not
                            // registered there is nothing to compare. Otherwise a private key must
                            // be stored for it, and the public key derived from that must equal
                            // the one the service holds. A registered app without a key fails too,
                            // as an empty optional equals no string.
                            std::optional<std::string> serviceKey;
                            try {
                                serviceKey = row.client.fetchApp("com.example.Example").edDSAPublicKey;
                            } catch (const APIError&) {
                                return {};
                            }
                            const auto stored = row.keyChain->appKeys.find("com.example.Example");
                            if (stored == row.keyChain->appKeys.end())
                                return "the registered app's update key is stored nowhere";
                            if (PrivateKey(stored->second.reveal()).publicKey().baseEncoding() != serviceKey)
                                return "the stored update key is not the registered app's";
                            return {};
                        }};
     }},
    {"releases update",
     [](Row& row) {
         const std::string id = row.runner.service.addRelease(row.notesId.toString())["id"];
         return Subject{.arguments = {"releases", "update", id, "--published", "false", "-b", Row::notes},
                        .method = "POST",
                        .path = "/v1/releases/" + id,
                        .made = [&row, id] {
                            // The change is taking the release out of publication, so isPublished
                            // true counts as 0 and false as 1.
                            return (*row.runner.service.release(id))["isPublished"].get<bool>() ? 0 : 1;
                        }};
     }},
    {"releases delete",
     [](Row& row) {
         const std::string id = row.runner.service.addRelease(row.notesId.toString())["id"];
         return Subject{.arguments = {"releases", "delete", id, "--yes", "-b", Row::notes},
                        .method = "DELETE",
                        .path = "/v1/releases/" + id,
                        .made = [&row, id] { return row.runner.service.release(id) ? 0 : 1; }};
     }},
    {"products create",
     [](Row& row) {
         // No identifier is passed: the check looks for "pro", which the command is expected to
         // derive from the name "Pro".
         return Subject{.arguments = {"products", "create", "-b", Row::notes, "--name", "Pro"},
                        .method = "POST",
                        .path = "/v1/apps/" + row.notesId.toString() + "/products",
                        .made = [&row] { return row.productNamed("pro") ? 1 : 0; }};
     }},
    {"products update",
     [](Row& row) {
         // Only the name changes, so the lookup by the identifier "team" still finds the product.
         // It is dereferenced without a check because nothing here deletes it.
         const std::string id = row.product("team").id.toString();
         return Subject{.arguments = {"products", "update", id, "-b", Row::notes, "--name", "Renamed"},
                        .method = "POST",
                        .path = "/v1/apps/" + row.notesId.toString() + "/products/" + id,
                        .made = [&row] { return row.productNamed("team")->name == "Renamed" ? 1 : 0; }};
     }},
    {"products delete",
     [](Row& row) {
         const std::string id = row.product("team").id.toString();
         return Subject{.arguments = {"products", "delete", id, "-b", Row::notes, "--yes"},
                        .method = "DELETE",
                        .path = "/v1/apps/" + row.notesId.toString() + "/products/" + id,
                        .made = [&row] { return row.productNamed("team") ? 0 : 1; }};
     }},
    {"licenses issue",
     [](Row& row) {
         // Unlike an update or a deletion, issuing again adds another license. Counting by an
         // address used for nothing else makes a second one show as 2.
         const std::string product = row.product("team").id.toString();
         return Subject{.arguments = {"licenses", "issue", "-b", Row::notes, "--product", product, "--email",
                                      "c@example.com"},
                        .method = "POST",
                        .path = "/v1/apps/" + row.notesId.toString() + "/products/" + product + "/licenses",
                        .made = [&row] { return static_cast<int>(row.licensesOf("c@example.com").size()); }};
     }},
    {"licenses revoke",
     [](Row& row) {
         // The license is issued through the direct client first. Revoking counts as made once the
         // address has no license left in the list.
         const ProductResponse product = row.product("team");
         const std::string license =
             row.client.issueLicense({.customerEmail = "c@example.com"}, row.notesId, product.id)
                 .id.toString();
         return Subject{.arguments = {"licenses", "revoke", license, "-b", Row::notes, "--yes"},
                        .method = "DELETE",
                        .path = "/v1/apps/" + row.notesId.toString() + "/products/" + product.id.toString() +
                                "/licenses/" + license,
                        .made = [&row] { return row.licensesOf("c@example.com").empty() ? 1 : 0; }};
     }},
};

// Exit status 0 settles it. A failing run counts as unknown only if it holds this exact phrase, so
// rewording the commands' message without changing it here would turn every such answer into "not
// applied".
Told toldBy(const CommandRunner::Result& result) {
    if (result.status == 0)
        return Told::applied;
    if ((result.out + result.err).find("may or may not have been made") != std::string::npos)
        return Told::unknown;
    return Told::notApplied;
}

struct ServiceChangeOutcome : testing::TestWithParam<Command> {
    // A request that makes no progress for a second has timed out, a package upload too.
    ServiceChangeOutcome() {
        // Set before any command runs. Without short limits the rows with a held request would
        // wait for the normal timeouts.
        setenv("TARVO_TRANSFER_STALL_TIMEOUT", "1", 1);
        setenv("TARVO_UPLOAD_ANSWER_TIMEOUT", "1", 1);
    }
    // The environment belongs to the whole process, so the one-second limits would otherwise carry
    // over into later tests.
    ~ServiceChangeOutcome() override {
        unsetenv("TARVO_TRANSFER_STALL_TIMEOUT");
        unsetenv("TARVO_UPLOAD_ANSWER_TIMEOUT");
    }
};

// Each fault gets its own service, proxy and key chain, so no row sees another's changes. The
// order matters: seed, arm the fault, run, let a held request land, and only then compare what was
// told with what is held.
TEST_P(ServiceChangeOutcome, WhatIsToldIsWhatTheServiceHoldsAndARerunDoesNothingTwice) {
    for (const FaultRow& fault : faultRows) {
        SCOPED_TRACE(fault.name);
        Row row;
        const Subject subject = GetParam().prepare(row);
        // Armed after prepare(), so that seeding cannot use up the fault.
        row.proxy.fail(subject.method, subject.path, fault.fault);
        const CommandRunner::Result result = row.runner.run(subject.arguments);
        if (fault.kind == FaultKind::heldPastLimitThenApplied) {
            // The request the client gave up on reaches the service after all.
            row.proxy.releaseHeld();
            // Counting while the released request is still on its way could give 0 for a change
            // that lands a moment later.
            EXPECT_TRUE(row.proxy.waitUntilIdle());
        }
        const Told told = toldBy(result);
        const int made = subject.made();
        // Attaches the verdict, the count and the command's output to every failure reported below
        // for this fault.
        SCOPED_TRACE(std::string("told ") + toString(told) + ", the service holds it " +
                     std::to_string(made) + " times\n" + result.out + result.err);
        EXPECT_LE(made, 1);
        switch (told) {
        case Told::applied:
            EXPECT_EQ(made, 1);
            break;
        case Told::notApplied:
            EXPECT_EQ(made, 0) << "a change that landed is told as failed";
            break;
        case Told::unknown:
            // Either count fits an unknown outcome, so the wording is checked instead: it must not
            // claim a failure, and it must name a tarvo command to go on with.
            EXPECT_THAT(result.out + result.err, Not(HasSubstr("Failed")));
            EXPECT_THAT(result.out + result.err, HasSubstr("`tarvo "));
            break;
        }
        // The switch compares the claim with the count alone. Here the request is known to have
        // been applied, so "not applied" is wrong even if the count happens to be 0.
        if (fault.kind == FaultKind::answerLostAfterApplied && told == Told::notApplied)
            ADD_FAILURE() << "a change the service applied is told as not made";
        EXPECT_EQ(subject.alsoHolds(result), "");
        // A change told as applied is not run again, since a second run would rightly be a new
        // change, such as another license for the same customer.
        if (told == Told::applied)
            continue;
        // The user runs the command again, with nothing in the way.
        const CommandRunner::Result rerun =
            row.runner.run(subject.rerunArguments.value_or(subject.arguments));
        // Exactly one, wherever the first run ended. After a 503 the count goes from 0 to 1; after
        // a lost answer it is already 1, and the rerun must notice that and leave it there.
        EXPECT_EQ(subject.made(), 1) << "after the rerun:\n" << rerun.out << rerun.err;
        EXPECT_EQ(subject.alsoHolds(rerun), "") << rerun.out << rerun.err;
        EXPECT_EQ(subject.afterRerun(), "") << rerun.out << rerun.err;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChangingCommand, ServiceChangeOutcome, testing::ValuesIn(commands),
                         [](const testing::TestParamInfo<Command>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and they must differ from each other. "release, package
                             // upload" becomes "releasepackageupload".
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

} // namespace
} // namespace tarvo::test
