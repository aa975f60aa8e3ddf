/*
 * Checks how Url splits, builds and compares addresses. A Url keeps its text exactly as given and
 * reads components out of it; parse returns no value for bad text, while constant throws. The
 * appending calls yield a new Url with the added parts percent-encoded, and queryItems and
 * filePath decode them again. Free helpers cover percent-encoding and the test for a web address.
 */
#include "Platform/Url.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace tarvo;

namespace {

struct ComponentCase {
    const char* text;
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    std::string lastPathComponent;
    std::string pathExtension;
};

} // namespace

TEST(Url, ComponentsOfParsedText) {
    // The path is decoded but its dot segments stay, so "/a/../b%20c/" reads as "/a/../b c/"; the
    // query stays encoded. The last component is split off before decoding, which is why
    // "dir%2Fname.zip" yields "dir/name.zip" and not "name.zip". It drops a trailing slash, except
    // that the path "/" gives "/". The query runs from the first "?" to "#", so a later "?"
    // belongs to it.
    const ComponentCase cases[] = {
        {"https://example.com/downloads/App.dmg",
         "https",
         "example.com",
         {},
         "/downloads/App.dmg",
         {},
         {},
         "App.dmg",
         "dmg"},
        {"HTTPS://Example.com:8443/a/../b%20c/?x=1#top", "https", "Example.com", 8443, "/a/../b c/", "x=1",
         "top", "b c", ""},
        {"https://h/a.dmg?x=y.zip", "https", "h", {}, "/a.dmg", "x=y.zip", {}, "a.dmg", "dmg"},
        {"https://h/files/App-1.0", "https", "h", {}, "/files/App-1.0", {}, {}, "App-1.0", "0"},
        {"https://h/App.", "https", "h", {}, "/App.", {}, {}, "App.", ""},
        {"https://h/dir%2Fname.zip", "https", "h", {}, "/dir/name.zip", {}, {}, "dir/name.zip", "zip"},
        {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, "", {}, {}, "", ""},
        {"http://[::1]:9000/v1/", "http", "::1", 9000, "/v1/", {}, {}, "v1", ""},
        {"https://h/", "https", "h", {}, "/", {}, {}, "/", ""},
        {"https://h/search?", "https", "h", {}, "/search", "", {}, "search", ""},
        {"https://h/login?next=/a.zip?b=1#top?x",
         "https",
         "h",
         {},
         "/login",
         "next=/a.zip?b=1",
         "top?x",
         "login",
         ""},
        {"tarvo:///post-archive?archivePath=%2Ftmp%2FA%20B.xcarchive",
         "tarvo",
         {},
         {},
         "/post-archive",
         "archivePath=%2Ftmp%2FA%20B.xcarchive",
         {},
         "post-archive",
         ""},
        {"s3://my-bucket/releases/App.zip",
         "s3",
         "my-bucket",
         {},
         "/releases/App.zip",
         {},
         {},
         "App.zip",
         "zip"},
        {"file:///tmp/My%20App.app/", "file", {}, {}, "/tmp/My App.app/", {}, {}, "My App.app", "app"},
        {"mailto:support@tarvo.example",
         "mailto",
         {},
         {},
         "support@tarvo.example",
         {},
         {},
         "support@tarvo.example",
         "example"},
        {"releases/appcast.xml", {}, {}, {}, "releases/appcast.xml", {}, {}, "appcast.xml", "xml"},
        {"//cdn.example.com/a", {}, "cdn.example.com", {}, "/a", {}, {}, "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        // Ends the test at the first row that fails to parse, because the checks below dereference
        // the optional.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->text(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->lastPathComponent(), c.lastPathComponent);
        EXPECT_EQ(url->pathExtension(), c.pathExtension);
    }
}

TEST(Url, RefusesTextThatCannotFormAUrl) {
    // Spaces, line breaks and raw non-ASCII bytes must arrive already encoded. Other rows break
    // one rule each, such as a port above 65535, a percent sign without two hex digits, an
    // unclosed bracket, a scheme starting with a digit, a second "#", or a user with no host.
    for (const char* text :
         {"", "https://h/a b", "https://h/caf\xc3\xa9", "https://h/%zz", "https://h/%4", "https://h:99999/",
          "https://h:80x/", "https://a!b/", "https://[::1/", "1http://h/", "https://h/#a#b", "https://h/\n",
          "https://user@/p", "https://h/<script>"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
    // Meant for text known to be valid, so bad text raises a logic_error in place of an empty
    // optional.
    EXPECT_THROW(Url::constant("not a url"), std::logic_error);
}

TEST(Url, EqualityIsOnTheKeptText) {
    EXPECT_EQ(Url::constant("https://h/a"), Url::constant("https://h/a"));
    EXPECT_NE(Url::constant("https://h/a"), Url::constant("https://h/a/"));
    // Comparison does no normalization, so even the case of the scheme makes two URLs differ, and
    // dot segments remain in the text.
    EXPECT_NE(Url::constant("https://h/a"), Url::constant("HTTPS://h/a"));
    EXPECT_EQ(Url::constant("https://h/x/../a").text(), "https://h/x/../a");
}

TEST(Url, AppendingPathComponentJoinsWithOneSlashAndEncodes) {
    struct Case {
        const char* base;
        const char* component;
        const char* expected;
    };
    // Only the seam is reduced to one slash; a double slash inside the component stays, as in
    // "releases//App.dmg". The component is taken as plain text, so "%" becomes "%25", and passing
    // something already encoded would encode it twice. "?" and "#" are escaped too, or they would
    // start a query or fragment. The base's own query and fragment stay behind the new path.
    const Case cases[] = {
        {"https://cdn.example.com/downloads", "apps/appcast.xml",
         "https://cdn.example.com/downloads/apps/appcast.xml"},
        {"https://cdn.example.com/downloads/", "apps/appcast.xml",
         "https://cdn.example.com/downloads/apps/appcast.xml"},
        {"https://cdn.example.com", "appcast.xml", "https://cdn.example.com/appcast.xml"},
        {"https://cdn.example.com/", "appcast.xml", "https://cdn.example.com/appcast.xml"},
        {"https://api.example.com:8443", "/v1/checkout/ABC", "https://api.example.com:8443/v1/checkout/ABC"},
        {"https://api.example.com:8443/", "/v1/checkout/ABC", "https://api.example.com:8443/v1/checkout/ABC"},
        {"https://api.example.com/base", "/v1/apps", "https://api.example.com/base/v1/apps"},
        {"https://h/b", "releases//App.dmg", "https://h/b/releases//App.dmg"},
        {"https://h/b", "My App 1.0.dmg", "https://h/b/My%20App%201.0.dmg"},
        {"https://h/b", "Caf\xc3\xa9.zip", "https://h/b/Caf%C3%A9.zip"},
        {"https://h/b", "a?b#c%d", "https://h/b/a%3Fb%23c%25d"},
        {"https://h/b", "keep:@!$&'()*+,;=-._~", "https://h/b/keep:@!$&'()*+,;=-._~"},
        {"https://h/b", "dir/", "https://h/b/dir/"},
        {"https://h/b?x=1#f", "c", "https://h/b/c?x=1#f"},
        {"file:///tmp", "a b", "file:///tmp/a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.component);
        EXPECT_EQ(Url::constant(c.base).appendingPathComponent(c.component).text(), c.expected);
    }
    // Reading the component back undoes the encoding, so the caller sees the space and not "%20".
    auto link = Url::constant("https://h/b").appendingPathComponent("My App.dmg");
    EXPECT_EQ(link.lastPathComponent(), "My App.dmg");
}

TEST(Url, QueryItemsAreEncodedAndReadBack) {
    auto base = Url::constant("https://api.example.com/v1/apps/X/licenses");
    // An empty list must not leave a bare "?" behind.
    EXPECT_EQ(base.appendingQueryItems({}).text(), base.text());

    auto url =
        base.appendingQueryItems({{"email", "a+b@example.com"}, {"status", "active & valid"}, {"flag", {}}});
    // A plus sign is written as "%2B" and a space as "%20", so neither depends on the form rule
    // that reads "+" as a space. An item without a value gets no "=", and it reads back as unset,
    // not as an empty string.
    EXPECT_EQ(url.text(), "https://api.example.com/v1/apps/X/"
                          "licenses?email=a%2Bb%40example.com&status=active%20%26%20valid&flag");
    EXPECT_EQ(
        url.queryItems(),
        (std::vector<QueryItem>{{"email", "a+b@example.com"}, {"status", "active & valid"}, {"flag", {}}}));

    // A query that is already there is continued with "&", and new items go in front of a
    // fragment.
    EXPECT_EQ(Url::constant("https://h/p?a=1").appendingQueryItems({{"b", "2"}}).text(),
              "https://h/p?a=1&b=2");
    EXPECT_EQ(Url::constant("https://h/p#f").appendingQueryItems({{"b", "="}}).text(), "https://h/p?b=%3D#f");

    // The helper escapes "&", "=" and "#", which would otherwise split the value or end the query.
    // The slashes can stay, since they have no special meaning in a query.
    auto handOff = Url::constant("tarvo:///post-archive?archivePath=" +
                                 percentEncodeKeepingSlash("/a b/x&y=z#.xcarchive"));
    // Guards the index into the list on the next line.
    ASSERT_EQ(handOff.queryItems().size(), 1u);
    EXPECT_EQ(handOff.queryItems()[0].value, "/a b/x&y=z#.xcarchive");
    // Items are cut at "&" and then at the first "=", so "a=1=2" has the value "1=2". The gap in
    // "&&" still yields an item, with an empty name and no value, and "+" is not turned into a
    // space.
    EXPECT_EQ(Url::constant("x://h?a=1=2&&b+c").queryItems(),
              (std::vector<QueryItem>{{"a", "1=2"}, {"", {}}, {"b+c", {}}}));
}

TEST(Url, PercentEncodingHelpers) {
    struct Case {
        std::string_view text;
        const char* unreserved;
        const char* keepingSlash;
    };
    // The two encoders differ only over "/". Text beyond ASCII is escaped byte by byte, so the two
    // bytes of U+00E9 give "%C3%A9". The last row states its length because it starts with a NUL,
    // and the field is a string_view to carry it.
    const Case cases[] = {
        {"com.example.App", "com.example.App", "com.example.App"},
        {"a+b c", "a%2Bb%20c", "a%2Bb%20c"},
        {"/tmp/a/../b", "%2Ftmp%2Fa%2F..%2Fb", "/tmp/a/../b"},
        {"&#%=?", "%26%23%25%3D%3F", "%26%23%25%3D%3F"},
        {"\xc3\xa9~_-", "%C3%A9~_-", "%C3%A9~_-"},
        {std::string_view("\0x", 2), "%00x", "%00x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unreserved);
        EXPECT_EQ(percentEncodeUnreserved(c.text), c.unreserved);
        EXPECT_EQ(percentEncodeKeepingSlash(c.text), c.keepingSlash);
        EXPECT_EQ(percentDecode(c.unreserved), c.text);
    }
    // Lowercase hex digits are accepted when decoding, although the encoders write uppercase ones.
    EXPECT_EQ(percentDecode("%e2%82%ac"), "\xe2\x82\xac");
    // A percent sign without two hex digits after it makes the whole decode fail instead of
    // passing through as text.
    EXPECT_FALSE(percentDecode("100%"));
    EXPECT_FALSE(percentDecode("%G0"));
}

TEST(Url, FileUrlsFromPathsAndBack) {
    // "#" and "%" are legal in file names, so they must be escaped for the path to survive the
    // round trip.
    auto url = Url::fromFilePath("/tmp/My App #1/\xc3\xa9t\xc3\xa9%.dmg");
    EXPECT_EQ(url.text(), "file:///tmp/My%20App%20%231/%C3%A9t%C3%A9%25.dmg");
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.filePath(), "/tmp/My App #1/\xc3\xa9t\xc3\xa9%.dmg");
    EXPECT_EQ(url.pathExtension(), "dmg");

    // The second argument marks a folder, which adds a trailing slash to the URL; filePath takes
    // it off again.
    auto folder = Url::fromFilePath("/tmp/out", true);
    EXPECT_EQ(folder.text(), "file:///tmp/out/");
    EXPECT_EQ(folder.filePath(), "/tmp/out");

    // A relative path is resolved against the current directory, so the URL holds an absolute one.
    auto relative = Url::fromFilePath("x.zip");
    EXPECT_EQ(relative.filePath(), (std::filesystem::current_path() / "x.zip").string());

    EXPECT_EQ(Url::constant("file://localhost/etc/hosts").filePath(), "/etc/hosts");
    // The root keeps its slash, where dropping it as for other folders would leave an empty path.
    EXPECT_EQ(Url::constant("file:///").filePath(), "/");
    // No local path comes back for another host, for a path that decodes to contain a NUL, which
    // would cut a C string short, or for a scheme other than file.
    EXPECT_FALSE(Url::constant("file://server/share").filePath());
    EXPECT_FALSE(Url::constant("file:///tmp/a%00b").filePath());
    EXPECT_FALSE(Url::constant("https://h/tmp").filePath());
}

TEST(Url, WebAddressesAreAbsoluteHttpOrHttpsWithAHost) {
    // The scheme matches in any case, and a port, a path or a numeric host is fine.
    for (const char* text :
         {"https://downloads.example.com", "http://127.0.0.1:9000/bucket", "HTTPS://Example.com"})
        EXPECT_TRUE(webAddress(text)) << text;
    for (const char* text : {"", "downloads.example.com", "ftp://files.example.com", "file:///tmp",
                             "https://", "mailto:a@example.com", "//example.com/x", "https://bad host"})
        EXPECT_FALSE(webAddress(text)) << text;
}
