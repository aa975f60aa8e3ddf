/*
 * Pins down how paths and HTTP URLs are brought to one canonical spelling. canonicalPath is
 * checked by itself first, then canonicalHttpUrl, whose result offers several views of one
 * address: text() keeps the host's name for requests, identity() is the form for telling whether
 * two addresses are the same, and authority() is host and port. The views differ on purpose, as
 * the loopback name is replaced in identity() but kept in the other two. Each table pairs a
 * spelling with its expected outcome, so a new rule can be tried by adding a row.
 */
#include "Platform/CanonicalAddress.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(CanonicalAddress, PathsLoseDotSegmentsAndRunsOfSlashes) {
    // The flag decides whether the result starts with a slash: with it an empty path becomes "/",
    // without it leading slashes are dropped. A trailing slash stays, and a final ".." leaves the
    // parent folder with its slash, so "a/b/.." gives "a/" while ".." alone gives nothing.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"appcast.xml", false, "appcast.xml"},
        {"./appcast.xml", false, "appcast.xml"},
        {"/appcast.xml", false, "appcast.xml"},
        {"//appcast.xml", false, "appcast.xml"},
        {"x/../appcast.xml", false, "appcast.xml"},
        {"../../appcast.xml", false, "appcast.xml"}, // nothing above the start
        {"a//b/./c/", false, "a/b/c/"},
        {"a/b/..", false, "a/"},
        {"", false, ""},
        {"..", false, ""},
        {"", true, "/"},
        {"/a/./b//", true, "/a/b/"},
        {"a/%2e%2e/b", false, "a/%2e%2e/b"}, // encoded dots are a name
    };
    for (const auto& [path, absolute, expected] : cases)
        EXPECT_EQ(canonicalPath(path, absolute), expected) << path;
}

TEST(CanonicalAddress, HttpUrlsFoldCaseAndWriteThePort) {
    // Scheme and host are lowered, the host's final dot goes, and the port is written even when it
    // is the default. Query and fragment are dropped: "//a/../b?X=Y#top" loses "a" to the ".." and
    // ends as "/b".
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://Example.COM", "http://example.com:80/"},
        {"https://example.com:443//a/../b?X=Y#top", "https://example.com:443/b"},
        {"http://example.com.:8080/a/", "http://example.com:8080/a/"},
        {"http://[::1]:9000", "http://[::1]:9000/"},
        // An escaped unreserved character is the character; other escapes are one in either case.
        {"https://cdn.example.com/%72el/%7E%2d%2E%5f%41", "https://cdn.example.com:443/rel/~-._A"},
        {"https://cdn.example.com/a%2fb%3a%20c", "https://cdn.example.com:443/a%2Fb%3A%20c"},
        {"https://cdn.example.com/a/%2e%2E/b/%2e/c", "https://cdn.example.com:443/b/c"},
        {"https://cdn.example.com/100%/%zz", "https://cdn.example.com:443/100%/%zz"},
    };
    // In a URL, escaped dots are decoded before dot segments are resolved, so "/a/%2e%2E/b/%2e/c"
    // is read as "/a/.././b/./c" in effect and gives "/b/c". canonicalPath differs, as it keeps
    // "%2e%2e" as a name. A "%" without two hex digits after it stays as written.
    for (const auto& [url, expected] : cases) {
        auto canonical = canonicalHttpUrl(url);
        // A refused URL gives an empty result, so this must come before the dereference below. It
        // ends the whole test, and later rows are then not tried.
        ASSERT_TRUE(canonical) << url;
        EXPECT_EQ(canonical->text(), expected) << url;
    }
    EXPECT_FALSE(canonicalHttpUrl("ftp://example.com"));
    EXPECT_FALSE(canonicalHttpUrl("appcast.xml"));

    auto loopback = canonicalHttpUrl("http://LocalHost:38243/x");
    EXPECT_EQ(loopback->text(), "http://localhost:38243/x") << "requests keep the name";
    EXPECT_EQ(loopback->identity(), "http://127.0.0.1:38243/x");
    EXPECT_EQ(loopback->authority(), "localhost:38243");
    // The scheme's default port is left out of authority(), so 443 disappears here, while 38243
    // stays above.
    EXPECT_EQ(canonicalHttpUrl("https://s3.example.com:443")->authority(), "s3.example.com");
}

