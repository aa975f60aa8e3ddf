/*
 * Tests the local S3 server with clients that share no code with the program's own signer. Curl
 * signs uploads and downloads itself, and a Python script checks that objects are replaced whole.
 * Helpers build the curl command and pick the HTTP status from its output, which holds the
 * response body followed by a last line with the code.
 */
#include "support/ChildProcess.hpp"
#include "support/S3Server.hpp"
#include "support/TestPaths.hpp"

#include <fmt/format.h>

#include <gmock/gmock.h>

#include <openssl/sha.h>

using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// Two digits per byte with a leading zero, so 0x0a becomes "0a" and the hash keeps its 64
// characters.
std::string sha256Hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string hex;
    for (unsigned char byte : digest)
        hex += fmt::format("{:02x}", byte);
    return hex;
}

// curl signs with Signature V4 itself, independently of our own signer. S3 wants the body's
// hash in a header of its own, which curl does not add.
ChildResult signedCurl(const S3Server& server, const std::string& secret, std::vector<std::string> extra,
                       const std::string& key, const std::string& body = "") {
    // The body must equal the bytes curl sends, because its hash goes into a signed header; a GET
    // uses the default, the hash of an empty string. The -w format puts a newline before the
    // status, which keeps it apart from a body without one.
    std::vector<std::string> argv = {"curl", "-sS", "-w", "\n%{http_code}", "--aws-sigv4",
                                     std::string("aws:amz:") + S3Server::region + ":s3", "--user",
                                     std::string(S3Server::accessKeyId) + ":" + secret, "-H",
                                     "x-amz-content-sha256: " + sha256Hex(body)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(server.endpoint() + "/test-bucket/" + key);
    return runChild(argv);
}

// The last newline is the one added by -w, so newlines within the body do no harm. With no newline
// at all, npos + 1 wraps to 0 and the whole output is returned.
std::string statusOf(const ChildResult& result) { return result.out.substr(result.out.rfind('\n') + 1); }

} // namespace

TEST(S3Server, AcceptsACorrectlySignedPutAndRefusesAWrongSecret) {
    S3Server server;
    TempDir work;
    auto file = work.write("package.zip", "package bytes");

    auto put = signedCurl(server, S3Server::secretAccessKey, {"-T", file.string()}, "releases/package.zip",
                          "package bytes");
    EXPECT_EQ(statusOf(put), "200") << put.out << put.err;

    auto get = signedCurl(server, S3Server::secretAccessKey, {}, "releases/package.zip");
    EXPECT_EQ(statusOf(get), "200");
    // The output also ends in the status line, so only its beginning can be compared with the
    // object.
    EXPECT_THAT(get.out, testing::StartsWith("package bytes"));

    // Everything but the secret is in order, so the 403 and its error code come from the signature
    // check.
    auto forged = signedCurl(server, "not-the-secret", {"-T", file.string()}, "releases/other.zip",
                             "package bytes");
    EXPECT_EQ(statusOf(forged), "403");
    EXPECT_THAT(forged.out, HasSubstr("SignatureDoesNotMatch"));
}

// The release tests race real processes over one feed; they measure the program only if the
// server never shows a half-written object, in either mode.
TEST(S3Server, ReplacesAnObjectInOneStepAndStoresNothingForABodyCutShort) {
    // Replacing objects in one step must not depend on whether conditional writes are honoured, so
    // both modes get a fresh server and the same script.
    for (auto mode : {S3Server::ConditionalWrites::ignored, S3Server::ConditionalWrites::honoured}) {
        S3Server server({"test-bucket"}, mode);
        auto check = runChild({"python3", (testsDir() / "support" / "s3-consistency.py").string(),
                               server.endpoint(), "test-bucket"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_THAT(check.out, HasSubstr("0 findings"));
    }
}
