// The texts of failures as a user meets them: the real `tarvo` program against a server that
// answers badly, each text whole, clean of terminal controls and true about the outcome.

#include "ReleaseFixtures.hpp"

#include "Models/User.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"
#include "support/ChildProcess.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/RawLoopbackServer.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <functional>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// The service's error answer as JSON. dump() escapes line breaks and control characters, so they
// survive the transport and it is up to the program to deal with them.
CannedResponse message(int status, const std::string& text) {
    return CannedResponse{.status = status, .body = nlohmann::json{{"message", text}}.dump()};
}

} // namespace

// A row is one run of the program, with its output and error text joined for the checks. Both
// servers are started for every row; the serverURL preference decides which one the program talks
// to.
TEST(ErrorTexts, FailuresAreToldWholeCleanAndTrue) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "Example.app");
    // The file's name holds a terminal sequence that clears the screen, so an error that names the
    // path must come out without the escape byte.
    const std::filesystem::path outputFile = dir.write("out\x1b[2Jput", "a file, not a folder");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        /// What the service answers; nothing: a server whose answer has a 10 MB header line.
        std::optional<CannedResponse> answer;
        int exitCode;
        // Texts that must all appear in the joined output; those in neverTold must all be absent.
        std::vector<std::string> told;
        std::vector<std::string> neverTold;
        /// Signed in through TARVO_TOKEN, else through the keychain (which is not there).
        bool withToken = true;
        // Runs just before the program starts, for state that a row needs; by default it does
        // nothing.
        std::function<void()> before = [] {};
    };
    // At 5 MiB this is far over the 16 KiB bound checked after the run, so the row passes only if
    // the text is cut. The bytes E2 80 A6 expected after the last x are a UTF-8 ellipsis, the mark
    // of the cut.
    const std::string huge(5 * 1024 * 1024, 'x');
    const std::vector<Case> cases = {
        {"headers too large",
         {"apps", "list"},
         std::nullopt,
         1,
         {"The answer from 127.0.0.1 has headers too large to read."},
         {"Out of memory"}},
        {"a message of 5 MB", {"apps", "list"}, message(400, huge), 1, {"xxxx\xE2\x80\xA6"}, {}},
        {"a message of several lines",
         {"apps", "list"},
         message(400, "First line.\nSecond line."),
         1,
         {"First line.\nSecond line."},
         {"First line.Second line."}},
        {"controls in a service's message",
         {"config", "set", "app", "custom-domain", "x.example.com", "-b", "com.ada.App"},
         message(400, "\x1b]0;owned\x07\x1b[2JGone"),
         1,
         {"Failed to update app: "},
         {"\x1b", "\x07"}},
        {"sign-out without a keychain",
         {"logout"},
         message(200, "ok"),
         1,
         {"Failed to logout: The keychain is not available",
          "Run `tarvo logout` again once the keychain is available."},
         {"status -25308", "You have been logged out."},
         false,
         [] {
             // A user is stored beforehand, so the failure is told for a sign-out that had
             // somebody to sign out.
             CommandEnvironment::defaultSettings()->set(
                 User{.id = Uuid::random(), .name = "Ada", .email = "ada@example.com"}, "user");
         }},
        {"an output folder that is a file, in JSON mode",
         {"release", (dir.path() / "Example.app").string(), "--output", outputFile.string(), "--format",
          "json"},
         message(500, "unused"),
         1,
         {"\"code\":\"invalid_argument\"", "Error: The output folder ", " is not a folder.\n"},
         {"\x1b"}},
        // Refused before any work, not after the package is made.
        {"an output folder that cannot be made",
         {"release", (dir.path() / "Example.app").string(), "--output", "/proc/tarvo-output"},
         message(500, "unused"),
         1,
         {"The output folder /proc/tarvo-output cannot be made in /proc: "},
         {"Building", "filesystem error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string headerLine = "X-Large: " + std::string(10 * 1024 * 1024, 'x');
        RawLoopbackServer raw("HTTP/1.1 200 OK\r\n" + headerLine + "\r\nContent-Length: 0\r\n\r\n");
        LoopbackHttpServer server;
        if (c.answer)
            server.setHandler([&](const RecordedRequest&) { return std::optional(*c.answer); });
        // The program is a separate process and learns the server's address from the shared
        // preferences, so this must be written before it starts.
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)
            ->setString("serverURL", c.answer ? server.baseUrl() : raw.baseUrl());
        c.before();
        std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // An empty TARVO_TOKEN counts as none. Without the session bus address the child has no
        // keychain to reach, which the sign-out row relies on.
        const ChildResult result =
            runChild(argv, {.setEnvironment = {{"TARVO_TOKEN", c.withToken ? "token" : ""}},
                            .unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS"}});
        const std::string told = result.out + result.err;
        // Failure messages are limited to 2000 bytes, so that an answer of megabytes that was not
        // cut does not flood the test's log.
        EXPECT_EQ(result.exitCode, c.exitCode) << told.substr(0, 2000);
        for (const std::string& text : c.told)
            EXPECT_THAT(told, HasSubstr(text)) << told.substr(0, 2000);
        for (const std::string& text : c.neverTold)
            EXPECT_THAT(told, Not(HasSubstr(text))) << told.substr(0, 2000);
        EXPECT_LT(told.size(), 16u * 1024) << "a service's message is cut to a few kilobytes";
    }
}

// A row is a whole release of Demo.app to a bucket that gives the same bad answer to every
// request. The text "It was tried" would tell of repeated attempts, so the rows whose failure must
// not be repeated list it among the texts never told.
TEST(ErrorTexts, ABucketsBadAnswersAreToldForWhatTheyAreAndRefusalsAreNotRepeated) {
    TempDir dir;
    makeReleaseApp(dir, "Demo.app");
    const auto xml = [](int status, const std::string& body) {
        return CannedResponse{.status = status, .body = body, .contentType = "application/xml"};
    };
    struct Case {
        const char* name;
        /// The bucket's answer to every request; nothing: a raw server sends `raw`.
        std::function<CannedResponse(const std::string& baseUrl)> answer;
        std::string raw;
        std::vector<std::string> told;
        std::vector<std::string> neverTold;
        // Goes into TARVO_S3_PATH_PREFIX unless empty. In the last row 1196 bytes of prefix, a
        // slash and the 11 bytes of appcast.xml make the 1208 bytes that the error must name.
        std::string prefix;
    };
    const std::string huge(5 * 1024 * 1024, 'm');
    // 200,000 lines of 5 bytes come to 1 MB although no line is long, so the limit has to count
    // the headers together and not line by line.
    std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200000; ++i)
        manyHeaders += "a:b\r\n";
    manyHeaders += "Content-Length: 0\r\n\r\n";
    const std::vector<Case> cases = {
        {"a message of 5 MiB",
         [&](const std::string&) {
             return xml(403, "<Error><Code>AccessDenied</Code><Message>" + huge + "</Message></Error>");
         },
         "",
         {"AccessDenied: mmmm", "\xE2\x80\xA6 (HTTP 403)"},
         {}},
        {"headers over the limit",
         nullptr,
         "HTTP/1.1 200 OK\r\nX-Large: " + std::string(400 * 1024, 'x') + "\r\nContent-Length: 0\r\n\r\n",
         {"has headers too large to read"},
         {"It was tried", "Too large response headers"}},
        {"200,000 small headers",
         nullptr,
         manyHeaders,
         {"has headers too large to read"},
         {"It was tried", "connection"}},
        {"a redirect loop",
         [](const std::string& base) {
             // The address leads back to the feed on the same server, which answers with the same
             // redirect again. The server's address is known only once it runs, which is why the
             // answers are functions of it.
             return CannedResponse{.status = 307,
                                   .headers = {{"Location", base + "/test-bucket/appcast.xml"}}};
         },
         "",
         {"was redirected more than"},
         {"It was tried"}},
        {"a redirect to a file",
         [](const std::string&) {
             // The error may name the kind of address but not the path in it, so /etc/passwd is
             // among the texts never told.
             return CannedResponse{.status = 307, .headers = {{"Location", "file:///etc/passwd"}}};
         },
         "",
         {"was redirected to a file: address, which is not a web (https) address"},
         {"secure (https)", "/etc/passwd"}},
        {"a login page for the feed",
         [](const std::string&) {
             // XML does not know &nbsp; unless a document type declares it, so a parser that took
             // this page for a feed would complain of an entity. The row forbids that word: the
             // user must hear that this is a web page.
             return CannedResponse{.status = 200,
                                   .body = "<!DOCTYPE html><html><body>Sign in&nbsp;please</body></html>",
                                   .contentType = "text/html"};
         },
         "",
         {"is a web page (HTML), not a feed"},
         {"entity"}},
        {"a key over the limit",
         [&](const std::string&) { return xml(200, ""); },
         "",
         {"is 1208 bytes long; an S3 object key holds at most 1024 bytes."},
         {},
         std::string(1196, 'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawLoopbackServer raw(c.raw);
        LoopbackHttpServer server;
        if (c.answer)
            server.setHandler(
                [&](const RecordedRequest&) { return std::optional(c.answer(server.baseUrl())); });
        // c refers to the vector's own element, so the subtraction gives the row's index, and the
        // folders are tmp-0, tmp-1 and so on.
        const auto temporary = dir / ("tmp-" + std::to_string(&c - cases.data()));
        std::filesystem::create_directories(temporary);
        // The endpoint leads the S3 requests to this row's local server: the HTTP server if the
        // row has an answer function, else the raw one.
        Environment environment = {{"SPARKLE_PRIVATE_KEY", rfc8032Seed},
                                   {"CI", "true"},
                                   {"TMPDIR", temporary.string()},
                                   {"TARVO_S3_BUCKET", "test-bucket"},
                                   {"TARVO_S3_REGION", "us-east-1"},
                                   {"TARVO_S3_PUBLIC_URL", "https://downloads.example.com/demo"},
                                   {"TARVO_S3_ENDPOINT", c.answer ? server.baseUrl() : raw.baseUrl()},
                                   {"AWS_ACCESS_KEY_ID", "key"},
                                   {"AWS_SECRET_ACCESS_KEY", "secret"}};
        if (!c.prefix.empty())
            environment["TARVO_S3_PATH_PREFIX"] = c.prefix;
        const ChildResult result =
            runChild({(buildDir() / "bin" / "tarvo").string(), "release", "Demo.app", "--skip-notarization"},
                     {.setEnvironment = environment, .workingDirectory = dir.path()});
        const std::string told = result.out + result.err;
        EXPECT_EQ(result.exitCode, 1) << told.substr(0, 2000);
        for (const std::string& text : c.told)
            EXPECT_THAT(told, HasSubstr(text)) << told.substr(0, 2000);
        for (const std::string& text : c.neverTold)
            EXPECT_THAT(told, Not(HasSubstr(text))) << told.substr(0, 2000);
        EXPECT_LT(told.size(), 16u * 1024) << "a bucket's message is cut to a few kilobytes";
        if (!c.prefix.empty()) {
            EXPECT_TRUE(server.requests().empty()) << "a key S3 cannot store is refused before any request";
        }
    }
}
