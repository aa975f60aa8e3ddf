// The program as a person runs it in a terminal window: a pseudo-terminal on its standard
// streams, with standard output redirected to a file where a test says so.

#include "Platform/PreferencesSuite.hpp"
#include "Platform/Unicode.hpp"
#include "support/FakeService.hpp"
#include "support/PseudoTerminal.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <sstream>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

// The limit for a single wait, not for a test: one with several waits can take several times as
// long before it fails.
constexpr std::chrono::seconds patience(20);

// Starts the built program as a child process on a pseudo-terminal, with a FakeService for it to
// talk to. The tests type answers, wait for text on the screen, and examine the raw bytes, escape
// sequences included.
struct TerminalSession : testing::Test {
    FakeService service;
    TempDir folder;

    TerminalSession() {
        // Must happen before the child starts: its command line does not name the service, so the
        // address reaches it through the shared preferences.
        PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    }
    std::vector<std::string> tarvo(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {(buildDir() / "bin" / "tarvo").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    /// Answers the questions of `tarvo login` with a password the service refuses.
    static void answerLoginWrongly(PseudoTerminalChild& child) {
        // A failed ASSERT leaves this helper alone; the calling test goes on with its own checks.
        ASSERT_TRUE(child.waitFor("What is your email address?", patience)) << child.screen();
        child.type("ada@example.com\n");
        ASSERT_TRUE(child.waitFor("What is your password?", patience)) << child.screen();
        // Typing before the echo is off would put the password on the screen.
        ASSERT_TRUE(child.waitForEchoOff(patience)) << child.screen();
        child.type("wrong\n");
        EXPECT_EQ(child.wait(patience), 1) << child.screen();
    }
    /// Holds a select-graphic-rendition sequence (ESC [ digits and semicolons m): a style.
    static bool styled(const std::string& screen) {
        // The search goes on one character after each hit, so cursor sequences such as ESC [5A are
        // passed over until a style is found.
        for (auto at = screen.find("\x1b["); at != std::string::npos; at = screen.find("\x1b[", at + 1)) {
            // Skips ESC and the bracket, then the parameters: in ESC [1;32m the scan stops at the
            // "m", in ESC [5A at the "A". A sequence cut off at the end gives `npos` and does not
            // count.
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
    // The question was seen on the terminal above, so it must not be in the file as well.
    EXPECT_THAT(written, Not(HasSubstr("What is your email address?")));
    EXPECT_FALSE(styled(written)) << "styles in a file";
}

TEST_F(TerminalSession, NoColorTurnsEveryStyleOff) {
    for (const auto& [noColor, expectStyles] : {std::pair<std::string, bool>{"", true}, {"1", false}}) {
        SCOPED_TRACE("NO_COLOR=" + noColor);
        ChildOptions options{.setEnvironment = {{"TERM", "xterm"}}};
        // The empty value stands for no NO_COLOR entry at all, not for one set to nothing.
        if (!noColor.empty())
            options.setEnvironment["NO_COLOR"] = noColor;
        PseudoTerminalChild child(tarvo({"login"}), options);
        ASSERT_TRUE(child.waitFor("What is your email address?", patience)) << child.screen();
        EXPECT_EQ(styled(child.screen()), expectStyles) << child.screen();
        child.type("\x04");
        EXPECT_EQ(child.wait(patience), 1) << child.screen();
        EXPECT_THAT(child.screen(), HasSubstr("Login failed: "));
        // Checked again after the end, so that the failure message is covered as well as the
        // question.
        EXPECT_EQ(styled(child.screen()), expectStyles) << child.screen();
    }
}

TEST_F(TerminalSession, WrappedQuestionsAndSpinnersAreRedrawnWhole) {
    // Twelve columns: the email question and its answer take five rows, the password question
    // three; each summary must be drawn from the first of them, and the spinner keeps to one.
    PseudoTerminalChild child(tarvo({"login"}), {.setEnvironment = {{"TERM", "xterm"}}}, std::nullopt, 12);
    answerLoginWrongly(child);

    const std::string& screen = child.screen();
    // The text below has 51 columns, and 51 / 12 rounds up to five rows. The sequence goes up five
    // rows, returns to the first column and clears everything below.
    EXPECT_THAT(screen, HasSubstr("\x1b[5A\r\x1b[J"))
        << "? Email What is your email address? ada@example.com";
    // The typed password is not echoed, so the question alone counts: 34 columns, or three rows.
    EXPECT_THAT(screen, HasSubstr("\x1b[3A\r\x1b[J")) << "? Password What is your password? ";
    // Going up one row would mean the wrapping had been ignored, leaving the upper rows behind.
    EXPECT_THAT(screen, Not(HasSubstr("\x1b[1A")));
    // A one-column spinner sign, a blank and "Logging in" would fill all 12 columns; the shortened
    // text takes 11 and leaves the last one free.
    EXPECT_THAT(screen, HasSubstr(" Logging …"));
    EXPECT_THAT(screen, Not(HasSubstr("Logging in")));
}

TEST_F(TerminalSession, ADumbTerminalGetsPlainLines) {
    PseudoTerminalChild child(tarvo({"login"}), {.setEnvironment = {{"TERM", "dumb"}}});
    answerLoginWrongly(child);
    EXPECT_THAT(child.screen(), Not(HasSubstr("\x1b"))) << child.screen();
    // The echoed answer stays and the summary follows on its own line, as nothing can be redrawn
    // here. The terminal turns each line feed into "\r\n".
    EXPECT_THAT(child.screen(), HasSubstr("ada@example.com\r\n✔ Email: ada@example.com\r\n"));
    EXPECT_THAT(child.screen(), HasSubstr("- Logging in\r\n"));
}

TEST_F(TerminalSession, HelpIsWrappedToTheTerminalsWidth) {
    PseudoTerminalChild child(tarvo({"release", "--help"}), {.setEnvironment = {{"TERM", "xterm"}}},
                              std::nullopt, 60);
    EXPECT_EQ(child.wait(patience), 0) << child.screen();
    std::size_t widest = 0;
    std::istringstream lines(child.screen());
    // Lines end in "\r\n" on the terminal, so the part from the carriage return on is cut off
    // before measuring. The width is counted in columns, as a character may take several bytes.
    for (std::string line; std::getline(lines, line);)
        widest = std::max(widest, displayWidth(line.substr(0, line.find('\r'))));
    EXPECT_LE(widest, 60u) << child.screen();
    // A long description goes on in its own column.
    EXPECT_THAT(child.screen(), HasSubstr("  --no-dmg                Output as ZIP instead of DMG\r\n"
                                          "                          (skips codesigning and\r\n"));
}
