/*
 * These tests pin how an S3 configuration turns its prefix, appcast path and public base URL into
 * object keys and links, when two configurations count as one feed, and what JSON the storage
 * types read and write. Most of them copy a sample configuration and change a few members, so a
 * failing expectation points at those members. Sameness has three questions: whether both write
 * one object, whether both publish one link, and whether either of these holds. The coding tests
 * encode a value, edit the JSON, and decode it again.
 */
#include "Models/StorageConfiguration.hpp"
#include "Models/S3Credentials.hpp"

#include "Samples.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace tarvo {
namespace {

// A key is the prefix, one slash and the file name, joined without tidying: "releases/" therefore
// gives "releases//App-1.0-1.dmg". An absent prefix and an empty one both leave the name alone,
// with no leading slash.
TEST(S3Configuration, ObjectKeysApplyThePrefixOnce) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "App-1.0-1.dmg"},        {"", "App-1.0-1.dmg"},
        {"releases", "releases/App-1.0-1.dmg"}, {"releases/", "releases//App-1.0-1.dmg"},
        {"a/b", "a/b/App-1.0-1.dmg"},
    };
    for (const auto& [prefix, key] : cases)
        EXPECT_EQ(test::s3Configuration(prefix).s3Key("App-1.0-1.dmg"), key) << prefix.value_or("(none)");
    // Without a prefix the name passes through unchanged, so a slash it already starts with stays
    // in the key.
    EXPECT_EQ(test::s3Configuration(std::nullopt).s3Key("/App.dmg"), "/App.dmg");
    // Keys hold the raw name. The space is percent-encoded when a link is built, as the last check
    // of the next test shows.
    EXPECT_EQ(test::s3Configuration("p").s3Key("My App.dmg"), "p/My App.dmg");
}

// Unlike the prefix, the base URL may end in a slash or not: both "downloads" and "downloads/"
// followed by "apps/appcast.xml" give "downloads/apps/appcast.xml". A base with no path works the
// same way.
TEST(S3Configuration, LinksAppendTheKeyToThePublicBaseURL) {
    struct Case {
        const char* base;
        std::optional<std::string> prefix;
        const char* appcast;
    };
    const Case cases[] = {
        {"https://cdn.example.com/downloads", "apps", "https://cdn.example.com/downloads/apps/appcast.xml"},
        {"https://cdn.example.com/downloads/", "apps", "https://cdn.example.com/downloads/apps/appcast.xml"},
        {"https://cdn.example.com/downloads", std::nullopt, "https://cdn.example.com/downloads/appcast.xml"},
        {"https://cdn.example.com/downloads", "", "https://cdn.example.com/downloads/appcast.xml"},
        {"https://cdn.example.com", "apps", "https://cdn.example.com/apps/appcast.xml"},
        {"https://cdn.example.com/", "apps", "https://cdn.example.com/apps/appcast.xml"},
    };
    for (const auto& c : cases) {
        auto configuration = test::s3Configuration(c.prefix);
        configuration.publicBaseURL = test::url(c.base);
        EXPECT_EQ(configuration.appcastURL().text(), c.appcast) << c.base;
        // The wrapping StorageConfiguration has to hand out the same link as the S3 configuration
        // it holds.
        EXPECT_EQ(StorageConfiguration{configuration}.appcastURL(), configuration.appcastURL());
    }
    const auto configuration = test::s3Configuration("apps");
    EXPECT_EQ(configuration.downloadURL("My App 1.0.dmg").text(),
              "https://cdn.example.com/downloads/apps/My%20App%201.0.dmg");
}

