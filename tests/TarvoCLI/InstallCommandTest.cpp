/*
 * Runs the install and uninstall commands with the link folder and the executable's path replaced
 * by places in a temporary folder. A test arranges the files, runs a command and then checks both
 * the printed text and what is on disk. What already sits at the link's place decides the outcome:
 * a link to a tarvo executable may be uninstalled, while a foreign item stays and the user is told
 * how to remove it.
 */
#include "CommandRunner.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;
using testing::Not;

namespace {

struct InstallFixture : testing::Test {
    TempDir prefix;
    std::filesystem::path executable;
    CommandRunner runner;

    InstallFixture() {
        executable = prefix.write("app/lib/tarvo/TarvoCLI", "#!/bin/sh\n");
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        runner.environment.linkFolder = prefix / "bin";
        // The member is read when the callback is called, so a test that assigns `executable`
        // later changes what install links to.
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
    // is_symlink looks at the link itself, so a link left dangling would be noticed as well.
    EXPECT_FALSE(std::filesystem::is_symlink(link()));
    EXPECT_TRUE(std::filesystem::exists(executable));

    auto again = runner.run({"uninstall"});
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.out, HasSubstr("CLI is not installed at " + link().string()));
}

TEST_F(InstallFixture, ForeignItemsAreLeftAloneWithTheExactCommandThatRemovesThem) {
    // A folder name that needs quoting in a shell.
    runner.environment.linkFolder = prefix / "it's bin";
    const auto link = prefix / "it's bin" / "tarvo";
    auto other = prefix.write("other/tarvo", "someone else's\n"); // named tarvo, but no program
    struct Case {
        std::string name;
        std::function<void()> place;
    };
    const Case cases[] = {
        {"regular file", [&] { prefix.write("it's bin/tarvo", "a script of the user's\n"); }},
        {"link elsewhere", [&] { std::filesystem::create_symlink(other, link); }},
        {"dangling link", [&] { std::filesystem::create_symlink(prefix / "gone", link); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ends with tarvo's own link installed here, so the folder is made anew.
        std::filesystem::remove_all(prefix / "it's bin");
        std::filesystem::create_directories(prefix / "it's bin");
        c.place();
        // A quote cannot be escaped inside single quotes in a shell, so the quoted text is closed,
        // an escaped quote added and the quotes opened again: it's becomes 'it'\''s'.
        const std::string removal = "sudo rm '" + prefix.path().string() + "/it'\\''s bin/tarvo'";
        auto install = runner.run({"install"});
        EXPECT_EQ(install.status, 1);
        EXPECT_THAT(install.out, HasSubstr("A file already exists at " + link.string()));
        EXPECT_THAT(install.out, HasSubstr("It is not a link to tarvo. If it should go, run " + removal +
                                           " and install again\n"));
        EXPECT_THAT(install.out, Not(HasSubstr("tarvo uninstall")));

        auto uninstall = runner.run({"uninstall"});
        // Install refuses all three items, but uninstall takes a dangling link for nothing
        // installed and succeeds. The item stays where it is in either case.
        if (c.name == "dangling link") {
            EXPECT_EQ(uninstall.status, 0);
            EXPECT_THAT(uninstall.out, HasSubstr("CLI is not installed at " + link.string()));
        } else {
            EXPECT_EQ(uninstall.status, 1);
            EXPECT_THAT(uninstall.out, HasSubstr("A file already exists at " + link.string()));
            EXPECT_THAT(
                uninstall.out,
                HasSubstr("It is not a link to tarvo, so it was left alone. To remove it anyway, run " +
                          removal + "\n"));
        }
        // symlink_status does not follow the link; a plain exists(link) would be false for the
        // dangling one even while it is there.
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(link)));

        // The printed command, pasted into a shell (as this user, who may write the folder),
        // removes exactly that item.
        auto shell = runChild({"/bin/sh", "-c", removal.substr(std::string("sudo ").size())});
        EXPECT_EQ(shell.exitCode, 0) << shell.err;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
        // With the item gone the install succeeds, as the printed advice to install again
        // promises.
        EXPECT_EQ(runner.run({"install"}).status, 0);
    }
    // One of the cases linked to this file; removing the link must not have touched it.
    EXPECT_EQ(readFile(other), "someone else's\n");
}

// Unlike the foreign file above, the target here is an executable named TarvoCLI. Install still
// does not replace the link, but it now points to `tarvo uninstall`, which takes the link away and
// leaves the older copy in place.
TEST_F(InstallFixture, ALinkToAnotherCopyIsOursToRemove) {
    auto older = prefix.write("old/Tarvo/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::permissions(older, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(prefix / "bin");
    std::filesystem::create_symlink(older, link());

    auto install = runner.run({"install"});
    EXPECT_EQ(install.status, 1);
    EXPECT_THAT(install.out, HasSubstr("A file already exists at " + link().string()));
    EXPECT_THAT(install.out, HasSubstr("Run tarvo uninstall first or remove it manually"));

    auto uninstall = runner.run({"uninstall"});
    EXPECT_EQ(uninstall.status, 0) << uninstall.out;
    EXPECT_THAT(uninstall.out, HasSubstr("Uninstalled from " + link().string()));
    EXPECT_TRUE(std::filesystem::exists(older));
    EXPECT_EQ(runner.run({"install"}).status, 0);
    EXPECT_EQ(std::filesystem::read_symlink(link()), executable);
}

TEST_F(InstallFixture, ACopyReachableElsewhereMeansNothingToDo) {
    runner.environment.findInstalledCopies = [this] {
        // The first entry is this test's own link and executable, and it must not be the one
        // reported. The second lies outside the link folder and ends the install before even the
        // bin folder is made.
        return std::vector<FoundCLI>{{link(), executable}, {"/opt/pkg/bin/tarvo", "/opt/pkg/bin/tarvo"}};
    };
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, HasSubstr("tarvo is already available at /opt/pkg/bin/tarvo"));
    EXPECT_THAT(result.out, HasSubstr("Nothing to do."));
    EXPECT_FALSE(std::filesystem::exists(prefix / "bin"));
}

TEST_F(InstallFixture, AFolderThatCannotBeWrittenGivesTheSudoHintWithTheQuotedPath) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    // The blank in the folder's name makes quotes necessary in the printed sudo command.
    executable = prefix.write("My Apps/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::create_directories(prefix / "bin");
    // Without the write bit the folder exists but takes no new link. The mode is put back before
    // the checks, so a failing check cannot leave the folder locked.
    chmod((prefix / "bin").c_str(), 0555);
    auto result = runner.run({"install"});
    chmod((prefix / "bin").c_str(), 0755);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create symlink: Permission denied"));
    EXPECT_THAT(result.out, HasSubstr("Try running with sudo: sudo '" + executable.string() + "' install"));
}

TEST_F(InstallFixture, AFolderThatCannotBeMadeGivesTheSudoHint) {
    executable = prefix.write("it's here/TarvoCLI", "#!/bin/sh\n");
    // A plain file in the place of a parent folder makes creating bin fail for root too, so this
    // test needs no skip.
    prefix.write("blocked", "a file where the folder should go\n");
    runner.environment.linkFolder = prefix / "blocked" / "bin";
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Failed to create directory: Not a directory"));
    EXPECT_THAT(result.out, HasSubstr("Try running with sudo: sudo '" + prefix.path().string() +
                                      "/it'\\''s here/TarvoCLI' install"));
}

TEST_F(InstallFixture, ALinkWithoutAnExecutableToLeadToIsReported) {
    // An empty optional says that the path could not be found out; install must then stop with an
    // error.
    runner.environment.executablePath = [] { return std::optional<std::filesystem::path>(); };
    auto result = runner.run({"install"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("Could not determine executable path"));
}
