/*
 * Checks over a mock store that a non-empty TARVO_TOKEN is the token returned and shuts off
 * changes to the store, while without one the reads, saves and deletes reach the store.
 */
#include "TarvoCLI/Support/EnvironmentTokenController.hpp"
#include "TarvoCore/Services/Auth/MockTokenController.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(EnvironmentTokenController, AnEnvironmentTokenWinsAndKeepsTheStoredOneUntouched) {
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> sent;
        bool storesChanges;
    };
    // An empty variable counts as unset, but blanks around a token are kept: "  spaced " comes
    // back untrimmed.
    const Case cases[] = {
        {std::nullopt, "stored", true},
        {"", "stored", true},
        {"ci-token", "ci-token", false},
        {"  spaced ", "  spaced ", false},
    };
    for (const auto& c : cases) {
        auto base = std::make_shared<MockTokenController>();
        base->savedToken = SecretText("stored");
        Environment environment = {{"PATH", "/bin"}};
        if (c.variable)
            environment["TARVO_TOKEN"] = *c.variable;
        EnvironmentTokenController tokens(base, environment);
        ASSERT_TRUE(tokens.getToken());
        EXPECT_EQ(tokens.getToken()->reveal(), *c.sent);

        tokens.saveToken(SecretText("new"));
        // With the variable in force, saving and deleting leave "stored" in place and raise no
        // error.
        EXPECT_EQ(base->savedToken->reveal(), c.storesChanges ? "new" : "stored");
        tokens.deleteToken();
        EXPECT_EQ(base->savedToken.has_value(), !c.storesChanges);
    }
}

TEST(EnvironmentTokenController, FixesTheTokenWhenBuilt) {
    auto base = std::make_shared<MockTokenController>();
    Environment environment = {{"TARVO_TOKEN", "first"}};
    EnvironmentTokenController tokens(base, environment);
    // Changes the caller's map after construction; the controller must keep to the value it was
    // built with.
    environment["TARVO_TOKEN"] = "second";
    EXPECT_EQ(tokens.getToken()->reveal(), "first");
}
