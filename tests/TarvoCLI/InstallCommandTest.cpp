#include "CommandRunner.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

struct InstallFixture : testing::Test {
    TempDir prefix;
    std::filesystem::path executable;
    CommandRunner runner;

    InstallFixture() {
        executable = prefix.write("app/lib/tarvo/TarvoCLI", "#!/bin/sh\n");
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        runner.environment.linkFolder = prefix / "bin";
        runner.environment.executablePath = [this] { return std::optional(executable); };
    }
    std::filesystem::path link() const { return prefix / "bin" / "tarvo"; }
};

} // namespace

TEST_F(InstallFixture, InstallLinksTheExecutableThenReportsItInstalledAndUninstallRemovesIt) {
    auto first = runner.run({"install"});
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_THAT(first.out, HasSubstr("Installed to " + link().string()));
    EXPECT_THAT(first.out, HasSubstr("You can now run tarvo from anywhere"));
    ASSERT_TRUE(std::filesystem::is_symlink(link()));
    EXPECT_EQ(std::filesystem::read_symlink(link()), executable);

    auto second = runner.run({"install"});
    EXPECT_EQ(second.status, 0);
    EXPECT_THAT(second.out, HasSubstr("Already installed at " + link().string()));

    auto removed = runner.run({"uninstall"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_THAT(removed.out, HasSubstr("Uninstalled from " + link().string()));
    EXPECT_FALSE(std::filesystem::is_symlink(link()));
    EXPECT_TRUE(std::filesystem::exists(executable));

    auto again = runner.run({"uninstall"});
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.out, HasSubstr("CLI is not installed at " + link().string()));
}

TEST_F(InstallFixture, ForeignItemsAtTheLinkPathAreNeverReplacedOrRemoved) {
    auto other = prefix.write("other/tarvo", "someone else's\n");
    struct Case {
        std::string name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"regular file", [&] { prefix.write("bin/tarvo", "a script of the user's\n"); }},
        {"link elsewhere",
         [&] {
             std::filesystem::create_directories(prefix / "bin");
             std::filesystem::create_symlink(other, link());
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(prefix / "bin");
        c.place();
        auto install = runner.run({"install"});
        EXPECT_EQ(install.status, 1) << c.name;
        EXPECT_THAT(install.out, HasSubstr("A file already exists at " + link().string())) << c.name;
        EXPECT_THAT(install.out, HasSubstr("Run tarvo uninstall first or remove it manually"));

        auto uninstall = runner.run({"uninstall"});
        EXPECT_EQ(uninstall.status, 1) << c.name;
        EXPECT_THAT(uninstall.out, HasSubstr("A file already exists at " + link().string())) << c.name;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(link()))) << c.name;
    }
    EXPECT_EQ(readFile(other), "someone else's\n");
}

TEST_F(InstallFixture, ACopyReachableElsewhereMeansNothingToDo) {
    runner.environment.findInstalledCopies = [this] {
        return std::vector<FoundCLI>{{link(), executable}, {"/opt/pkg/bin/tarvo", "/opt/pkg/bin/tarvo"}};
    };
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("tarvo is already available at /opt/pkg/bin/tarvo"));
    EXPECT_THAT(result.out, HasSubstr("Nothing to do."));
    EXPECT_FALSE(std::filesystem::exists(prefix / "bin"));
}

TEST_F(InstallFixture, ADanglingLinkCountsAsAbsent) {
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_symlink(prefix / "gone", link());
    auto uninstall = runner.run({"uninstall"});
    EXPECT_EQ(uninstall.status, 0);
    EXPECT_THAT(uninstall.out, HasSubstr("CLI is not installed at"));
    auto install = runner.run({"install"});
    EXPECT_EQ(install.status, 1);
    EXPECT_THAT(install.out, HasSubstr("Failed to create symlink: "));
}

TEST_F(InstallFixture, AFolderThatCannotBeWrittenGivesTheSudoHintWithTheQuotedPath) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    executable = prefix.write("My Apps/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::create_directories(prefix / "bin");
    chmod((prefix / "bin").c_str(), 0555);
    auto result = runner.run({"install"});
    chmod((prefix / "bin").c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create symlink: Permission denied"));
    EXPECT_THAT(result.out, HasSubstr("Try running with sudo: sudo '" + executable.string() + "' install"));
}

TEST_F(InstallFixture, AFolderThatCannotBeMadeGivesTheSudoHint) {
    executable = prefix.write("it's here/TarvoCLI", "#!/bin/sh\n");
    prefix.write("blocked", "a file where the folder should go\n");
    runner.environment.linkFolder = prefix / "blocked" / "bin";
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create directory: Not a directory"));
    EXPECT_THAT(result.out, HasSubstr("Try running with sudo: sudo '" + prefix.path().string() +
                                      "/it'\\''s here/TarvoCLI' install"));
}

TEST_F(InstallFixture, ALinkWithoutAnExecutableToLeadToIsReported) {
    runner.environment.executablePath = [] { return std::optional<std::filesystem::path>(); };
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Could not determine executable path"));
}