// Compares one stored configuration with changed copies of it. Sameness is judged on what a
// request would reach, not on the text of the members, so spellings that resolve to one address
// must match and real differences must not.
TEST(S3Configuration, TwoAppcastsAreOneWhenTheyWriteOneObjectOrShareOneLinkHoweverSpelled) {
    // The stored app: an endpoint on this machine, the appcast at the bucket's root.
    S3Configuration stored = test::s3Configuration(std::nullopt);
    // The explicit port matters: "another port" differs from it by one digit and must count as
    // another object. With an endpoint set, changing the region is expected to make no difference.
    stored.endpoint = test::url("http://127.0.0.1:38243");
    // Names the one thing a case has in common with the stored app. No case shares both object and
    // link except by mistake, so the two predicates can be checked apart.
    enum Shared { no, object, link };
    struct Case {
        const char* what;
        std::function<void(S3Configuration&)> change;
        Shared shared;
    };
    // Every case but the last group moves the public link elsewhere, so only the object decides.
    const Case cases[] = {
        {"the same", [](S3Configuration&) {}, object},
        {"the scheme in capitals",
         [](S3Configuration& c) { c.endpoint = test::url("HTTP://127.0.0.1:38243"); }, object},
        {"a closing slash", [](S3Configuration& c) { c.endpoint = test::url("http://127.0.0.1:38243/"); },
         object},
        {"localhost", [](S3Configuration& c) { c.endpoint = test::url("http://localhost:38243"); }, object},
        {"LOCALHOST.", [](S3Configuration& c) { c.endpoint = test::url("http://LOCALHOST.:38243"); }, object},
        {"another region", [](S3Configuration& c) { c.region = "us-east-1"; }, object},
        {"./appcast.xml", [](S3Configuration& c) { c.appcastPath = "./appcast.xml"; }, object},
        {"/appcast.xml", [](S3Configuration& c) { c.appcastPath = "/appcast.xml"; }, object},
        {"the prefix /", [](S3Configuration& c) { c.pathPrefix = "/"; }, object},
        {"the prefix x and ../appcast.xml",
         [](S3Configuration& c) {
             // The key is resolved like a path before comparing: "x/../appcast.xml" comes down to
             // "appcast.xml", the stored app's key.
             c.pathPrefix = "x";
             c.appcastPath = "../appcast.xml";
         },
         object},
        {"the key split otherwise",
         [](S3Configuration& c) {
             // Same rule with another folder name: "apps/../appcast.xml" is again "appcast.xml",
             // so the name that is stepped out of plays no part.
             c.pathPrefix = "apps";
             c.appcastPath = "../appcast.xml";
         },
         object},
        {"another port", [](S3Configuration& c) { c.endpoint = test::url("http://127.0.0.1:38244"); }, no},
        {"another loopback address",
         [](S3Configuration& c) { c.endpoint = test::url("http://127.0.0.2:38243"); }, no},
        {"https", [](S3Configuration& c) { c.endpoint = test::url("https://127.0.0.1:38243"); }, no},
        {"a base path", [](S3Configuration& c) { c.endpoint = test::url("http://127.0.0.1:38243/s3"); }, no},
        {"no endpoint", [](S3Configuration& c) { c.endpoint = std::nullopt; }, no},
        {"a prefix", [](S3Configuration& c) { c.pathPrefix = "apps"; }, no},
        {"another appcast path", [](S3Configuration& c) { c.appcastPath = "beta.xml"; }, no},
        {"another bucket", [](S3Configuration& c) { c.bucket = "other"; }, no},
        // Another object served at the same public link: Sparkle reads one feed for both.
        {"another bucket, the same public link", [](S3Configuration& c) { c.bucket = "other"; }, link},
        {"the public link spelled otherwise",
         [](S3Configuration& c) {
             c.bucket = "other";
             c.publicBaseURL = test::url("HTTPS://CDN.example.com:443/downloads/");
         },
         link},
        {"the public link through the prefix",
         [](S3Configuration& c) {
             // Here "downloads" comes from the prefix instead of the base URL. The joined link is
             // the same, so comparing base URLs alone would miss it.
             c.bucket = "other";
             c.publicBaseURL = test::url("https://cdn.example.com");
             c.pathPrefix = "downloads";
         },
         link},
        {"the public link's path percent-encoded",
         [](S3Configuration& c) {
             // "%64" is "d" and "%6C" is "l", so the path decodes to "downloads". Links have to be
             // compared with such escapes decoded.
             c.bucket = "other";
             c.publicBaseURL = test::url("https://cdn.example.com/%64own%6Coads");
         },
         link},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy, so no change carries over into the next case.
        S3Configuration other = stored;
        // This runs before the case's own change, which lets the link group set its own public URL
        // without having it overwritten.
        if (c.shared != link)
            other.publicBaseURL = test::url("https://elsewhere.example.com");
        c.change(other);
        // Both directions are asked because the relation must be symmetric. A link case expects
        // false here although the feeds are shared, since its bucket differs.
        EXPECT_EQ(other.writesAppcastOf(stored), c.shared == object) << c.what;
        EXPECT_EQ(stored.writesAppcastOf(other), c.shared == object) << c.what;
        EXPECT_EQ(other.sharesAppcastLinkWith(stored), c.shared == link) << c.what;
        // The combined question is true for either kind of sharing, so it expects anything but
        // "no".
        EXPECT_EQ(other.sharesAppcastWith(stored), c.shared != no) << c.what;
    }

    // A region alone names the region's own endpoint, under each name AWS gives it.
    const std::tuple<const char*, const char*, bool> regions[] = {
        {"eu-west-1", "https://S3.eu-west-1.amazonaws.com:443/", true},
        {"us-east-1", "https://s3.amazonaws.com", true},
        {"us-west-2", "https://s3-us-west-2.amazonaws.com", true},
        {"us-west-2", "https://s3.dualstack.us-west-2.amazonaws.com/", true},
        {"us-west-2", "http://s3.us-west-2.amazonaws.com", true},
        {"us-west-2", "https://s3.amazonaws.com", false},
        {"us-east-1", "https://s3.dualstack.eu-west-1.amazonaws.com", false},
        {"us-west-2", "https://s3-us-west-1.amazonaws.com", false},
    };
    for (const auto& [region, endpoint, same] : regions) {
        S3Configuration byRegion = test::s3Configuration();
        byRegion.region = region;
        S3Configuration byEndpoint = byRegion;
        byEndpoint.endpoint = test::url(endpoint);
        // Moving the public link away leaves the object as the sole reason for sharesAppcastWith
        // to answer true.
        byEndpoint.publicBaseURL = test::url("https://elsewhere.example.com");
        EXPECT_EQ(byEndpoint.writesAppcastOf(byRegion), same) << region << " " << endpoint;
        EXPECT_EQ(byRegion.sharesAppcastWith(byEndpoint), same) << region << " " << endpoint;
        // The same names in public links: one bucket's objects served under one name.
        byRegion.publicBaseURL = test::url(std::string(endpoint) + "/bucket");
        // The same host names now stand in the public links, with the bucket as the first path
        // segment. An endpoint that ends in a slash yields "//bucket" on the other side, and the
        // doubled slash must still compare equal.
        byEndpoint.publicBaseURL = test::url("https://s3." + std::string(region) + ".amazonaws.com/bucket/");
        byEndpoint.bucket = "other";
        EXPECT_EQ(byEndpoint.sharesAppcastLinkWith(byRegion), same) << region << " " << endpoint;
    }
    // The sample's region is eu-west-1, the one the explicit endpoint names. The endpoint's own
    // region member says us-east-1, which must be ignored because an endpoint is present.
    S3Configuration regional = test::s3Configuration();
    S3Configuration explicitEndpoint = regional;
    explicitEndpoint.endpoint = test::url("https://S3.eu-west-1.amazonaws.com:443/");
    explicitEndpoint.region = "us-east-1";
    EXPECT_TRUE(regional.writesAppcastOf(explicitEndpoint)) << "the endpoint decides, not the region";
    // Now both region members read us-east-1, yet the objects differ: one side goes to us-east-1
    // by its region, the other to eu-west-1 by its endpoint.
    regional.region = "us-east-1";
    EXPECT_FALSE(regional.writesAppcastOf(explicitEndpoint));
}

