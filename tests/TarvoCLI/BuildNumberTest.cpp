/*
 * Checks how a build number is read from command-line text and how it then resolves against a
 * point in time. The first test fixes which texts fromArgument accepts; the second fixes what each
 * kind of build number yields from resolve.
 */
#include "TarvoCLI/Models/BuildNumber.hpp"

#include <date/date.h>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarvo;

TEST(BuildNumber, ReadsKeywordsInAnyCaseAndPositiveDecimalsOnly) {
    struct Case {
        const char* text;
        std::optional<BuildNumber> value;
    };
    // 9223372036854775807 is the signed 64-bit maximum and is read; one more gives nullopt instead
    // of wrapping. Leading zeros do not mean octal, so "0042" is 42, and spaces on either side are
    // refused rather than trimmed.
    const Case cases[] = {
        {"auto", BuildNumber::automatic()},
        {"AUTO", BuildNumber::automatic()},
        {"Auto", BuildNumber::automatic()},
        {"timestamp", BuildNumber::timestamp()},
        {"TIMESTAMP", BuildNumber::timestamp()},
        {"time-stamp", std::nullopt},
        {"42", BuildNumber::explicitNumber(42)},
        {"+42", BuildNumber::explicitNumber(42)},
        {"0042", BuildNumber::explicitNumber(42)},
        {"9223372036854775807", BuildNumber::explicitNumber(9223372036854775807)},
        {"9223372036854775808", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4.2", std::nullopt},
        {"0x2A", std::nullopt},
        {"++4", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildNumber::fromArgument(c.text), c.value) << c.text;
}

TEST(BuildNumber, ResolvesTimestampsInUtcWhateverTheLocalZone) {
    using namespace date;
    auto justAfterMidnight =
        sys_days{2026_y / December / 22} + std::chrono::minutes(5) + std::chrono::seconds(9);
    // In this zone the instant still falls on 21 December, so a result built from local time would
    // start with 20261221.
    setenv("TZ", "America/Los_Angeles", 1);
    // The digits are year, month, day, hour, minute and second, zero-padded: 2026 12 22 00 05 09.
    EXPECT_EQ(BuildNumber::timestamp().resolve(justAfterMidnight), 20261222000509);
    EXPECT_EQ(BuildNumber::automatic().resolve(justAfterMidnight), std::nullopt);
    EXPECT_EQ(BuildNumber::explicitNumber(7).resolve({}), 7);
}
