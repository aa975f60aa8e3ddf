/*
 * Exercises Terminal on string streams, so that each test supplies the whole input in advance and
 * reads back what was written. Flags in StandardStreams say which streams count as terminals, and
 * an Environment passed in takes the place of the process's own. The tests cover questions,
 * tables, progress steps, the choice between output and error stream, and the cleaning of text
 * taken from data. Those that request an interruption run in a process of their own, because the
 * request outlives the step that made it.
 */
#include "TarvoCLI/Support/Terminal.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "TarvoCLI/Support/AppManagementSettingsPrompt.hpp"
#include "TarvoCLI/Support/ProgressStep.hpp"
#include "TarvoCLI/Support/PromptError.hpp"
#include "support/OwnProcess.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <sstream>

using namespace tarvo;
using testing::HasSubstr;
using testing::Not;

namespace {

// A Terminal whose streams are all pipes. The streams must be declared before `terminal`, which is
// given their addresses and is destroyed first.
struct Piped {
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream error;
    Terminal terminal;

    explicit Piped(const std::string& typed, TerminalRouting routing = TerminalRouting::text)
        : input(typed), terminal({.input = &input, .output = &output, .error = &error}, {}, routing) {}
};

} // namespace

TEST(Terminal, PromptsReadAnswersFromAPipeAndShowPlainLines) {
    // One line for each question below: the empty second line takes the default "Core", and the
    // "n" overrides a default of yes.
    Piped piped("Ada\n\nhunter2\nn\n");
    EXPECT_EQ(piped.terminal.ask("Name", "What is your name?"), "Ada");
    EXPECT_EQ(piped.terminal.ask("Team", "Which team?", std::string("Core")), "Core");
    EXPECT_EQ(piped.terminal.askSecret("Password", "What is your password?"), "hunter2");
    EXPECT_FALSE(piped.terminal.confirm("Delete it?", true));
    auto shown = piped.output.str();
    EXPECT_THAT(shown, HasSubstr("What is your name?"));
    EXPECT_THAT(shown, HasSubstr("Name: Ada"));
    EXPECT_THAT(shown, HasSubstr("Team: Core"));
    // Neither the answer nor a summary line may show the password.
    EXPECT_THAT(shown, Not(HasSubstr("hunter2")));
    EXPECT_THAT(shown, Not(HasSubstr("\x1b")));
    EXPECT_FALSE(piped.terminal.interactive());
}

TEST(Terminal, TheEndOfInputIsNeverConsent) {
    Piped confirmation("");
    // Even with a default of yes, the end of input means no; an empty line would have taken the
    // default.
    EXPECT_FALSE(confirmation.terminal.confirm("Publish?", true));

    // The answer is not understood, the question is asked again, and then the input ends.
    Piped retried("maybe\n");
    EXPECT_FALSE(retried.terminal.confirm("Publish?", true));
    EXPECT_THAT(retried.output.str(), HasSubstr("Please answer yes or no."));

    Piped text("");
    // A text question without a default has no answer to fall back on, so it throws.
    EXPECT_THROW(text.terminal.ask("Email", "What is your email address?"), PromptError);
    // The end of input is an error once nothing is left: the first call takes the unfinished line,
    // the second throws.
    Piped secret("no line feed at the end is still an answer");
    EXPECT_EQ(secret.terminal.askSecret("Password", "?"), "no line feed at the end is still an answer");
    EXPECT_THROW(secret.terminal.askSecret("Password", "?"), PromptError);
}

TEST(Terminal, ConfirmTakesTheDefaultForAnEmptyAnswer) {
    // The two empty lines take the default of their own call, first yes and then no. "YES" shows
    // that case does not matter.
    Piped piped("\n\nYES\n");
    EXPECT_TRUE(piped.terminal.confirm("Go on?", true));
    EXPECT_FALSE(piped.terminal.confirm("Go on?", false));
    EXPECT_TRUE(piped.terminal.confirm("Go on?", false));
}

