/*
 * Pins what a user sees from the command tree: help layouts, exit statuses, the wording of usage
 * errors and the rule that the value of an unknown option is not echoed. Most tests pass an
 * argument list to a CommandRunner and compare the status and the two output texts it returns; the
 * integer test builds a CommandTree of its own and parses with it directly. Usage errors are
 * expected to give status 64 and text on standard error, help to give status 0 and text on
 * standard output.
 */
#include "TarvoCLI/Commands/CommandTree.hpp"
#include "CommandRunner.hpp"
#include "Platform/PreferencesSuite.hpp"

#include <gmock/gmock.h>

using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(CommandTree, RootAloneShowsHelpWithDiscussionAndSubcommandsInOrder) {
    CommandRunner runner;
    auto result = runner.run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("A utility for publishing Mac apps with Tarvo."));
    EXPECT_THAT(result.out, HasSubstr("  tarvo products create -b com.example.App --name \"Pro License\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Learn More:\n  https://tarvo.example/help/command-line/\n"));
    // The surrounding spaces match a name in the subcommand listing and not the same word in
    // running text. They also keep "  install " from matching inside "uninstall".
    auto install = result.out.find("  install ");
    auto postArchive = result.out.find("  post-archive ");
    auto uninstall = result.out.find("  uninstall ");
    ASSERT_NE(install, std::string::npos);
    EXPECT_LT(install, postArchive);
    EXPECT_LT(postArchive, uninstall);
    EXPECT_EQ(runner.run({"--help"}).out, result.out);
}

TEST(CommandTree, SubcommandHelpHasItsOwnTextOnly) {
    CommandRunner runner;
    auto result = runner.run({"post-archive", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("Xcode archive post-action"));
    EXPECT_THAT(result.out, HasSubstr("Learn More: https://tarvo.example/help/xcode-post-archive-action"));
    EXPECT_THAT(result.out, HasSubstr("USAGE: tarvo post-archive"));
    EXPECT_THAT(result.out, Not(HasSubstr("Quick Start")));
}

// Status 64 is the conventional EX_USAGE. It keeps a command line that could not be parsed apart
// from a command that ran and failed, which exits with 1.
TEST(CommandTree, UsageErrorsExitWith64AndNameTheProblem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    // install takes no argument, so its first extra word is the problem; post-archive accepts one,
    // so the second is the one reported.
    const Case cases[] = {
        {{"--no-such-option"}, "--no-such-option"},
        {{"dmg-template"}, "dmg-template"},
        {{"install", "extra"}, "extra"},
        {{"post-archive", "one", "two"}, "two"},
    };
    for (const auto& c : cases) {
        // A new runner for each case, because run() empties the streams but not openedUrls. The
        // list must stay empty: a rejected command line has to stop before a command acts.
        CommandRunner runner;
        auto result = runner.run(c.arguments);
        EXPECT_EQ(result.status, 64) << c.named;
        EXPECT_THAT(result.err, HasSubstr("Error: ")) << c.named;
        EXPECT_THAT(result.err, HasSubstr(c.named));
        EXPECT_THAT(result.err, HasSubstr("USAGE: tarvo"));
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(runner.openedUrls.empty());
    }
}

TEST(CommandTree, VersionIsPrintedBare) {
    CommandRunner runner;
    auto result = runner.run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "0.1.0\n");
}