// Extends the host rules to two further spellings. A match still needs the same region, the same
// bucket and the same path, which the rows marked false break one at a time.
TEST(S3Configuration, EveryAwsSpellingOfOneBucketIsOneFeed) {
    // The FIPS endpoints and a bucket written into the host name the same bucket's objects, for
    // the object a release writes and for the public link an app reads alike.
    const std::tuple<const char*, const char*, bool> endpoints[] = {
        {"us-east-2", "https://s3-fips.us-east-2.amazonaws.com", true},
        {"us-east-2", "https://s3-fips.dualstack.us-east-2.amazonaws.com/", true},
        {"us-east-2", "http://S3-FIPS.us-east-2.amazonaws.com", true},
        {"us-east-2", "https://s3-fips.us-west-2.amazonaws.com", false},
        {"us-east-2", "https://s3-fips.amazonaws.com", false},
    };
    // The region must appear in a FIPS host: "s3-fips.us-west-2" is another region, and
    // "s3-fips.amazonaws.com" with no region does not match us-east-2.
    for (const auto& [region, endpoint, same] : endpoints) {
        S3Configuration byRegion = test::s3Configuration();
        byRegion.region = region;
        S3Configuration byEndpoint = byRegion;
        byEndpoint.endpoint = test::url(endpoint);
        byEndpoint.publicBaseURL = test::url("https://elsewhere.example.com");
        EXPECT_EQ(byEndpoint.writesAppcastOf(byRegion), same) << endpoint;
        EXPECT_EQ(byRegion.sharesAppcastWith(byEndpoint), same) << endpoint;
    }

    // A bucket in the host equals the same bucket as first path segment:
    // "releases.s3.amazonaws.com/appcast.xml" is "s3.amazonaws.com/releases/appcast.xml". A bucket
    // name may contain dots, as "my.releases" does, so the host cannot simply be cut at its first
    // dot.
    const std::tuple<const char*, const char*, bool> links[] = {
        {"https://releases.s3.amazonaws.com", "https://s3.amazonaws.com/releases", true},
        {"https://releases.s3.amazonaws.com/", "https://s3.us-east-1.amazonaws.com/releases/", true},
        {"https://releases.s3.us-east-2.amazonaws.com", "https://s3.us-east-2.amazonaws.com/releases", true},
        {"https://releases.s3-us-east-2.amazonaws.com",
         "https://s3.dualstack.us-east-2.amazonaws.com/releases", true},
        {"https://releases.s3-fips.us-east-2.amazonaws.com",
         "https://s3-fips.us-east-2.amazonaws.com/releases", true},
        {"https://releases.s3-fips.dualstack.us-east-2.amazonaws.com/apps",
         "https://releases.s3.us-east-2.amazonaws.com/apps", true},
        {"https://my.releases.s3.amazonaws.com", "https://s3.amazonaws.com/my.releases", true},
        {"https://other.s3.amazonaws.com", "https://s3.amazonaws.com/releases", false},
        {"https://releases.s3.amazonaws.com", "https://s3.us-east-2.amazonaws.com/releases", false},
        {"https://releases.s3.amazonaws.com/apps", "https://s3.amazonaws.com/releases", false},
    };
    for (const auto& [first, second, same] : links) {
        S3Configuration one = test::s3Configuration(std::nullopt);
        one.publicBaseURL = test::url(first);
        S3Configuration two = one;
        // With different buckets the objects cannot match, so the sharesAppcastWith check below
        // has to get its answer from the links.
        two.bucket = "another-bucket";
        two.publicBaseURL = test::url(second);
        EXPECT_EQ(one.sharesAppcastLinkWith(two), same) << first << " " << second;
        EXPECT_EQ(two.sharesAppcastWith(one), same) << first << " " << second;
    }

    // A bucket in the endpoint's host is the bucket a path-style request names next: the object
    // "releases/appcast.xml" of bucket "releases", not "appcast.xml".
    S3Configuration regional = test::s3Configuration(std::nullopt);
    // The global host "s3.amazonaws.com" stands for us-east-1, so the region must be this one for
    // the two sides to be comparable.
    regional.region = "us-east-1";
    regional.bucket = "releases";
    S3Configuration hosted = regional;
    hosted.endpoint = test::url("https://releases.s3.amazonaws.com");
    hosted.publicBaseURL = test::url("https://elsewhere.example.com");
    EXPECT_FALSE(hosted.writesAppcastOf(regional));
    // The prefix turns the regional key into "releases/appcast.xml", which is what the hosted side
    // already writes in bucket "releases".
    regional.pathPrefix = "releases";
    EXPECT_TRUE(hosted.writesAppcastOf(regional)) << "the same request path, the same object";
}

