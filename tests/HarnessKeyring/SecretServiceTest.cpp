/*
 * Stores a secret with secret-tool and looks it up again, which shows that the session has a
 * working Secret Service for the tests that need one.
 */
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

using namespace tarvo::test;

TEST(SecretService, AStoredSecretReadsBackThroughSecretTool) {
    auto stored = runChild({"secret-tool", "store", "--label=Tarvo test item", "service", "tarvo-test", "account",
                            "someone"},
                           {.input = "s3cret value"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;

    // The lookup goes by the attribute pairs, not the label, and the output must match without an
    // added newline.
    auto read = runChild({"secret-tool", "lookup", "service", "tarvo-test", "account", "someone"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "s3cret value");

    // Only the account differs, so a lookup that ignored it would wrongly find the stored item.
    auto absent = runChild({"secret-tool", "lookup", "service", "tarvo-test", "account", "nobody"});
    EXPECT_NE(absent.exitCode, 0);
    EXPECT_EQ(absent.out, "");
}