TEST(CommandTree, TheHelpSubcommandShowsTheNamedCommandsHelp) {
    CommandRunner runner;
    // Both runs share one runner, and C++ does not fix which goes first. That does not matter,
    // since run() clears the streams at its start and returns copies of the texts.
    EXPECT_EQ(runner.run({"help", "config", "clear"}).out, runner.run({"config", "clear", "--help"}).out);
    auto root = runner.run({"help"});
    EXPECT_EQ(root.status, 0);
    EXPECT_EQ(root.out, runner.run({}).out);
    // help is a subcommand like the others and can describe itself; its usage line shows that it
    // takes a path of several names, such as "config clear" above.
    EXPECT_THAT(runner.run({"help", "help"}).out, HasSubstr("USAGE: tarvo help [<subcommand> ...]\n"));
    auto unknown = runner.run({"help", "dmg-template"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_THAT(unknown.err, HasSubstr("dmg-template"));
}

// Builds a small command of its own so that the decimal rule is tested as a property of the tree,
// not of options that the shipped commands happen to declare.
TEST(CommandTree, IntegerOptionsOfEveryCommandAreDecimal) {
    // A command added to the tree later, with plain integer options of its own, one of them in an
    // option group.
    struct Counting : tarvo::Command {
        // A plain 64-bit integer and an optional int, so the rule is tried on both ways of binding
        // a value, at the top level of the command and inside an option group.
        std::int64_t count = 0;
        std::optional<int> limit;
        void configure(CLI::App& app) override {
            app.add_option("--count", count, "How many");
            app.add_option_group("LIMITS")->add_option("--limit", limit, "At most");
        }
        int run(tarvo::CommandEnvironment&) override { return 0; }
    };
    // Read as octal, "012" would be 10, and "0x12" read as hexadecimal would be 18; the first must
    // give 12 and the second must be refused. The twenty-digit count does not fit in 64 bits and
    // must be refused too, not cut down to a number that fits.
    const std::tuple<const char*, const char*, std::optional<std::int64_t>> cases[] = {
        {"--count", "12", 12},
        {"--count", "012", 12},
        {"--count", "0x12", std::nullopt},
        {"--count", "99999999999999999999", std::nullopt},
        {"--limit", "012", 12},
        {"--limit", "0x12", std::nullopt},
    };
    for (const auto& [option, text, expected] : cases) {
        // Parsed values stay in the command, so each case gets a new tree in which count is 0 and
        // limit is unset again.
        tarvo::CommandTree tree("tarvo", "Test");
        auto& command = tree.add<Counting>(tree.root(), "count", "Counts");
        std::vector<const char*> argv = {"tarvo", "count", option, text};
        if (expected) {
            tree.root().parse(static_cast<int>(argv.size()), argv.data());
            // An unset limit turns into -1, which equals none of the expected values, so an option
            // that was accepted but never stored fails here.
            EXPECT_EQ(std::string(option) == "--count" ? command.count : command.limit.value_or(-1),
                      *expected)
                << text;
        } else {
            // Parsing through root() does not pass through Tarvo::main, so the parser's exception
            // arrives as its own type instead of as exit status 64.
            EXPECT_THROW(tree.root().parse(static_cast<int>(argv.size()), argv.data()), CLI::ValidationError)
                << option << " " << text;
        }
    }
}

TEST(CommandTree, HelpShowsPlaceholdersRequiredOptionsInTheUsageAndHelpLast) {
    CommandRunner runner;
    // The two required options stand by name in the usage line, while the optional ones are folded
    // into [<options>].
    auto create = runner.run({"products", "create", "--help"});
    EXPECT_EQ(create.status, 0);
    // The whole text is compared, so the spacing counts. Descriptions start after 26 columns:
    // "--name <name>" with its indent takes 15 and is padded, while "--identifier <identifier>"
    // takes 27 and pushes its description to the next line. A changed option name can therefore
    // move text between lines.
    EXPECT_EQ(create.out, "OVERVIEW: Create a new licensing product\n"
                          "\n"
                          "Exits with status 0 when it is done, cancelled or finds nothing to list, and\n"
                          "with 1 after a reported failure.\n"
                          "\n"
                          "USAGE: tarvo products create --bundle-id <bundle-id> --name <name> [<options>]\n"
                          "\n"
                          "OPTIONS:\n"
                          "  -b, --bundle-id <bundle-id>\n"
                          "                          Bundle identifier of the app\n"
                          "  --name <name>           Product name\n"
                          "  --identifier <identifier>\n"
                          "                          Unique product identifier (default: slug of the name)\n"
                          "  --device-limit <device-limit>\n"
                          "                          Maximum devices per license (default: 1)\n"
                          "  --duration-days <duration-days>\n"
                          "                          License duration in days (omit for perpetual)\n"
                          "  -h, --help              Show help information.\n"
                          "\n");

    // Positional arguments come before the required option in the usage and have a section of
    // their own ahead of OPTIONS. The long list of fields wraps to the same column as its first
    // line.
    auto release = runner.run({"config", "set", "release", "-h"});
    EXPECT_EQ(release.status, 0);
    EXPECT_EQ(release.out, "OVERVIEW: Set a release configuration value\n"
                           "\n"
                           "USAGE: tarvo config set release <field> <value> --bundle-id <bundle-id>\n"
                           "\n"
                           "ARGUMENTS:\n"
                           "  <field>                 Field to set (codesign-identity, keychain-profile,\n"
                           "                          dmg-enabled, show-watermark, dmg-background)\n"
                           "  <value>                 Value to set\n"
                           "\n"
                           "OPTIONS:\n"
                           "  -b, --bundle-id <bundle-id>\n"
                           "                          Bundle identifier of the app\n"
                           "  -h, --help              Show help information.\n"
                           "\n");

    // Groups point to the help of their subcommands; flags and optional arguments are bracketed,
    // and a line short enough lists every option.
    EXPECT_THAT(runner.run({"config"}).out, HasSubstr("USAGE: tarvo config <subcommand>\n"));
    EXPECT_THAT(runner.run({"config"}).out,
                HasSubstr("  See 'tarvo help config <subcommand>' for detailed help.\n"));
    EXPECT_THAT(runner.run({"licenses", "revoke", "-h"}).out,
                HasSubstr("USAGE: tarvo licenses revoke <id> --bundle-id <bundle-id>\n"
                          "       [--activation <activation>] [--yes]\n"));
    EXPECT_THAT(runner.run({"config", "show", "-h"}).out,
                HasSubstr("USAGE: tarvo config show [<section>] --bundle-id <bundle-id>\n"));
}

TEST(CommandTree, ParserErrorsSpeakTheUsersWordsInOrder) {
    // helpOf is the deepest command that was recognised before the error. "products lst" points to
    // tarvo products, also when asked through help, while stray words after "config clear" point
    // to tarvo config clear.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        std::string helpOf;
    };
    // A leading hyphen alone does not decide whether a word is shown. After an unknown option,
    // -wJalrSECRET and --wJalr/K7MDENG are withheld as values, yet --s3-key is named although it
    // follows the unknown --verbose. The last case differs from -xSECRET: -b is a known option, so
    // the joined word is repeated in full, together with the two spellings that work.
    const Case cases[] = {
        {{"products", "lst", "-b", "com.x"},
         "Unknown command 'lst'. Valid commands: list, create, update, delete.",
         "tarvo products"},
        {{"help", "products", "lst"},
         "Unknown command 'lst'. Valid commands: list, create, update, delete.",
         "tarvo products"},
        {{"config", "clear", "-b", "com.x", "one", "two"},
         "Unexpected arguments: one two",
         "tarvo config clear"},
        // What follows an unknown option is its value, never shown: the option may be a
        // misspelt secret one.
        {{"config", "clear", "-b", "com.x", "--s3-secret-acess-key", "wJalrXUtnFEMI", "two"},
         "Unexpected arguments: --s3-secret-acess-key two",
         "tarvo config clear"},
        {{"config", "clear", "-b", "com.x", "--s3-secret-acess-key=wJalrXUtnFEMI"},
         "Unexpected argument: --s3-secret-acess-key",
         "tarvo config clear"},
        // Nor a value that begins with "-", given to a long or a short option, as the next word,
        // after "=" or joined.
        {{"config", "clear", "-b", "com.x", "--s3-secret-acess-key", "-wJalrSECRET"},
         "Unexpected argument: --s3-secret-acess-key",
         "tarvo config clear"},
        {{"config", "clear", "-b", "com.x", "--s3-secret-acess-key", "--wJalr/K7MDENG", "two"},
         "Unexpected arguments: --s3-secret-acess-key two",
         "tarvo config clear"},
        {{"config", "clear", "-b", "com.x", "--s3-secret-acess-key=-wJalrSECRET"},
         "Unexpected argument: --s3-secret-acess-key",
         "tarvo config clear"},
        {{"config", "clear", "-b", "com.x", "-x", "-wJalrSECRET", "--verbose", "--s3-key", "SECRET"},
         "Unexpected arguments: -x --verbose --s3-key",
         "tarvo config clear"},
        {{"config", "clear", "-b", "com.x", "-xSECRET"}, "Unexpected argument: -x", "tarvo config clear"},
        // Nor when the parser took the value for an argument of the command.
        {{"config", "show", "-b", "com.x", "--s3-secret-acess-key", "wJalrSECRET"},
         "Unexpected argument: --s3-secret-acess-key",
         "tarvo config show"},
        {{"config", "clear", "-b"}, "Missing value for '--bundle-id <bundle-id>'", "tarvo config clear"},
        {{"licenses", "list", "-b", "com.x", "--status", "Active"},
         "--status: the value 'Active' is not one of active, trialing, past_due, canceled, paused, expired, "
         "permanent.",
         "tarvo licenses list"},
        {{"config", "clear", "-bcom.x"},
         "Unknown option '-bcom.x'. Give the value as the next word (-b com.x) or as --bundle-id=com.x.",
         "tarvo config clear"},
    };
    for (const auto& c : cases) {
        CommandRunner runner;
        auto result = runner.run(c.arguments);
        EXPECT_EQ(result.status, 64) << c.message;
        // The first line is compared in full, so an extra word in the message fails the test. If
        // the text has no newline, find gives npos and substr returns all of it.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), "Error: " + c.message);
        // The blank line before USAGE is part of the format. The match stops at the command's name
        // because its arguments and options follow on the same line.
        EXPECT_THAT(result.err, HasSubstr("\n\nUSAGE: " + c.helpOf));
        EXPECT_THAT(result.err, HasSubstr("  See '" + c.helpOf + " --help' for more information.\n"));
        EXPECT_EQ(result.out, "");
    }

    // The value as the next word, or joined to the long name with "=", is taken.
    CommandRunner runner;
    EXPECT_EQ(runner.run({"config", "clear", "--bundle-id=com.x"}).status, 0);
    EXPECT_EQ(runner.run({"config", "clear", "-b", "com.x"}).status, 0);
}

// Whether an option is known depends on where it stands: --sparkle-private-key is refused between
// config and show. Each list puts the value in capitals so that it can be searched for.
TEST(CommandTree, NoUsageErrorShowsTheValueOfAnUnknownOption) {
    // Before the subcommand, between groups, after it and on the help command's road: the
    // value of an option that is not known there may be a secret.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--s3-secret-acess-key=SECRET", "release", "App.app"},
        {"--s3-secret-access-key", "SECRET", "release", "App.app"},
        {"--bad", "SECRET", "apps", "list"},
        {"--bad", "-SECRET", "apps", "list"},
        {"-xSECRET", "apps", "list"},
        {"apps", "-xSECRET", "list"},
        {"apps", "--bad=SECRET", "list"},
        {"apps", "list", "--bad", "SECRET"},
        {"--bad", "SECRET"},
        {"--bad=SECRET"},
        {"help", "--bad=SECRET"},
        {"help", "--bad", "SECRET"},
        {"help", "apps", "-xSECRET"},
        {"help", "apps", "--bad=SECRET", "list"},
        {"config", "--sparkle-private-key", "SECRET", "show", "-b", "com.x"},
    };
    for (const auto& arguments : commandLines) {
        CommandRunner runner;
        const auto result = runner.run(arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(result.status, 64);
        // This prefix fits both the singular "argument:" and the plural "arguments:", as the
        // number of words reported differs between the command lines.
        EXPECT_THAT(result.err, StartsWith("Error: Unexpected argument"));
        // Both streams are searched, so a value repeated in help text on standard output would be
        // caught as well. The match is case-sensitive, so "secret" inside an option's name does
        // not trigger it.
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("SECRET")));
    }
}