// takeChanges works on three states: a member that differs between before and after is copied into
// the stored value, and one that is equal in both keeps whatever is stored now. An edit made
// elsewhere in the meantime therefore survives.
TEST(S3Configuration, TakingChangesSetsOnlyTheMembersThatDiffer) {
    const S3Configuration before = test::s3Configuration();
    S3Configuration after = before;
    // Clearing an optional counts as a change too. The sample's "releases" prefix has to become
    // absent in the stored value, not stay behind.
    after.pathPrefix = std::nullopt;
    after.endpoint = test::url("https://s3.example.com");
    S3Configuration stored = before;
    // These two members are equal in before and after, so the stored values must outlast the call.
    stored.bucket = "renamed-elsewhere";
    stored.region = "us-east-1";
    stored.takeChanges(before, after);
    S3Configuration expected = after;
    expected.bucket = "renamed-elsewhere";
    expected.region = "us-east-1";
    EXPECT_EQ(stored, expected);
}

TEST(S3Configuration, IsValidLooksAtTheBucketOnly) {
    auto configuration = test::s3Configuration();
    configuration.bucket = "";
    EXPECT_FALSE(configuration.isValid());
    EXPECT_FALSE(StorageConfiguration{configuration}.isValid());
    // The bucket name is tested for being empty without trimming, so a single space passes.
    configuration.bucket = " ";
    EXPECT_TRUE(configuration.isValid());
}

