/*
 * Drives S3Client through the real curl transport against a local S3 server, and checks the
 * results both through the client and in the server's directory. Each networked test starts its
 * own server and takes a client from clientFor, which signs with the server's own key unless
 * another secret is passed. Refusals are expected as S3Error, with a code and an HTTP status. The
 * last test sends nothing and only looks at the URLs that objectUrl builds.
 */
#include "TarvoCore/S3/S3Client.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using tarvo::test::S3Server;
using tarvo::test::TempDir;
using testing::HasSubstr;

namespace {

S3Client clientFor(const S3Server& server, const std::string& secret = S3Server::secretAccessKey) {
    return S3Client({S3Server::accessKeyId, secret}, {.region = S3Server::region, .endpoint = server.endpoint()},
                    std::make_shared<CurlHttpClient>());
}

std::string contentTypeOnDisk(const S3Server& server, const std::string& key) {
    // The server keeps each object's metadata beside it.
    auto metadata = server.directory() / "test-bucket" / (key + "._S3rver_metadata.json");
    return tarvo::test::readFile(metadata);
}

} // namespace

TEST(S3Client, PutsGetsCopiesAndDeletesObjectsWithAwkwardKeys) {
    S3Server server;
    S3Client s3 = clientFor(server);
    // The test server decodes a copy source with JavaScript's decodeURI, which leaves "%2B"
    // alone where S3 turns it back into "+", so no key here carries a "+".
    for (const std::string key : {"appcast.xml", "releases/My App 2.0 (42).dmg", "r\xC3\xA9lease/\xE2\x9C\x93 1.zip"}) {
        // Names the key in a failure message, since the three rounds share the same lines.
        SCOPED_TRACE(key);
        ASSERT_NO_THROW(s3.putObject("test-bucket", key, "bytes of " + key, "application/x-apple-diskimage"));
        ASSERT_NO_THROW(EXPECT_EQ(s3.getObject("test-bucket", key), "bytes of " + key));

        const std::string copy = "latest/" + key;
        ASSERT_NO_THROW(s3.copyObject("test-bucket", copy, "test-bucket", key));
        ASSERT_NO_THROW(EXPECT_EQ(s3.getObject("test-bucket", copy), "bytes of " + key));
        // copyObject is given no content type, so finding it here shows that the copy kept the
        // type of its source.
        EXPECT_THAT(contentTypeOnDisk(server, copy), HasSubstr("application/x-apple-diskimage"));

        s3.deleteObject("test-bucket", key);
        try {
            s3.getObject("test-bucket", key);
            FAIL() << "a deleted object was still there";
        } catch (const S3Error& error) {
            EXPECT_EQ(error.code(), "NoSuchKey");
            EXPECT_EQ(error.status(), 404);
        }
    }
    s3.headBucket("test-bucket");
}

TEST(S3Client, StreamsAFileBodyWithItsLength) {
    S3Server server;
    TempDir work;
    // 3 MiB and 17 bytes, so the length is no multiple of a usual buffer size and the last chunk
    // is a short one.
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes (0, 31, 62 and so on), which is out of step with
    // power-of-two buffers. A chunk that was lost, repeated or swapped would therefore show in the
    // comparison.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 31 % 251);
    auto file = work.write("App.zip", contents);
    S3Client s3 = clientFor(server);
    s3.putObjectFromFile("test-bucket", "App.zip", file, "application/zip");
    EXPECT_EQ(s3.getObject("test-bucket", "App.zip"), contents);
}

TEST(S3Client, ReportsTheServersRefusals) {
    S3Server server;
    struct Case {
        std::string secret;
        std::string bucket;
        std::string code;
        int status;
    };
    for (const auto& c : std::vector<Case>{{"wrong-secret", "test-bucket", "SignatureDoesNotMatch", 403},
                                           {S3Server::secretAccessKey, "no-such-bucket", "NoSuchBucket", 404}}) {
        S3Client s3 = clientFor(server, c.secret);
        try {
            s3.putObject(c.bucket, "a.txt", "x", "text/plain");
            FAIL() << c.code;
        } catch (const S3Error& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.status(), c.status);
            EXPECT_THAT(error.what(), HasSubstr(c.code));
            // Holds for the real secret of the second case as well as for the wrong one.
            EXPECT_THAT(error.what(), testing::Not(HasSubstr(c.secret)));
        }
    }
    // A response to HEAD has no body and so no error document; only the status can be checked.
    try {
        clientFor(server).headBucket("no-such-bucket");
        FAIL();
    } catch (const S3Error& error) {
        EXPECT_EQ(error.status(), 404);
    }
}

TEST(S3Client, AddressesAwsBucketsByHostAndCustomEndpointsByPath) {
    auto transport = std::make_shared<CurlHttpClient>();
    S3Client aws({"id", "secret"}, {.region = "eu-north-1"}, transport);
    EXPECT_EQ(aws.objectUrl("my-bucket", "releases/My App.dmg"),
              "https://my-bucket.s3.eu-north-1.amazonaws.com/releases/My%20App.dmg");
    // The endpoint's closing slash must not double the one before the bucket, and "+" in a key
    // becomes "%2B".
    S3Client custom({"id", "secret"}, {.region = "auto", .endpoint = "https://s3.example.com:8443/"}, transport);
    EXPECT_EQ(custom.objectUrl("my-bucket", "a+b.zip"), "https://s3.example.com:8443/my-bucket/a%2Bb.zip");
}
