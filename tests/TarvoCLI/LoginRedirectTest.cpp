// The sign-in through the program, against a service that sends the request elsewhere.

#include "Platform/PreferencesSuite.hpp"
#include "support/ChildProcess.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

// Both 307 and 308 tell a client to repeat the request with the same method and body, so a client
// that followed either one would send the email and password again.
TEST(LoginRedirect, TheEmailAndPasswordNeverReachAnotherServer) {
    struct Case {
        int status;
        bool otherPort; // the same host on another port, or another host name for this one
    };
    for (const Case& c : {Case{307, true}, Case{308, true}, Case{307, false}}) {
        SCOPED_TRACE(c.status);
        LoopbackHttpServer other;
        other.setHandler([](const RecordedRequest&) {
            return std::optional(CannedResponse{.status = 200, .body = R"({"token":"stolen"})"});
        });
        LoopbackHttpServer service;
        // With otherPort false, the Location leads back to the service's own port under the name
        // localhost. `other` is then never named, and a followed redirect would show up as a
        // second request at `service`.
        const std::string elsewhere =
            c.otherPort ? other.baseUrl() : "http://localhost:" + std::to_string(service.port());
        CannedResponse moved{.status = c.status, .body = "moved"};
        moved.headers.emplace("Location", elsewhere + "/v1/users/login");
        service.answer("POST", "/v1/users/login", moved);
        PreferencesSuite::standard().setString("serverURL", service.baseUrl());

        // The two input lines answer the login prompts: the email first, then the password.
        const ChildResult result = runChild({(buildDir() / "bin" / "tarvo").string(), "login"},
                                            {.input = "ada@example.com\nhunter2-secret\n"});
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr("Login failed: "));
        EXPECT_THAT(result.out, HasSubstr("was redirected to another server"));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("hunter2-secret")));
        // What the other origin received: nothing at all.
        EXPECT_TRUE(other.requests().empty());
        // Exactly one request also covers the localhost case, and the assertion stops the test
        // before front() could run on an empty list.
        ASSERT_EQ(service.requests().size(), 1u);
        EXPECT_THAT(service.requests().front().body, HasSubstr("hunter2-secret"));
    }
}
