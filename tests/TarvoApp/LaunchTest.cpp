/*
 * Starts the built application offscreen as a child process, waits up to 30 seconds for its log
 * line about the main window, then sends SIGTERM and expects exit code 0 within 10 seconds.
 */
#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <csignal>

using namespace tarvo::test;

TEST(TarvoLaunch, OpensItsMainWindowAndQuitsOnRequest) {
    BackgroundChild app({(buildDir() / "app" / "Tarvo").string()},
                        {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}, {"TARVO_LOG", "1"}}});
    auto shown = app.waitForLine("main window shown", std::chrono::seconds(30), /*fromStderr=*/true);
    ASSERT_TRUE(shown.has_value());

    app.signal(SIGTERM);
    auto ended = app.wait(std::chrono::seconds(10));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->exitCode, 0) << ended->err;
}
