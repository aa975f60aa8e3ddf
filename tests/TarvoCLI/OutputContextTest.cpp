/*
 * Checks what a command prints and how its failures are worded, with string streams in place of
 * the terminal. The OutputContext tests build a context from a format, an interactive flag and
 * those streams, make one call, then compare the exact text that landed on output and on error.
 * JSON mode, text mode and a terminal as output each change that text. The CLIError tests need no
 * streams: they build an error from an xcodebuild log or from version mismatches and check the
 * message put together from it.
 */
#include "TarvoCLI/Output/OutputContext.hpp"
#include "Models/ReleaseVersionOverride.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

using namespace tarvo;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Owns the buffers that streams() points into, so it must outlive every OutputContext made from
// it. Calling streams() again gives new pointers to the same buffers, so text from several
// contexts adds up.
struct Streams {
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream error;
    StandardStreams streams() { return {.input = &input, .output = &output, .error = &error}; }
};

// Returns the message of the error that confirm throws, having checked its code on the way. If
// confirm returns instead of throwing, the result is "no failure", which matches none of the
// expected messages.
std::string confirmationFailure(OutputFormat format, bool interactive,
                                const std::string& question = "Publish unnotarized") {
    Streams s;
    try {
        OutputContext::make(format, interactive, s.streams(), {}).confirm(question, false);
    } catch (const CLIError& error) {
        EXPECT_EQ(error.code(), "confirmation_required");
        return error.message();
    }
    return "no failure";
}

} // namespace

TEST(OutputContext, ConfirmAsksOnlyWhenAPersonCanAnswer) {
    Streams s;
    s.input.str("n\n");
    // A true second argument settles the question at once: the result is true although "n" waits
    // in the input, and nothing is printed.
    for (auto format : {OutputFormat::text, OutputFormat::json})
        EXPECT_TRUE(OutputContext::make(format, false, s.streams(), {}).confirm("x", true));
    EXPECT_EQ(s.output.str() + s.error.str(), "");
    EXPECT_FALSE(OutputContext::make(OutputFormat::text, true, s.streams(), {}).confirm("Go on?", false));

    // JSON mode refuses to ask even when the session is interactive, and this message names the
    // format as the reason.
    EXPECT_EQ(confirmationFailure(OutputFormat::json, true),
              "Confirmation required: Publish unnotarized. Pass the corresponding override flag (e.g. --yes, "
              "--skip-notarization) to proceed in --format json.");
    auto nonInteractive =
        "Confirmation required: Publish unnotarized. Re-run interactively, or pass the "
        "corresponding override flag (e.g. --skip-notarization) to proceed non-interactively.";
    EXPECT_EQ(confirmationFailure(OutputFormat::text, false), nonInteractive);
    // When the run is both JSON and non-interactive, the non-interactive wording wins over the one
    // about --format json.
    EXPECT_EQ(confirmationFailure(OutputFormat::json, false), nonInteractive);
    // A question keeps its own mark: no full stop after it.
    EXPECT_THAT(
        confirmationFailure(OutputFormat::text, false, "Release without notarization?"),
        testing::StartsWith("Confirmation required: Release without notarization? Re-run interactively"));
}

TEST(OutputContext, EmitWritesOneJsonLineOrADangerLine) {
    // The quotes and slashes in the message test the escaping: in JSON the quotes gain a backslash
    // and the slashes stay bare, while the error stream gets the text unescaped.
    CLIError error("signing_key_not_found", "No key at a/b for \"x\".");
    Streams json;
    OutputContext::make(OutputFormat::json, false, json.streams(), {}).emit(error);
    EXPECT_EQ(json.output.str(),
              "{\"code\":\"signing_key_not_found\",\"message\":\"No key at a/b for \\\"x\\\".\"}\n");
    EXPECT_EQ(json.error.str(), "Error: No key at a/b for \"x\".\n");

    auto pretty = json.streams();
    pretty.outputIsTerminal = true;
    // Empties the output buffer, which still holds the compact line, so that StartsWith sees the
    // indented object written for a terminal.
    json.output.str({});
    OutputContext::make(OutputFormat::json, false, pretty, {}).emit(error);
    EXPECT_THAT(json.output.str(), StartsWith("{\n  \"code\""));

    Streams text;
    OutputContext::make(OutputFormat::text, false, text.streams(), {}).emit(error);
    // Text mode puts the message on output without the "Error: " prefix, and nothing goes to the
    // error stream.
    EXPECT_EQ(text.output.str(), "No key at a/b for \"x\".\n");
    EXPECT_EQ(text.error.str(), "");
}

TEST(OutputContext, JsonLinesKeepRecordsWhoseTextIsNotUtf8) {
    Streams json;
    // A lone 0xE9 byte is not valid UTF-8, and nlohmann's dump throws on such input by default.
    // The record must still be written, with the bad byte replaced by U+FFFD, which is EF BF BD in
    // UTF-8.
    OutputContext::make(OutputFormat::json, false, json.streams(), {})
        .writeJSONLine({{"name", "Caf\xe9"}, {"path", "/a/b"}});
    EXPECT_EQ(json.output.str(), "{\"name\":\"Caf\xef\xbf\xbd\",\"path\":\"/a/b\"}\n");
    EXPECT_EQ(json.error.str(), "");
}