TEST(CanonicalAddress, EverySpellingOfOneAwsRegionsS3EndpointIsOneIdentity) {
    // A recognised endpoint on its scheme's default port becomes https on 443, even from http on
    // 80. The names without a region in the first two rows count as us-east-1. Port 8443 keeps the
    // name from being folded at all.
    const std::pair<const char*, const char*> cases[] = {
        {"https://s3.amazonaws.com", "https://s3.us-east-1.amazonaws.com:443/"},
        {"https://s3-external-1.amazonaws.com", "https://s3.us-east-1.amazonaws.com:443/"},
        {"https://s3.us-east-1.amazonaws.com", "https://s3.us-east-1.amazonaws.com:443/"},
        {"https://S3-US-WEST-2.amazonaws.com/", "https://s3.us-west-2.amazonaws.com:443/"},
        {"https://s3.dualstack.us-west-2.amazonaws.com", "https://s3.us-west-2.amazonaws.com:443/"},
        {"http://s3.eu-west-1.amazonaws.com.:80/x", "https://s3.eu-west-1.amazonaws.com:443/x"},
        // Other servers, and AWS names that are not a region's S3 endpoint, keep their identity.
        {"https://s3.amazonaws.com:8443", "https://s3.amazonaws.com:8443/"},
        {"https://s3.example.com", "https://s3.example.com:443/"},
        {"https://s3-fips.us-east-2.amazonaws.com", "https://s3.us-east-2.amazonaws.com:443/"},
        {"https://s3-fips.dualstack.us-gov-west-1.amazonaws.com/x",
         "https://s3.us-gov-west-1.amazonaws.com:443/x"},
        // A bucket in front of the endpoint is the endpoint with the bucket first in the path.
        {"https://bucket.s3.us-west-2.amazonaws.com", "https://s3.us-west-2.amazonaws.com:443/bucket/"},
        {"https://Bucket.S3.amazonaws.com/a.xml", "https://s3.us-east-1.amazonaws.com:443/bucket/a.xml"},
        {"http://my.dotted.bucket.s3-eu-west-1.amazonaws.com",
         "https://s3.eu-west-1.amazonaws.com:443/my.dotted.bucket/"},
        {"https://s3.s3.dualstack.ap-south-1.amazonaws.com/k",
         "https://s3.ap-south-1.amazonaws.com:443/s3/k"},
        {"https://b.s3-fips.dualstack.us-east-1.amazonaws.com", "https://s3.us-east-1.amazonaws.com:443/b/"},
        {"https://bucket.s3.amazonaws.com:8443", "https://bucket.s3.amazonaws.com:8443/"},
        {"https://s3.bucket.amazonaws.com", "https://s3.bucket.amazonaws.com:443/"},
        {"https://s3-fips.amazonaws.com", "https://s3-fips.amazonaws.com:443/"},
        {"https://.s3.amazonaws.com", "https://.s3.amazonaws.com:443/"},
        {"https://s3.dualstack.amazonaws.com", "https://s3.dualstack.amazonaws.com:443/"},
        {"https://ec2.us-west-2.amazonaws.com", "https://ec2.us-west-2.amazonaws.com:443/"},
        {"https://s3.us-west-2.amazonaws.com.evil.example",
         "https://s3.us-west-2.amazonaws.com.evil.example:443/"},
    };
    // In "s3.s3.dualstack.ap-south-1" the first label is a bucket that happens to be called s3,
    // and the rest is the endpoint. An empty bucket, as in ".s3.amazonaws.com", is not folded.
    for (const auto& [url, identity] : cases) {
        auto canonical = canonicalHttpUrl(url);
        ASSERT_TRUE(canonical) << url;
        EXPECT_EQ(canonical->identity(), identity) << url;
    }
    EXPECT_EQ(canonicalHttpUrl("https://s3-us-west-2.amazonaws.com")->authority(),
              "s3-us-west-2.amazonaws.com")
        << "requests keep the name";
}

} // namespace
} // namespace tarvo
