/*
 * Checks when S3Client repeats a request, what it signs, and how its errors read. Most tests put
 * answers into a ScriptedTransport, share it with the client and afterwards inspect the requests
 * it recorded, so no network is involved. The deadline test uses curl against loopback servers
 * instead, because it measures real time. Retry delays are set to a millisecond where a test
 * repeats requests.
 */
#include "TarvoCore/S3/S3Client.hpp"

#include "Platform/CurlHttpClient.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/RawLoopbackServer.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <deque>

using namespace tarvo;
using namespace std::chrono_literals;

namespace {

// Answers from a script and counts what it was asked.
class ScriptedTransport : public HttpClient {
public:
    // Needs at least one entry before the first send. The last entry is never removed, so a script
    // of one answer gives that answer to every further attempt.
    std::deque<std::function<HttpResponse()>> answers;
    std::vector<HttpRequest> requests;

    HttpResponse send(const HttpRequest& request) override {
        // Recorded before the answer runs, so an attempt whose answer throws is counted too.
        requests.push_back(request);
        // Copied out, because pop_front destroys the element that front refers to.
        auto answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer();
    }
};

std::function<HttpResponse()> status(int code, std::string body = "") {
    return [=] { return HttpResponse{code, {}, body, ""}; };
}

// The lambda only throws, so its return type has to be written out; deduced as void, it would not
// convert to the function type.
std::function<HttpResponse()> failure(HttpError::Kind kind) {
    return [=]() -> HttpResponse { throw HttpError(kind, "transport failed"); };
}

} // namespace

