/*
 * Checks the order in which `resolveKey` tries its two lookups, with lambdas in place of keychain
 * reads. The second lookup runs when the first returns no key, and a `CLIError` follows when both
 * are empty. An exception from the first lookup ends the search.
 */
#include "TarvoCLI/Commands/Export/SparkleKeyCommand.hpp"
#include "TarvoCLI/Output/CLIError.hpp"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

SecretBytes bytes(std::vector<std::uint8_t> value) { return SecretBytes(std::move(value)); }

} // namespace

TEST(SparkleKeyCommand, ResolvesTheAppKeyThenSparklesOwnThenFails) {
    int legacyReads = 0;
    auto none = [] { return std::optional<SecretBytes>(); };
    auto legacy = [&] {
        ++legacyReads;
        return std::optional(bytes({9, 9}));
    };
    EXPECT_EQ(SparkleKeyCommand::resolveKey(
                  "com.a",
                  [] {
                      return std::optional(bytes({1, 2}));
                  },
                  legacy),
              bytes({1, 2}));
    // The second lookup is lazy: a key from the first leaves it uncalled.
    EXPECT_EQ(legacyReads, 0);
    EXPECT_EQ(SparkleKeyCommand::resolveKey("com.a", none, legacy), bytes({9, 9}));
    try {
        SparkleKeyCommand::resolveKey("com.a", none, none);
        ADD_FAILURE() << "no key, no failure";
    } catch (const CLIError& error) {
        EXPECT_EQ(error.code(), "signing_key_not_found");
        EXPECT_STREQ(error.what(), "No Sparkle signing key found for com.a.");
    }
}

TEST(SparkleKeyCommand, AFailingKeychainStopsTheSearch) {
    bool legacyRead = false;
    // An empty optional means no key is stored, while an exception leaves that unknown; falling
    // back then could sign with the wrong key.
    auto denied = []() -> std::optional<SecretBytes> { throw std::runtime_error("denied"); };
    EXPECT_THROW(SparkleKeyCommand::resolveKey("com.a", denied,
                                               [&] {
                                                   legacyRead = true;
                                                   return std::optional(bytes({1}));
                                               }),
                 std::runtime_error);
    EXPECT_FALSE(legacyRead);
}