// The cases use the em dash (U+2014), the en dash (U+2013), the minus sign (U+2212) and a hyphen
// followed by an en dash. Encoded as UTF-8, the first three do not begin with the byte of "-",
// which is why a parser takes such words for plain arguments.
TEST(CommandTree, AnOptionTypedWithATypographicDashIsNamedAndItsValueNeverShown) {
    // What "smart dashes" make of "--": the parser takes the option and its value for arguments.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"release", "\u2014s3-secret-access-key", "SECRET"}, "'\u2014s3-secret-access-key'"},
        {{"release", "App.app", "\u2013s3-secret-access-key", "SECRET"}, "'\u2013s3-secret-access-key'"},
        {{"release", "App.app", "\u2014s3-secret-access-key=SECRET"}, "'\u2014s3-secret-access-key'"},
        {{"release", "App.app", "\u2212\u2212s3-secret-access-key", "SECRET"},
         "'\u2212\u2212s3-secret-access-key'"},
        {{"release", "App.app", "-\u2013s3-secret-access-key", "SECRET"}, "'-\u2013s3-secret-access-key'"},
        {{"config", "show", "-b", "com.x", "\u2014sparkle-private-key", "SECRET"},
         "'\u2014sparkle-private-key'"},
        {{"setup", "App.app", "\u2013b", "SECRET"},
         "'\u2013b'. Options begin with hyphens typed as such: -b."},
    };
    for (const auto& [arguments, named] : cases) {
        CommandRunner runner;
        const auto result = runner.run(arguments);
        SCOPED_TRACE(testing::PrintToString(arguments));
        EXPECT_EQ(result.status, 64);
        // The expected name includes its closing quote, so for "=SECRET" the message must cut the
        // word at the equals sign instead of quoting all of it.
        EXPECT_THAT(result.err, StartsWith("Error: Unknown option " + named));
        EXPECT_THAT(result.out + result.err, Not(HasSubstr("SECRET")));
    }
    CommandRunner runner;
    // The suggestion uses two hyphens before a long name and one before a single letter: here
    // --s3-bucket, in the last case above -b.
    EXPECT_THAT(runner.run({"release", "\u2014s3-bucket", "x"}).err,
                HasSubstr("Options begin with hyphens typed as such: --s3-bucket."));
}

