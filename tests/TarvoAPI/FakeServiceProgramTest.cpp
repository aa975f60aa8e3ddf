/*
 * Starts the FakeService program as a child process, takes the address it prints, and talks to it
 * with a real APIClient before stopping it with SIGTERM. Each step feeds the next: the printed
 * line gives the client its base URL, and registering gives the token that getUser then sends.
 */
#include "APITestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <csignal>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

TEST(FakeServiceProgram, PrintsItsBaseUrlAndServesUntilInterrupted) {
    BackgroundChild program({(buildDir() / "tests" / "FakeService").string()});
    auto line = program.waitForLine("http://127.0.0.1:", 20s);
    ASSERT_TRUE(line.has_value());
    std::string baseUrl = line->substr(line->find("http://"));
    // Url::parse should get the address alone, without the line's ending. The cast matters because
    // std::isspace is undefined for a negative char.
    while (!baseUrl.empty() && std::isspace(static_cast<unsigned char>(baseUrl.back())))
        baseUrl.pop_back();

    auto token = std::make_shared<FixedToken>(std::nullopt);
    APIClient client(*Url::parse(baseUrl), token);
    AuthResponse auth =
        client.registerUser({.email = "me@example.com", .password = SecretText("pw"), .name = "Me"});
    token->set(auth.token.reveal());
    EXPECT_EQ(client.getUser().email, "me@example.com");

    program.signal(SIGTERM);
    auto result = program.wait(20s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, std::optional(0));
}
