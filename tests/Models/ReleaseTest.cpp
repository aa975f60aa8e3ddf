/*
 * Checks the rules around build numbers, channels and JSON for releases, and the defaults of a
 * release configuration. It covers picking the next build number, newest-first sorting, the
 * version text and the beta switch, then which members may be absent when decoding. Releases come
 * from the shared release() sample, which derives its id and texts from the build number.
 */
#include "Models/Release.hpp"
#include "Models/ReleaseConfiguration.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarvo {
namespace {

using test::release;

// Reduces releases to their build numbers in the given order, so a sort can be checked at a
// glance.
std::vector<std::int64_t> versions(const std::vector<Release>& releases) {
    std::vector<std::int64_t> out;
    for (const auto& r : releases)
        out.push_back(r.bundleVersion);
    return out;
}

TEST(Release, NextBundleVersionIsGreatestPlusOne) {
    EXPECT_EQ(nextBundleVersion({}), 1);
    EXPECT_EQ(nextBundleVersion({release(7), release(12), release(3)}), 13);
    // There is no floor at zero: the greatest is -5, so the next is -4. Only an empty list starts
    // at 1.
    EXPECT_EQ(nextBundleVersion({release(-5), release(-5)}), -4);
    // Unpublished releases and other channels use up numbers too: 20 counts, so the answer is 21
    // and not 4.
    auto unpublished = release(20);
    unpublished.isPublished = false;
    unpublished.channel = "nightly";
    EXPECT_EQ(nextBundleVersion({release(3), unpublished}), 21);
}

TEST(Release, NextBundleVersionRefusesToWrapAtTheLargestBuildNumber) {
    const auto largest = std::numeric_limits<std::int64_t>::max();
    // The largest value may still be handed out; only going past it throws, since adding one would
    // overflow a signed 64-bit integer.
    EXPECT_EQ(nextBundleVersion({release(largest - 1)}), largest);
    EXPECT_THROW(nextBundleVersion({release(1), release(largest)}), NextBundleVersionError);
}

TEST(Release, SortedByBundleVersionIsNewestFirstAndStable) {
    // Two releases share build number 3 and differ in title, which makes a swap of equals visible.
    auto first = release(3);
    auto second = release(3);
    second.title = "second";
    const std::vector<Release> releases{first, release(10), second};
    const auto sorted = sortedByBundleVersion(releases);
    EXPECT_EQ(versions(sorted), (std::vector<std::int64_t>{10, 3, 3}));
    EXPECT_EQ(sorted[1], first);
    EXPECT_EQ(sorted[2], second);
    // Sorting returns a new list and leaves the caller's order alone.
    EXPECT_EQ(versions(releases), (std::vector<std::int64_t>{3, 10, 3}));
}

TEST(Release, VersionDescriptionAndBetaChannel) {
    auto r = release(57);
    r.bundleVersionString = "2.1";
    EXPECT_EQ(r.versionDescription(), "2.1 (57)");
    r.bundleVersion = -3;
    r.bundleVersionString = "";
    // An empty version string still leaves the separating blank in front of the bracket.
    EXPECT_EQ(r.versionDescription(), " (-3)");

    // The channel is compared exactly, so a capital letter makes it something other than beta.
    r.channel = "Beta";
    EXPECT_FALSE(r.isBeta());
    r.setBeta(true);
    EXPECT_EQ(r.channel, "beta");
    EXPECT_TRUE(r.isBeta());
    r.channel = "nightly";
    // Switching beta off clears whatever channel was set, even one that was not beta.
    r.setBeta(false);
    EXPECT_EQ(r.channel, std::nullopt);

    ReleaseConfiguration configuration;
    configuration.setBeta(true);
    EXPECT_EQ(configuration.channel, "beta");
    configuration.setBeta(false);
    EXPECT_EQ(configuration.channel, std::nullopt);
}

TEST(Release, CodingLeavesOutAbsentOptionalsAndRequiresTheRest) {
    const auto bare = release(5);
    const auto encoded = json::encode(bare);
    for (const char* key : {"downloadURL", "channel", "createdAt", "updatedAt", "isBeta"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    // Ten members are always written, and the loop below shows that each of them is also required.
    EXPECT_EQ(encoded.size(), 10u);
    EXPECT_EQ(encoded["id"], "00000000-0000-4000-8000-000000000105");
    EXPECT_EQ(json::decode<Release>(encoded), bare);

    auto full = release(6, "https://cdn.example.com/App-1.6.dmg");
    full.channel = "beta";
    full.createdAt = test::date(1'700'000'000);
    full.updatedAt = test::date(1'700'000'100);
    EXPECT_EQ(json::decode<Release>(json::encode(full)), full);
    EXPECT_EQ(json::decode<Release>(json::encode(full, json::DateCoding::iso8601), json::DateCoding::iso8601),
              full);

    EXPECT_EQ(json::decode<Release>(test::with(encoded, "channel", nullptr)).channel, std::nullopt);
    // Unknown members are ignored, so extra keys do not stop a release from being read.
    EXPECT_EQ(json::decode<Release>(test::with(encoded, "unknown", {{"a", 1}})), bare);
    // Walks the keys that were actually written, so a newly added required member is covered
    // without a list to update. without() works on a copy, which keeps the iteration valid.
    for (const auto& [key, value] : encoded.items()) {
        SCOPED_TRACE(key);
        EXPECT_EQ(test::decodingError<Release>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound);
    }
    // A fraction is refused, not rounded, and a number does not pass for a boolean.
    EXPECT_EQ(test::decodingError<Release>(test::with(encoded, "fileSize", 1.5)).codingPathText(),
              "fileSize");
    EXPECT_EQ(test::decodingError<Release>(test::with(encoded, "isCritical", 0)).kind(),
              DecodingError::Kind::typeMismatch);
    EXPECT_EQ(test::decodingError<Release>(test::with(encoded, "id", "not-a-uuid")).kind(),
              DecodingError::Kind::dataCorrupted);
}

TEST(ReleaseConfiguration, DefaultsDoNotFillInMissingMembers) {
    const ReleaseConfiguration defaults;
    // New configurations start out published, but decoding must not use that default: a stored
    // text without isPublished fails below.
    EXPECT_TRUE(defaults.isPublished);
    const auto encoded = json::encode(defaults);
    EXPECT_EQ(json::dump(encoded),
              R"({"isCritical":false,"isPhasedRollout":false,"isPublished":true,"releaseNotes":""})");
    EXPECT_EQ(json::decode<ReleaseConfiguration>(test::with(encoded, "channel", nullptr)), defaults);
    auto beta = defaults;
    beta.channel = "beta";
    EXPECT_EQ(json::decode<ReleaseConfiguration>(json::encode(beta)), beta);
    for (const char* key : {"releaseNotes", "isPhasedRollout", "isCritical", "isPublished"}) {
        EXPECT_EQ(test::decodingError<ReleaseConfiguration>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    }
}

} // namespace
} // namespace tarvo