// Absent optionals are left out of the JSON instead of being written as null. The exact text is
// compared, so the order of the keys is pinned as well.
TEST(S3Configuration, CodingWritesPresentOptionalsOnly) {
    const auto bare = test::s3Configuration(std::nullopt);
    const auto encoded = json::encode(bare);
    EXPECT_EQ(
        json::dump(encoded),
        R"({"appcastPath":"appcast.xml","bucket":"bucket","publicBaseURL":"https://cdn.example.com/downloads","region":"eu-west-1"})");
    EXPECT_EQ(json::decode<S3Configuration>(encoded), bare);
    // Reading is more lenient than writing: null for an optional means absent, and the unknown key
    // "x" is ignored.
    EXPECT_EQ(json::decode<S3Configuration>(test::with(test::with(encoded, "pathPrefix", nullptr), "x", 1)),
              bare);

    // An empty prefix is a present value. It is written as "" and must come back as "", although
    // it builds the same keys as an absent one.
    auto full = test::s3Configuration("");
    full.endpoint = test::url("https://s3.example.net:9000");
    const auto fullEncoded = json::encode(full);
    EXPECT_EQ(fullEncoded["pathPrefix"], "");
    EXPECT_EQ(fullEncoded["endpoint"], "https://s3.example.net:9000");
    EXPECT_EQ(json::decode<S3Configuration>(fullEncoded), full);

    for (const char* key : {"bucket", "region", "publicBaseURL", "appcastPath"})
        EXPECT_EQ(test::decodingError<S3Configuration>(test::without(encoded, key)).kind(),
                  DecodingError::Kind::keyNotFound)
            << key;
    // An optional that is present but malformed is an error. It must not quietly decode as absent,
    // which would send uploads to the region's endpoint.
    EXPECT_EQ(test::decodingError<S3Configuration>(test::with(encoded, "endpoint", "not a url")).kind(),
              DecodingError::Kind::dataCorrupted);
}

// The shape is {"s3":{"_0":{...}}}: the case name as single key, with the configuration under
// "_0".
TEST(StorageConfiguration, CodingIsTheTaggedS3Case) {
    const StorageConfiguration storage{test::s3Configuration()};
    const auto encoded = json::encode(storage);
    EXPECT_EQ(encoded["s3"]["_0"], json::encode(storage.s3));
    EXPECT_EQ(encoded.size(), 1u);
    // Unknown case names do not count towards the expected one key. That is why an added "gcs" is
    // accepted here, while {} and {"other":...} below fail with no known key found.
    EXPECT_EQ(json::decode<StorageConfiguration>(test::with(encoded, "gcs", Json::object())), storage);
    for (const char* text : {"{}", R"({"other":{"_0":{}}})"})
        EXPECT_STREQ(test::decodingError<StorageConfiguration>(text).what(),
                     "Invalid number of keys found, expected one.");
    // Here the case is recognised and its payload is missing, so the error is keyNotFound and not
    // the one about the number of keys.
    EXPECT_EQ(test::decodingError<StorageConfiguration>(R"({"s3":{}})").kind(),
              DecodingError::Kind::keyNotFound);
}

TEST(S3Credentials, CodingBothRequired) {
    // The secret is coded as a plain JSON string under its key, with no wrapping object for
    // SecretText.
    const S3Credentials credentials{"AKIA", SecretText("secret")};
    const auto encoded = json::encode(credentials);
    EXPECT_EQ(json::dump(encoded), R"({"accessKeyID":"AKIA","secretAccessKey":"secret"})");
    EXPECT_EQ(json::decode<S3Credentials>(encoded), credentials);
    EXPECT_EQ(test::decodingError<S3Credentials>(test::without(encoded, "secretAccessKey")).kind(),
              DecodingError::Kind::keyNotFound);
}

} // namespace
} // namespace tarvo
