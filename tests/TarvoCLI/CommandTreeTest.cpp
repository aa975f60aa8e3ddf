#include "TarvoCLI/Commands/CommandTree.hpp"
#include "CommandRunner.hpp"

#include <gmock/gmock.h>

using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

TEST(CommandTree, RootAloneShowsHelpWithDiscussionAndSubcommandsInOrder) {
    CommandRunner runner;
    auto result = runner.run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("A utility for publishing Mac apps with Tarvo."));
    EXPECT_THAT(result.out, HasSubstr("  tarvo products create -b com.example.App --name \"Pro License\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Learn More:\n  https://tarvo.example/help/command-line/\n"));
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

TEST(CommandTree, UsageErrorsExitWith64AndNameTheProblem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string named;
    };
    const Case cases[] = {
        {{"--no-such-option"}, "--no-such-option"},
        {{"dmg-template"}, "dmg-template"},
        {{"install", "extra"}, "extra"},
        {{"post-archive", "one", "two"}, "two"},
    };
    for (const auto& c : cases) {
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
    EXPECT_EQ(runner.run({"help", "config", "clear"}).out, runner.run({"config", "clear", "--help"}).out);
    auto root = runner.run({"help"});
    EXPECT_EQ(root.status, 0);
    EXPECT_EQ(root.out, runner.run({}).out);
    auto unknown = runner.run({"help", "dmg-template"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_THAT(unknown.err, HasSubstr("dmg-template"));
}

TEST(CommandTree, IntegerOptionsOfEveryCommandAreDecimal) {
    // A command added to the tree later, with a plain integer option of its own.
    struct Counting : tarvo::Command {
        std::int64_t count = 0;
        void configure(CLI::App& app) override { app.add_option("--count", count, "How many"); }
        int run(tarvo::CommandEnvironment&) override { return 0; }
    };
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"12", 12}, {"012", 12}, {"0x12", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& [text, expected] : cases) {
        tarvo::CommandTree tree("tarvo", "Test");
        auto& command = tree.add<Counting>(tree.root(), "count", "Counts");
        std::vector<const char*> argv = {"tarvo", "count", "--count", text};
        if (expected) {
            tree.root().parse(static_cast<int>(argv.size()), argv.data());
            EXPECT_EQ(command.count, *expected) << text;
        } else {
            EXPECT_THROW(tree.root().parse(static_cast<int>(argv.size()), argv.data()), CLI::ValidationError)
                << text;
        }
    }
}