TEST(OutputContext, JsonLinesWriteInvisibleControlsAsEscapes) {
    // Bidirectional and C1 controls would reorder or hide what a terminal shows of the line.
    const std::pair<const char*, const char*> cases[] = {
        {"a\u202Eb", "a\\u202Eb"},
        {"\u2067x\u2069", "\\u2067x\\u2069"},
        {"\u200E\u200F\u061C", "\\u200E\\u200F\\u061C"},
        {"\u202A\u202D", "\\u202A\\u202D"},
        {"c1\u0085\u009B\u0080", "c1\\u0085\\u009B\\u0080"},
        // Other characters, near ones included, stay as they are.
        {"caf\u00e9 \u2014 \u2070 \u00A0", "caf\u00e9 \u2014 \u2070 \u00A0"},
    };
    for (const auto& [text, written] : cases) {
        // The escaping has to hold in both layouts, the compact line and the indented form for a
        // terminal.
        for (bool pretty : {false, true}) {
            Streams json;
            auto streams = json.streams();
            streams.outputIsTerminal = pretty;
            OutputContext::make(OutputFormat::json, false, streams, {}).writeJSONLine({{"name", text}});
            const std::string line = json.output.str();
            // Searching for the value with its surrounding quotes matches the whole string,
            // whatever spacing the layout puts around it.
            EXPECT_THAT(line, HasSubstr(std::string("\"") + written + "\"")) << text;
            // Still valid JSON, and the same text.
            EXPECT_EQ(nlohmann::json::parse(line)["name"], text) << line;
        }
    }
}

TEST(OutputContext, InfoPrintsInTextModeOnly) {
    Streams json;
    OutputContext::make(OutputFormat::json, false, json.streams(), {}).info("Uploading");
    EXPECT_EQ(json.output.str() + json.error.str(), "");
    Streams text;
    // The styled part adds no escape codes here, so the two pieces join into plain "Uploading" and
    // a line end.
    OutputContext::make(OutputFormat::text, false, text.streams(), {})
        .info(TerminalText("Up") << primary("loading"));
    EXPECT_EQ(text.output.str(), "Uploading\n");
}

TEST(CLIError, ProvisioningProfileRequiredQuotesTheLastErrorLines) {
    auto guide = std::string("Guide: https://tarvo.example/help/provisioning-profiles");
    // An empty log adds no "xcodebuild reported:" section, so the guide link is the end of the
    // message.
    EXPECT_THAT(CLIError::provisioningProfileRequired("").message(), EndsWith(guide));
    EXPECT_THAT(CLIError::provisioningProfileRequired("").message(),
                StartsWith("The app's entitlements require a provisioning profile."));

    std::string tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines += (i == 3   ? "  ERROR: first\t"
                     : i == 7 ? "An Error: second"
                              : "line " + std::to_string(i)) +
                    std::string("\n\n");
    EXPECT_THAT(CLIError::provisioningProfileRequired(tenLines).message(),
                EndsWith(guide + "\n\nxcodebuild reported:\nERROR: first\nAn Error: second"));

    // With no error line in the log, the last three non-blank lines are quoted instead: of a, b,
    // c, d and e, that leaves c, d and e.
    EXPECT_THAT(CLIError::provisioningProfileRequired("a\nb\n  \nc\nd\ne\n").message(),
                EndsWith("xcodebuild reported:\nc\nd\ne"));
    EXPECT_EQ(CLIError::provisioningProfileRequired("").code(), "provisioning_profile_required");
}

TEST(CLIError, BuildVersionOverrideIgnoredNamesEachMismatchAndJoinsTheFixes) {
    using Mismatch = ReleaseVersionOverrideError::Mismatch;
    // The first mismatch is the build number and the second the marketing version, each given as
    // requested value, then the value found in the app.
    auto both = CLIError::buildVersionOverrideIgnored(
        ReleaseVersionOverrideError(Mismatch{"42", "7"}, Mismatch{"2.0", "1.9"}));
    EXPECT_EQ(both.code(), "build_version_override_ignored");
    EXPECT_THAT(both.message(),
                StartsWith("Requested build number 42 but the archived app has 7.\nxcodebuild "
                           "ignored CURRENT_PROJECT_VERSION"));
    EXPECT_THAT(both.message(),
                HasSubstr("\n\nRequested marketing version 2.0 but the archived app has 1.9."));
    // Two mismatches share a single "Fix:" sentence, with the two settings joined by "and set".
    EXPECT_THAT(both.message(),
                EndsWith("\n\nFix: set CFBundleVersion to $(CURRENT_PROJECT_VERSION) and set "
                         "CFBundleShortVersionString to $(MARKETING_VERSION) in your Info.plist, or enable "
                         "\"Generate Info.plist File\" (GENERATE_INFOPLIST_FILE = YES) in the target's build "
                         "settings."));

    auto one = CLIError::buildVersionOverrideIgnored(
        ReleaseVersionOverrideError(std::nullopt, Mismatch{"2.0", "1.9"}));
    EXPECT_THAT(one.message(), StartsWith("Requested marketing version 2.0"));
    EXPECT_THAT(one.message(),
                HasSubstr("Fix: set CFBundleShortVersionString to $(MARKETING_VERSION) in your"));
    // The first and last blank-line gaps are the same one, so the missing build mismatch leaves no
    // empty paragraph behind.
    EXPECT_EQ(one.message().find("\n\n"), one.message().rfind("\n\n"));
}
