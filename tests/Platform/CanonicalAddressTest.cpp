#include "Platform/CanonicalAddress.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(CanonicalAddress, PathsLoseDotSegmentsAndRunsOfSlashes) {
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
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP://Example.COM", "http://example.com:80/"},
        {"https://example.com:443//a/../b?X=Y#top", "https://example.com:443/b"},
        {"http://example.com.:8080/a/", "http://example.com:8080/a/"},
        {"http://[::1]:9000", "http://[::1]:9000/"},
    };
    for (const auto& [url, expected] : cases) {
        auto canonical = canonicalHttpUrl(url);
        ASSERT_TRUE(canonical) << url;
        EXPECT_EQ(canonical->text(), expected) << url;
    }
    EXPECT_FALSE(canonicalHttpUrl("ftp://example.com"));
    EXPECT_FALSE(canonicalHttpUrl("appcast.xml"));

    auto loopback = canonicalHttpUrl("http://LocalHost:38243/x");
    EXPECT_EQ(loopback->text(), "http://localhost:38243/x") << "requests keep the name";
    EXPECT_EQ(loopback->identity(), "http://127.0.0.1:38243/x");
    EXPECT_EQ(loopback->authority(), "localhost:38243");
    EXPECT_EQ(canonicalHttpUrl("https://s3.example.com:443")->authority(), "s3.example.com");
}

} // namespace
} // namespace tarvo