TEST(S3ClientRetries, RepeatsServerErrorsAndDroppedConnectionsAFewTimesOnly) {
    const std::string slowDown = "<Error><Code>SlowDown</Code><Message>Reduce your rate</Message></Error>";
    struct Case {
        // The answers in order, the last one repeating: a lone 503 is given to all three attempts.
        std::vector<std::function<HttpResponse()>> script;
        size_t attempts;
        bool succeeds;
    };
    // Server errors and lost connections are tried again, up to three sends in all. A 403, a 404
    // and a TLS failure end the call after one send, since repeating them would not change the
    // answer.
    const std::vector<Case> cases = {
        {{status(503, slowDown), status(500), status(200)}, 3, true},
        {{failure(HttpError::Kind::connection), status(200)}, 2, true},
        {{status(503, slowDown)}, 3, false},
        {{status(403, "<Error><Code>AccessDenied</Code><Message>No</Message></Error>")}, 1, false},
        {{failure(HttpError::Kind::tls)}, 1, false},
        {{status(404, "<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>")}, 1, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->answers.assign(cases[i].script.begin(), cases[i].script.end());
        S3Client s3({"id", "secret"},
                    {.region = "us-east-1",
                     .endpoint = "http://127.0.0.1:1",
                     .retryDelay = std::chrono::milliseconds(1)},
                    transport);
        bool succeeded = true;
        // Only S3Error is caught, so a transport failure also has to reach the caller as that
        // type; another exception would fail the test.
        try {
            s3.putObject("bucket", "key", "body", "text/plain");
        } catch (const S3Error&) {
            succeeded = false;
        }
        EXPECT_EQ(succeeded, cases[i].succeeds);
        EXPECT_EQ(transport->requests.size(), cases[i].attempts);
    }
}

// A copy has no body but an extra x-amz header, so it shows both that the header enters the
// signature and that the hash of an empty body is sent.
TEST(S3ClientRetries, SignsEveryAmzHeaderAndSendsTheBodyHash) {
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answers.push_back(status(200));
    S3Client s3({"AKID", "secret"}, {.region = "eu-west-1", .endpoint = "http://127.0.0.1:9000"}, transport);
    // A fixed clock makes the date header and the credential scope predictable: this second is
    // 2026-12-21 10:15:00 UTC.
    s3.setClock([] { return std::chrono::system_clock::from_time_t(1797848100); });
    s3.copyObject("bucket", "latest/My App.zip", "bucket", "My App 2.zip");
    const auto& request = transport->requests.at(0);
    EXPECT_EQ(request.url, "http://127.0.0.1:9000/bucket/latest/My%20App.zip");
    EXPECT_EQ(request.headers.get("x-amz-copy-source"), "bucket/My%20App%202.zip");
    EXPECT_EQ(request.headers.get("x-amz-date"), "20261221T101500Z");
    // The SHA-256 of no bytes at all.
    EXPECT_EQ(request.headers.get("x-amz-content-sha256"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The signed headers stand in alphabetical order, as the signing scheme demands. The signature
    // that follows them is not compared here.
    EXPECT_THAT(*request.headers.get("Authorization"),
                testing::HasSubstr("Credential=AKID/20261221/eu-west-1/s3/aws4_request, "
                                   "SignedHeaders=host;x-amz-content-sha256;x-amz-copy-source;x-amz-date, "));
}

TEST(S3ClientRetries, RetriesKeepWithinTheDeadlineAndTheTextSaysWhatHappened) {
    // A feed read that trickles, one whose server stalls each time, and a file upload (which
    // has no deadline) that stalls each time.
    tarvo::test::LoopbackHttpServer server;
    tarvo::test::CannedResponse trickling{200, std::string(4096, '<'), "application/xml", {}, {}, {}};
    // The pauses are shorter than the 700 ms timeout, so the read is not taken for stalled and
    // only the 2 second deadline ends it.
    trickling.trickle = 50ms;
    server.answer("GET", "/bucket/trickling.xml", trickling);
    tarvo::test::CannedResponse silent{200, "<rss/>", "application/xml", {}, {}, {}};
    // Longer than both the timeout and the deadline. Attempts of 0.7, 0.7 and the remaining 0.6
    // seconds fill the 2 seconds, which gives the three attempts in the message.
    silent.delay = 3s;
    server.answer("GET", "/bucket/silent.xml", silent);
    tarvo::test::SilentLoopbackListener listener;
    tarvo::test::TempDir folder;
    // Far more than socket buffers usually take, so the upload stops partway.
    const auto package = folder.write("App.zip", std::string(64 * 1024 * 1024, 'z'));

    struct Case {
        const char* name;
        std::string endpoint;
        std::function<void(S3Client&)> call;
        // Part of the expected text. The full stop straight after "2 seconds" in the first case
        // rules out an attempt count there.
        std::string message;
        // Wall-clock limit with room for slow machines. Three stalled uploads take about 3 x 0.7 =
        // 2.1 seconds, already past the deadline that holds for reads.
        std::chrono::milliseconds atMost;
    };
    const Case cases[] = {
        {"trickling read", server.baseUrl(), [](S3Client& s3) { s3.getObject("bucket", "trickling.xml"); },
         "it did not finish within 2 seconds.", 3500ms},
        {"stalled read", server.baseUrl(), [](S3Client& s3) { s3.getObject("bucket", "silent.xml"); },
         "it did not finish within 2 seconds (3 attempts).", 3500ms},
        {"stalled upload", listener.baseUrl(),
         [&](S3Client& s3) { s3.putObjectFromFile("bucket", "App.zip", package, "application/zip"); },
         "nothing was sent or received for 0.7 seconds. It was tried 3 times over ", 6s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3Client s3({"id", "secret"},
                    {.region = "us-east-1",
                     .endpoint = c.endpoint,
                     .timeout = 700ms,
                     .deadline = 2s,
                     .retryDelay = 1ms},
                    std::make_shared<CurlHttpClient>());
        const auto started = std::chrono::steady_clock::now();
        try {
            c.call(s3);
            ADD_FAILURE() << "it succeeded";
        } catch (const S3Error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(c.message));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.atMost);
    }
}

TEST(S3ClientRetries, AnErrorDocumentsHugeMessageIsCutToASentencesLength) {
    // 5 << 20 is 5242880 bytes, far over the bounds checked below.
    const std::string huge(5 << 20, 'm');
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answers.push_back(
        status(403, "<Error><Code>AccessDenied</Code><Message>" + huge + "</Message></Error>"));
    S3Client s3({"id", "secret"}, {.region = "us-east-1", .endpoint = "http://127.0.0.1:1"}, transport);
    try {
        s3.putObject("bucket", "key", "body", "text/plain");
        FAIL() << "a refusal is no success";
    } catch (const S3Error& error) {
        const std::string text = error.what();
        // Leaves about 100 bytes over the bound on message() for the code in front and the HTTP
        // status behind.
        EXPECT_LE(text.size(), 4200u);
        EXPECT_THAT(text, testing::StartsWith("AccessDenied: mmmm"));
        // The bytes are a UTF-8 ellipsis, which marks the cut; the status still follows it.
        EXPECT_THAT(text, testing::EndsWith("\xE2\x80\xA6 (HTTP 403)"));
        EXPECT_LE(error.message().size(), 4100u);
    }
}

TEST(S3ClientRetries, TheTextOfARepeatedFailureEndsItsOwnSentenceBeforeTheCount) {
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answers.push_back(failure(HttpError::Kind::connection));
    S3Client s3(
        {"id", "secret"},
        {.region = "us-east-1", .endpoint = "http://127.0.0.1:1", .retryDelay = std::chrono::milliseconds(1)},
        transport);
    try {
        s3.putObject("bucket", "key", "body", "text/plain");
        FAIL() << "a failure is no success";
    } catch (const S3Error& error) {
        // The transport's text has no full stop of its own, so one must be added before the count.
        // The pattern has to match the whole text, and "seconds?" allows for "1 second".
        EXPECT_THAT(error.what(), testing::MatchesRegex(
                                      "transport failed\\. It was tried 3 times over [0-9]+ seconds?\\."));
    }
}
