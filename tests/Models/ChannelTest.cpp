/*
 * Pins down the channel name rules at two entry points. channel::normalize trims its input and
 * then returns a name, returns nothing for blank text or "stable", or throws a ChannelError.
 * channel::validate judges the text untrimmed and either returns or throws. Message texts are
 * compared in full, and a separate test reads the data carried by the error.
 */
#include "Models/Channel.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

const char* const tooLongText = "Channel name must be at most 50 characters.";
const char* const invalidFormatText =
    "Channel name must be lowercase alphanumeric with internal hyphens (e.g. beta, nightly-build).";
const char* const reservedText = "Channel name 'unreleased' is reserved and cannot be used.";

// A set error selects the refusal branch, where normalized is not looked at. With both unset, the
// input must be accepted and yield no name.
struct Case {
    std::string input;
    std::optional<std::string> normalized; // when accepted
    const char* error;                     // when refused
};

std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

TEST(Channel, NormalizeAcceptsRefusesAndExplains) {
    const Case cases[] = {
        {"", std::nullopt, nullptr},
        {" \n\t \u00a0", std::nullopt, nullptr},
        {"stable", std::nullopt, nullptr},
        {"  stable\n", std::nullopt, nullptr},
        {" beta\n", "beta", nullptr},
        {"nightly-build", "nightly-build", nullptr},
        {"a", "a", nullptr},
        {"7", "7", nullptr},
        {"a--b", "a--b", nullptr},
        {repeated("a", 50), repeated("a", 50), nullptr},
        {"Beta", std::nullopt, invalidFormatText},
        {"Stable", std::nullopt, invalidFormatText},
        {"-beta", std::nullopt, invalidFormatText},
        {"beta-", std::nullopt, invalidFormatText},
        {"my_channel", std::nullopt, invalidFormatText},
        {"my channel", std::nullopt, invalidFormatText},
        {"v1.2", std::nullopt, invalidFormatText},
        {"caf\u00e9", std::nullopt, invalidFormatText},
        {"unreleased", std::nullopt, reservedText},
        {repeated("a", 51), std::nullopt, tooLongText},
        {repeated("-", 51), std::nullopt, tooLongText},             // length comes before shape
        {repeated("\u00e9", 51), std::nullopt, tooLongText},        // counted in characters, not bytes
        {repeated("e\u0301", 50), std::nullopt, invalidFormatText}, // 50 characters of 2 code points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.error) {
            try {
                channel::normalize(c.input);
                ADD_FAILURE() << "accepted";
            } catch (const ChannelError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        } else {
            EXPECT_EQ(channel::normalize(c.input), c.normalized);
        }
    }
}

TEST(Channel, ErrorsCarryTheirCaseAndPayload) {
    try {
        channel::normalize("unreleased");
        FAIL();
    } catch (const ChannelError& error) {
        EXPECT_EQ(error, ChannelError::reserved("unreleased"));
        EXPECT_EQ(error.name(), "unreleased");
    }
    try {
        channel::normalize(repeated("b", 60));
        FAIL();
    } catch (const ChannelError& error) {
        EXPECT_EQ(error.kind(), ChannelError::Kind::tooLong);
        // The error carries the limit, not the length of the refused name, which is 60 here.
        EXPECT_EQ(error.max(), 50);
    }
    EXPECT_EQ(channel::reservedNames(), std::set<std::string>{"unreleased"});
}

TEST(Channel, ValidateTakesTheNameAsGiven) {
    // "stable" is a valid name here, whereas normalize turns it into no name. Blank text differs
    // too: normalize accepts it, validate throws.
    EXPECT_NO_THROW(channel::validate("stable"));
    EXPECT_NO_THROW(channel::validate("beta"));
    for (const char* name : {"", " beta", "beta ", "beta\n"})
        EXPECT_THROW(channel::validate(name), ChannelError) << name;
    EXPECT_THROW(channel::validate("unreleased"), ChannelError);
}

} // namespace
} // namespace tarvo