TEST(Terminal, ChooseAsksAgainUntilANumberInRange) {
    // "0" is below the range and "three" is no number, so both are asked again. "2" is the number
    // shown to the user, and the result is the index 1.
    Piped piped("0\nthree\n2\n");
    EXPECT_EQ(piped.terminal.choose("Hosting", "Where?", {"Tarvo", "S3"}), 1u);
    EXPECT_THAT(piped.output.str(), HasSubstr("  1) Tarvo\n  2) S3\n"));
    EXPECT_THAT(piped.output.str(), HasSubstr("Hosting: S3"));
    // 7 is out of range and the input then ends, so the repeated question throws instead of
    // looping.
    Piped ended("7\n");
    EXPECT_THROW(ended.terminal.choose("Hosting", "Where?", {"Tarvo", "S3"}), PromptError);
}

TEST(Terminal, TablesPadColumnsAndStripControlCharactersFromCells) {
    Piped piped("");
    // Cells are cleaned before they are measured: "Café" has 5 bytes but 4 columns, and the escape
    // sequence after "Evil" adds none. The first column is thus 4 wide plus a gap of 2, and the
    // last one gets no padding.
    piped.terminal.table({"Name", "Bundle ID"}, {{"Caf\xc3\xa9", "com.a"}, {"Evil\x1b[2J", "com.longer.b"}});
    EXPECT_EQ(piped.output.str(), "Name  Bundle ID\n"
                                  "Café  com.a\n"
                                  "Evil  com.longer.b\n");
}

TEST(Terminal, ProgressStepsArePlainLinesAndPassFailuresOn) {
    Piped piped("");
    // The three texts are for the running, the successful and the failed step. On plain output a
    // new message adds a line, as there is no row to redraw.
    piped.terminal.progress({"Logging in", "Logged in successfully", "Failed to login"},
                            [](ProgressStep& step) { step.setMessage("Still logging in"); });
    // The failure line is written first, then the exception goes on to the caller unchanged.
    EXPECT_THROW(piped.terminal.progress({"Logging out", "Logged out", "Failed to logout"},
                                         [](ProgressStep&) { throw std::runtime_error("offline"); }),
                 std::runtime_error);
    EXPECT_EQ(piped.output.str(), "- Logging in\n- Still logging in\n✔ Logged in successfully\n"
                                  "- Logging out\n✖ Failed to logout\n");
}

TEST(Terminal, ALineFromAnotherThreadGoesAboveATurningSpinnerNeverIntoItsRow) {
    std::ostringstream error;
    ProgressStep::interject(error, "Waiting for another program");
    EXPECT_EQ(error.str(), "Waiting for another program\n") << "no spinner: the line alone";

    std::ostringstream output;
    error.str({});
    {
        ProgressStep step(output, -1, false, "Logging in");
        // Two streams are at work: the line goes to `error`, while the spinner's row is cleared
        // and redrawn on `output`.
        ProgressStep::interject(error, "Waiting for another program");
        step.finish(true, "Logged in successfully");
    }
    EXPECT_EQ(error.str(), "Waiting for another program\n");
    const std::string drawn = output.str();
    // The row is cleared before the line is written, and the spinner drawn again after it.
    const std::string clearedThenRedrawn = "\r\x1b[2K\r\x1b[2K";
    // The first half clears the row for the line; the second half is the start of the new drawing.
    // Finding them side by side shows that nothing else reached `output` in between.
    const std::size_t cleared = drawn.find(clearedThenRedrawn);
    ASSERT_NE(cleared, std::string::npos) << drawn;
    // Skips the spinner sign, which takes 3 bytes in UTF-8, and compares the 11 bytes of the blank
    // and "Logging in".
    EXPECT_EQ(drawn.substr(cleared + clearedThenRedrawn.size() + 3, 11), " Logging in") << drawn;
    EXPECT_THAT(drawn, testing::EndsWith("✔ Logged in successfully\n"));

    // Once the step has finished, a line is plain again.
    error.str({});
    output.str({});
    ProgressStep::interject(error, "Waiting for another program");
    // Nothing is drawn any more, so a finished step must not bring its row back.
    EXPECT_EQ(output.str(), "");
}

TEST(Terminal, ErrorsOnlyRoutingKeepsStandardOutputFree) {
    // With this routing the question goes to the error stream as well, which leaves standard
    // output for data alone.
    Piped piped("yes\n", TerminalRouting::errorsOnly);
    piped.terminal.alert(AlertKind::warning, "Careful");
    EXPECT_TRUE(piped.terminal.confirm("Proceed?", false));
    EXPECT_EQ(piped.output.str(), "");
    EXPECT_THAT(piped.error.str(), HasSubstr("⚠ Careful"));
}