TEST(CommandTree, AnIgnoredServerAddressIsReportedOnceOnStandardError) {
    // This suite is not handed to the runner. The command finds the setting through the shared
    // suite name, so the value has to be stored under that name before the run.
    auto suite = tarvo::PreferencesSuite::named(tarvo::PreferencesSuite::sharedSuiteName);
    CommandRunner runner;
    suite->setString("serverURL", "http://updates.example.com");
    auto result = runner.run({"config", "clear", "-b", "com.x"});
    EXPECT_EQ(result.status, 0);
    const std::string warning =
        "Warning: The serverURL setting \"http://updates.example.com\" is not used: the "
        "service is reached over https only (or http to this computer). Using "
        "https://api.tarvo.example.\n";
    // Comparing the whole of standard error shows that the warning is printed once and with
    // nothing beside it. The refused address is not an error: the command goes on with the
    // built-in one and exits with 0.
    EXPECT_EQ(result.err, warning);
    EXPECT_THAT(result.out, Not(HasSubstr("serverURL")));

    // An https address and an http address on the loopback interface are both taken silently. The
    // runner can be reused because each run empties the error text, so the earlier warning is not
    // seen again.
    for (const char* taken : {"https://api.example.com", "http://127.0.0.1:8080"}) {
        suite->setString("serverURL", taken);
        EXPECT_EQ(runner.run({"config", "clear", "-b", "com.x"}).err, "") << taken;
    }
}
