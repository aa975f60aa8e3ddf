/*
 * Checks how key scopes, API keys and users are written to JSON and read back, and how a list of
 * scope texts is reduced to one effective scope. The coding tests encode a sample value, then
 * decode either the same object or a copy with one member removed or altered. A removed member has
 * to be reported as keyNotFound, while an identifier that cannot be parsed is dataCorrupted. The
 * tests share no state, so their order does not matter.
 */
#include "Models/APIKey.hpp"
#include "Models/APIKeyScope.hpp"
#include "Models/User.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(APIKeyScope, EffectiveScopeNeedsTheExactFullString) {
    using Scopes = std::vector<std::string>;
    // Without the exact text "full" the result falls back to release, the narrower scope, so an
    // empty list, an unknown "admin" or a padded " full" cannot widen access.
    const std::pair<Scopes, APIKeyScope> cases[] = {
        {{"full"}, APIKeyScope::full},
        {{"release", "full"}, APIKeyScope::full},
        {{}, APIKeyScope::release},
        {{"release"}, APIKeyScope::release},
        {{"Full", " full", "full "}, APIKeyScope::release},
        {{"admin"}, APIKeyScope::release},
    };
    for (const auto& [scopes, expected] : cases)
        EXPECT_EQ(apiKeyScope::effective(scopes), expected) << ::testing::PrintToString(scopes);
}

TEST(APIKeyScope, TextsAndRawValues) {
    EXPECT_EQ(apiKeyScope::allCases[0], APIKeyScope::release);
    EXPECT_EQ(displayName(APIKeyScope::release), "Release");
    EXPECT_EQ(displayName(APIKeyScope::full), "Full access");
    EXPECT_EQ(summary(APIKeyScope::release), "Upload releases and read your account. Best for CI.");
    EXPECT_EQ(summary(APIKeyScope::full), "Full access to every endpoint, including licenses and products.");
    EXPECT_EQ(apiKeyScope::fromRawValue("full"), APIKeyScope::full);
    EXPECT_EQ(apiKeyScope::fromRawValue("Release"), std::nullopt);
    EXPECT_EQ(json::decode<APIKeyScope>(json::encode(APIKeyScope::full)), APIKeyScope::full);
    EXPECT_THROW(json::decode<APIKeyScope>(json::parse(R"("admin")")), DecodingError);
}

TEST(APIKey, CodingAndScope) {
    const APIKey key{test::uuid(40), "CI", {"full"}, test::date(1'700'000'000), std::nullopt};
    EXPECT_EQ(key.scope(), APIKeyScope::full);
    const auto encoded = json::encode(key);
    // Five fields give four members: an unset lastUsedAt is left out, not written as null.
    EXPECT_EQ(encoded.size(), 4u);
    EXPECT_EQ(json::decode<APIKey>(encoded), key);
    auto used = key;
    used.lastUsedAt = test::date(1'700'000'100);
    EXPECT_EQ(json::decode<APIKey>(json::encode(used)), used);
    // The order of the scopes counts in equality, although it makes no difference to the effective
    // scope.
    EXPECT_NE((APIKey{key.id, key.name, {"a", "b"}, key.createdAt, std::nullopt}),
              (APIKey{key.id, key.name, {"b", "a"}, key.createdAt, std::nullopt}));
    for (const char* member : {"id", "name", "scopes", "createdAt"})
        EXPECT_EQ(test::decodingError<APIKey>(test::without(encoded, member)).kind(),
                  DecodingError::Kind::keyNotFound);
}

TEST(User, CodingRequiresAllThreeKeys) {
    const User user{test::uuid(50), "Jane", "jane@example.com"};
    const auto encoded = json::encode(user);
    EXPECT_EQ(json::dump(encoded),
              R"({"email":"jane@example.com","id":"00000000-0000-4000-8000-000000000050","name":"Jane"})");
    EXPECT_EQ(json::decode<User>(encoded), user);
    // Hex digits of an identifier are read in either case, and the unknown member "x" is ignored.
    EXPECT_EQ(json::decode<User>(
                  test::with(test::with(encoded, "id", "00000000-0000-4000-8000-00000000005a"), "x", 1))
                  .id,
              *Uuid::parse("00000000-0000-4000-8000-00000000005A"));
    EXPECT_EQ(test::decodingError<User>(test::without(encoded, "email")).kind(),
              DecodingError::Kind::keyNotFound);
    EXPECT_EQ(test::decodingError<User>(test::with(encoded, "id", "jane")).kind(),
              DecodingError::Kind::dataCorrupted);
}

} // namespace
} // namespace tarvo
