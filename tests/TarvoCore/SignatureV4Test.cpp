#include "TarvoCore/S3/SignatureV4.hpp"

#include "support/ChildProcess.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace tarvo;

namespace {

const AwsAccessKey exampleKey{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
const auto exampleTime = std::chrono::system_clock::from_time_t(1369353600); // 2013-05-24T00:00:00Z
const std::string emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

} // namespace

// The worked examples that AWS publishes for S3's Signature Version 4.
TEST(SignatureV4, MatchesThePublishedExamples) {
    struct Case {
        SignableRequest request;
        std::string signature;
    };
    const std::vector<Case> cases = {
        {{"GET",
          "/test.txt",
          {},
          {{"Host", "examplebucket.s3.amazonaws.com"},
           {"Range", "bytes=0-9"},
           {"x-amz-content-sha256", emptyHash},
           {"x-amz-date", "20130524T000000Z"}},
          emptyHash},
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {{"PUT",
          "/test%24file.text",
          {},
          {{"Host", "examplebucket.s3.amazonaws.com"},
           {"Date", "Fri, 24 May 2013 00:00:00 GMT"},
           {"x-amz-date", "20130524T000000Z"},
           {"x-amz-storage-class", "REDUCED_REDUNDANCY"},
           {"x-amz-content-sha256", "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"}},
          "44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072"},
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {{"GET",
          "/",
          {{"prefix", "J"}, {"max-keys", "2"}},
          {{"Host", "examplebucket.s3.amazonaws.com"},
           {"x-amz-date", "20130524T000000Z"},
           {"x-amz-content-sha256", emptyHash}},
          emptyHash},
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const auto& c : cases) {
        auto signed_ = signRequestV4(c.request, exampleKey, "us-east-1", "s3", exampleTime);
        EXPECT_EQ(signed_.signature, c.signature) << c.request.method << " " << c.request.encodedPath;
        EXPECT_EQ(signed_.amzDate, "20130524T000000Z");
    }

    auto get = signRequestV4(cases[0].request, exampleKey, "us-east-1", "s3", exampleTime);
    EXPECT_EQ(get.canonicalRequest, "GET\n/test.txt\n\nhost:examplebucket.s3.amazonaws.com\nrange:bytes=0-9\n"
                                    "x-amz-content-sha256:" +
                                        emptyHash + "\nx-amz-date:20130524T000000Z\n\n"
                                                    "host;range;x-amz-content-sha256;x-amz-date\n" +
                                        emptyHash);
    EXPECT_EQ(get.authorization,
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

// An independent signer (botocore, offline) must agree on a request with an awkward key,
// a copy source and a query that needs encoding.
TEST(SignatureV4, AgreesWithBotocoreOnEncodedKeysAndHeaders) {
    const std::string key = "releases/My App 2.0 (42) \xC3\xA9+x.dmg";
    const std::string path = "/bucket/" + awsPercentEncode(key, true);
    const std::string copySource = awsPercentEncode("bucket/" + key, true);
    SignableRequest request{"PUT",
                            path,
                            {{"x-id", "CopyObject"}, {"a b", "c+d/e"}},
                            {{"host", "127.0.0.1:9000"},
                             {"x-amz-date", "20261221T101500Z"},
                             {"x-amz-copy-source", copySource},
                             {"content-type", "application/x-apple-diskimage"},
                             {"x-amz-content-sha256", emptyHash}},
                            emptyHash};
    auto when = std::chrono::system_clock::from_time_t(1797848100); // 2026-12-21T10:15:00Z
    auto ours = signRequestV4(request, {"AKIDEXAMPLE", "secret/with+chars"}, "eu-north-1", "s3", when);

    const char* script = R"(
import datetime, json, sys
from unittest import mock
from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
spec = json.load(sys.stdin)
req = AWSRequest(method=spec["method"], url=spec["url"], headers=spec["headers"], data=b"")
with mock.patch("botocore.auth.datetime") as clock:
    clock.datetime.utcnow.return_value = datetime.datetime(2026, 12, 21, 10, 15, 0)
    clock.datetime.strptime = datetime.datetime.strptime
    seen = {}
    class Recording(S3SigV4Auth):
        def canonical_request(self, request):
            seen["canonical"] = super().canonical_request(request)
            return seen["canonical"]
    Recording(Credentials("AKIDEXAMPLE", "secret/with+chars"), "s3", "eu-north-1").add_auth(req)
print(json.dumps({"authorization": req.headers["Authorization"], "canonical": seen["canonical"]}))
)";
    nlohmann::json spec = {
        {"method", "PUT"},
        {"url", "http://127.0.0.1:9000" + path + "?x-id=CopyObject&a%20b=c%2Bd%2Fe"},
        {"headers",
         {{"x-amz-copy-source", copySource},
          {"content-type", "application/x-apple-diskimage"},
          {"x-amz-content-sha256", emptyHash}}},
    };
    // Debian's own interpreter carries botocore (package python3-botocore).
    auto peer = tarvo::test::runChild({"/usr/bin/python3", "-c", script}, {{}, {}, {}, spec.dump()});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    auto theirs = nlohmann::json::parse(peer.out);
    EXPECT_EQ(ours.canonicalRequest, theirs.at("canonical").get<std::string>());
    EXPECT_EQ(ours.authorization, theirs.at("authorization").get<std::string>());
}

TEST(SignatureV4, PercentEncodesOutsideTheUnreservedSet) {
    EXPECT_EQ(awsPercentEncode("a b+c/d~e_f-g.h", false), "a%20b%2Bc%2Fd~e_f-g.h");
    EXPECT_EQ(awsPercentEncode("a b+c/d", true), "a%20b%2Bc/d");
    EXPECT_EQ(awsPercentEncode("\xC3\xA9", true), "%C3%A9");
}
