/*
 * Checks that types holding secrets cannot be streamed, formatted or encoded to JSON by accident,
 * and that a release context survives the trip through its window value. The first part is settled
 * at compile time by concepts and static_assert; the tests then build contexts from the shared
 * samples and compare them after windowValue and fromWindowValue.
 */
#include "Models/ReleaseContext.hpp"
#include "Models/CreatedAPIKey.hpp"

#include "Samples.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <ostream>
#include <type_traits>

namespace tarvo {
namespace {

// Satisfied when the stream expression compiles, so adding an operator<< for a listed type breaks
// the build, not just a test run.
template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};
template <class T>
concept JsonEncodable = requires(Json& out, const T& value) {
    to_json(out, value);
};

// Secrets have no implicit text form, and the release context cannot reach a generic encoder.
static_assert(!Streamable<SecretText> && !Streamable<SecretBytes> && !Streamable<S3Credentials>);
static_assert(!Streamable<ReleaseContext> && !Streamable<CreatedAPIKey> && !Streamable<ServerApp>);
static_assert(!fmt::is_formattable<SecretText>::value && !fmt::is_formattable<S3Credentials>::value);
static_assert(!fmt::is_formattable<ReleaseContext>::value);
static_assert(!JsonEncodable<ReleaseContext> && !JsonEncodable<CreatedAPIKey>);

// 32 equal bytes; a different fill gives a key that compares unequal.
SecretBytes key(std::uint8_t fill) { return SecretBytes(std::vector<std::uint8_t>(32, fill)); }

ReleaseContext serverContext(Uuid id = test::uuid(7)) {
    return ReleaseContext(id, ImportedBundle{ImportedBundle::App{test::bundleInfo()}}, App(test::serverApp()),
                          key(1), std::nullopt);
}

TEST(ReleaseContext, WindowValueRoundTrips) {
    const auto context = serverContext();
    const auto value = context.windowValue();
    EXPECT_FALSE(value.contains("s3Credentials"));
    EXPECT_EQ(value["id"], "00000000-0000-4000-8000-000000000007");
    const auto keyText = value["privateKeyData"].get<std::string>();
    // 32 bytes are ten groups of three plus two left over: 11 groups of four characters make 44,
    // with exactly one padding sign at the end.
    EXPECT_EQ(keyText.size(), 44u);
    EXPECT_EQ(keyText.back(), '=');
    EXPECT_NE(keyText[keyText.size() - 2], '=');
    EXPECT_EQ(ReleaseContext::fromWindowValue(value), context);

    // Takes the other branch of each choice: a disk image instead of an app, a local app instead
    // of a hosted one, and credentials present.
    const ReleaseContext local(
        test::uuid(8),
        ImportedBundle{ImportedBundle::Dmg{test::bundleInfo(), test::url("file:///tmp/A.dmg")}},
        App(test::localApp()), key(2), S3Credentials{"AKIA", SecretText("s3-secret")});
    const auto localValue = local.windowValue();
    EXPECT_EQ(localValue["s3Credentials"]["accessKeyID"], "AKIA");
    EXPECT_EQ(ReleaseContext::fromWindowValue(localValue), local);
    EXPECT_EQ(ReleaseContext::fromWindowValue(test::with(value, "s3Credentials", nullptr)), context);
}

TEST(ReleaseContext, DecodingFailures) {
    const auto value = serverContext().windowValue();
    for (const char* member : {"id", "importedBundle", "app", "privateKeyData"}) {
        try {
            ReleaseContext::fromWindowValue(test::without(value, member));
            // Reached only if decoding did not throw, so silent acceptance counts as a failure.
            ADD_FAILURE() << member;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << member;
        }
    }
    // Base64 is read strictly: a trailing newline, missing padding and characters outside the
    // alphabet are each refused, and the error names the field.
    for (const char* bad : {"AQID\n", "AQI", "not base64!"}) {
        try {
            ReleaseContext::fromWindowValue(test::with(value, "privateKeyData", bad));
            ADD_FAILURE() << bad;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.codingPathText(), "privateKeyData");
        }
    }
    EXPECT_THROW(ReleaseContext::fromWindowValue(test::with(value, "id", "zz")), DecodingError);
}

TEST(ReleaseContext, EqualityCoversEveryField) {
    EXPECT_NE(serverContext(test::uuid(1)), serverContext(test::uuid(2)));
    const auto base = serverContext();
    // Copies the other fields from base, so the key alone can make the two differ.
    const ReleaseContext otherKey(base.id(), base.importedBundle(), base.app(), key(9), std::nullopt);
    EXPECT_NE(base, otherKey);
    const ReleaseContext withCredentials(base.id(), base.importedBundle(), base.app(), base.privateKeyData(),
                                         S3Credentials{"a", SecretText("b")});
    EXPECT_NE(base, withCredentials);
    EXPECT_EQ(base, serverContext());
}

} // namespace
} // namespace tarvo
