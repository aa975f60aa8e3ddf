// The program as a person runs it in a terminal window: a pseudo-terminal on its standard
// streams, with standard output redirected to a file where a test says so.

#include "Platform/PreferencesSuite.hpp"
#include "support/FakeService.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::chrono::seconds patience(20);

struct TerminalSession : testing::Test {
    FakeService service;
    TempDir folder;

    TerminalSession() {
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    }
    std::vector<std::string> tarvo(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    /// Holds a select-graphic-rendition sequence (ESC [ digits and semicolons m): a style.
    static bool styled(const std::string& screen) {
        for (auto at = screen.find("\x1b["); at != std::string::npos; at = screen.find("\x1b[", at + 1)) {
            auto end = screen.find_first_not_of("0123456789;", at + 2);
            if (end != std::string::npos && screen[end] == 'm')
                return true;
        }
        return false;
    }
};

} // namespace

TEST_F(TerminalSession, QuestionsReachTheTerminalWhenOutputIsRedirected) {
    auto file = folder / "login.txt";
    PseudoTerminalChild child(tarvo({"login"}), {.setEnvironment = {{"TERM", "xterm"}}}, file);
    ASSERT_TRUE(child.waitFor("What is your email address?", patience)) << child.screen();
    child.type("ada@example.com\n");
    ASSERT_TRUE(child.waitFor("What is your password?", patience)) << child.screen();
    ASSERT_TRUE(child.waitForEchoOff(patience)) << child.screen();
    child.type("\x04"); // the end of input at the password question
    EXPECT_EQ(child.wait(patience), 1) << child.screen();

    auto written = readFile(file);
    EXPECT_THAT(written, HasSubstr("Login failed: "));
    EXPECT_THAT(written, Not(HasSubstr("What is your email address?")));
    EXPECT_FALSE(styled(written)) << "styles in a file";
}

TEST_F(TerminalSession, NoColorTurnsEveryStyleOff) {
    for (const auto& [noColor, expectStyles] : {std::pair<std::string, bool>{"", true}, {"1", false}}) {
        SCOPED_TRACE("NO_COLOR=" + noColor);
        ChildOptions options{.setEnvironment = {{"TERM", "xterm"}}};
        if (!noColor.empty())
            options.setEnvironment["NO_COLOR"] = noColor;
        PseudoTerminalChild child(tarvo({"login"}), options);
        ASSERT_TRUE(child.waitFor("What is your email address?", patience)) << child.screen();
        EXPECT_EQ(styled(child.screen()), expectStyles) << child.screen();
        child.type("\x04");
        EXPECT_EQ(child.wait(patience), 1) << child.screen();
        EXPECT_THAT(child.screen(), HasSubstr("Login failed: "));
        EXPECT_EQ(styled(child.screen()), expectStyles) << child.screen();
    }
}