TEST(Terminal, IsInteractiveOnlyOnTerminalsOutsideCI) {
    std::istringstream input;
    std::ostringstream output;
    StandardStreams terminals{.input = &input,
                              .output = &output,
                              .error = &output,
                              .inputIsTerminal = true,
                              .outputIsTerminal = true};
    struct Case {
        Environment environment;
        bool interactive;
    };
    // "true", "yes" and "1" mean CI in any case of letters. Blanks are not trimmed, so " true"
    // does not count, nor do "0", "false" or an empty value.
    const Case cases[] = {
        {{}, true},
        {{{"CI", "TRUE"}}, false},
        {{{"CI", "Yes"}}, false},
        {{{"CI", "1"}}, false},
        {{{"CI", "0"}}, true},
        {{{"CI", ""}}, true},
        {{{"CI", " true"}}, true},
        {{{"CI", "false"}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Terminal(terminals, c.environment).interactive(), c.interactive);
    auto piped = terminals;
    // A terminal for output is not enough: without one for input nobody can answer.
    piped.inputIsTerminal = false;
    EXPECT_FALSE(Terminal(piped, {}).interactive());
    EXPECT_TRUE(Terminal(terminals, {}).color());
    EXPECT_FALSE(Terminal(terminals, {{"TERM", "dumb"}}).color());
    EXPECT_FALSE(Terminal(terminals, {{"NO_COLOR", "1"}}).color());
    // NO_COLOR has an effect once it holds some text; set but empty it leaves color on.
    EXPECT_TRUE(Terminal(terminals, {{"NO_COLOR", ""}}).color());
}

TEST(Terminal, QuestionsAndSpinnersGoToTheTerminalWhenOutputIsRedirected) {
    std::istringstream input("y\n");
    std::ostringstream file;
    std::ostringstream screen;
    // Output is a file here, but input and error are terminals, which is enough to be interactive.
    Terminal terminal({.input = &input,
                       .output = &file,
                       .error = &screen,
                       .inputIsTerminal = true,
                       .errorIsTerminal = true},
                      {{"NO_COLOR", "1"}});
    EXPECT_TRUE(terminal.interactive());
    EXPECT_TRUE(terminal.confirm("Proceed?", false));
    terminal.progress({"Working", "Done", "Failed"}, [](ProgressStep&) {});
    terminal.alert(AlertKind::success, "Finished");
    EXPECT_THAT(screen.str(), HasSubstr("Proceed?"));
    EXPECT_THAT(screen.str(), HasSubstr("Done"));
    // The whole content is compared: the alert is a result and belongs in the file, the question
    // and the progress lines do not.
    EXPECT_EQ(file.str(), "✔ Finished\n");
}

TEST(TerminalText, SanitizingDropsControlsAndWholeEscapeSequences) {
    struct Case {
        std::string raw;
        std::string shown;
    };
    // A sequence that starts with ESC goes as a whole, up to its final letter or BEL. For the
    // single character U+009B just that character goes, so "2J" stays. Its literal is split
    // because "2" would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"My App", "My App"},
        {"Red\x1b[31mText\x1b[0m", "RedText"},
        {"Title\x1b]0;pwned\x07Rest", "TitleRest"},
        {"Bell\x07 and\rreturn", "Bell andreturn"},
        {"C1\xc2\x9b"
         "2J",
         "C12J"},
        {"Line\nbreak\ttab", "Linebreaktab"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},
        // Bidirectional overrides, embeddings, isolates and marks; other punctuation stays.
        {"Pay \u202Etxt.exe\u202C now", "Pay txt.exe now"},
        {"\u2066a\u2069\u200Fb\u061Cc\u2014d", "abc\u2014d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeForTerminal(c.raw), c.shown);
    // The second argument keeps line feeds, for text that may span lines.
    EXPECT_EQ(sanitizeForTerminal("a\nb", true), "a\nb");
}

TEST(AppManagementSettingsPrompt, AsksOnlyAtATerminalAndOnYesOnlySaysWhereTheSettingLives) {
    // Both input and output count as terminals, so the question is asked; "dumb" keeps escape
    // sequences out of the text that is compared.
    struct AtTerminal {
        std::istringstream input;
        std::ostringstream output;
        std::ostringstream error;
        Terminal terminal;
        explicit AtTerminal(const std::string& typed)
            : input(typed), terminal({.input = &input,
                                      .output = &output,
                                      .error = &error,
                                      .inputIsTerminal = true,
                                      .outputIsTerminal = true},
                                     {{"TERM", "dumb"}}) {}
    };
    const std::string question = "Open System Settings → Privacy & Security → App Management?";
    // An empty answer takes the default, which is yes here.
    AtTerminal yes("\n");
    AppManagementSettingsPrompt::offerToOpen(yes.terminal);
    EXPECT_THAT(yes.output.str(), HasSubstr("App Management permission needed"));
    EXPECT_THAT(yes.output.str(), HasSubstr(question));
    EXPECT_THAT(yes.output.str(), HasSubstr(AppManagementSettingsPrompt::settingsAddress()));

    AtTerminal no("n\n");
    AppManagementSettingsPrompt::offerToOpen(no.terminal);
    EXPECT_THAT(no.output.str(), Not(HasSubstr(AppManagementSettingsPrompt::settingsAddress())));
    // The end of input again counts as no, although the default is yes.
    AtTerminal ended("");
    AppManagementSettingsPrompt::offerToOpen(ended.terminal);
    EXPECT_THAT(ended.output.str(), Not(HasSubstr(AppManagementSettingsPrompt::settingsAddress())));

    // A pipe is never asked, whatever it holds: it is told where the setting lives.
    Piped piped("n\n");
    AppManagementSettingsPrompt::offerToOpen(piped.terminal);
    EXPECT_THAT(piped.output.str(), Not(HasSubstr(question)));
    EXPECT_THAT(piped.output.str(), HasSubstr(AppManagementSettingsPrompt::settingsAddress()));
    // The position is still 0, so the "n" remains for whoever reads the input next.
    EXPECT_EQ(piped.input.tellg(), 0) << "nothing was read";
}

// A step that ends after a signal asked the run to end tells no success: the run ends by the
// signal. Only a step whose effect others see once sent tells how it ended.
TEST(Terminal, AStepThatEndsAfterARequestToEndFailsAsInterrupted) {
    // A requested interruption stays in force for the whole process and would make steps in later
    // tests fail, so the body runs in a separate one.
    if (test::ranInOwnProcess())
        return;
    Piped piped("");
    // The step's function returns normally; it is `progress` that notices the request afterwards,
    // prints the failure text and throws.
    EXPECT_THROW(
        piped.terminal.progress({"Creating DMG", "DMG created", "Failed to create DMG"},
                                [](ProgressStep&) { interruptCleanup::requestInterruption(SIGINT); }),
        interruptCleanup::Interrupted);
    EXPECT_THAT(piped.output.str(), Not(HasSubstr("DMG created")));
    EXPECT_THAT(piped.output.str(), HasSubstr("Failed to create DMG"));

    // A step that runs to its answer under a shield is told as it ended.
    const interruptCleanup::InterruptionShield issuing;
    // The earlier SIGINT request is still pending; the shield above lets this step start and
    // report success all the same.
    piped.terminal.progress({"Issuing license", "License issued", "Failed to issue license"},
                            [](ProgressStep&) {});
    EXPECT_THAT(piped.output.str(), HasSubstr("License issued"));
}

TEST(Terminal, AnUploadThatEndedAfterARequestToEndIsToldAsItEnded) {
    if (test::ranInOwnProcess())
        return;
    Piped piped("");
    // The fourth value, true, marks a step that reports its own outcome: the upload has taken
    // place, and calling it failed would be wrong.
    piped.terminal.progress({"Uploading release", "Release uploaded", "Failed to upload release", true},
                            [](ProgressStep&) { interruptCleanup::requestInterruption(SIGTERM); });
    EXPECT_THAT(piped.output.str(), HasSubstr("Release uploaded"));
    // The request is still pending after the upload, so the next step throws before its first line
    // is printed.
    EXPECT_THROW(
        piped.terminal.progress({"Signing DMG", "DMG signed", "Failed to sign DMG"}, [](ProgressStep&) {}),
        interruptCleanup::Interrupted)
        << "no new step starts";
    EXPECT_THAT(piped.output.str(), Not(HasSubstr("Signing DMG")));
}
