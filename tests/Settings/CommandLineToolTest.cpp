/*
 * Drives the command line tool settings page against temporary folders, so real links are made,
 * read and removed while nothing runs as administrator. ToolFixture supplies the page with its
 * seams: where the link goes, which executable it points to, which folders form the search path,
 * and a privileged runner that just records its arguments. The tests install, uninstall or answer
 * a prompt, then compare the page's status, action and notice with the disk and with the recorded
 * calls. Detection must run before the page can report a copy that was there beforehand.
 */
#include "Settings/CommandLine/CommandLineToolModel.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using Action = CommandLineToolModel::Action;
using testing::ElementsAre;

/// A made-up system: the desktop program's bundled executable, a destination folder on PATH
/// and an optional earlier folder, and a privileged runner that records what it is asked.
struct ToolFixture {
    // The path members below are initialised from root, in declaration order, so root has to stay
    // first.
    test::TempDir root{"tarvo-cli-page"};
    fs::path bin = root / "usr-local-bin";
    fs::path earlier = root / "earlier-bin";
    fs::path executable = executableFile(root / "App" / "TarvoCLI");
    std::vector<std::vector<std::string>> privileged;
    // The recorder's answer to the page. False stands for a system with no way to ask for
    // administrator rights, which makes the page show a command instead.
    bool hasPkexec = true;

    ToolFixture() {
        fs::create_directories(bin);
        fs::create_directories(earlier);
    }

    static fs::path executableFile(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // An empty destination means bin / "tarvo". The seams capture this fixture by pointer, so it
    // must outlive the returned model; changing executable or hasPkexec later still affects a
    // model already built.
    CommandLineToolModel model(fs::path destination = {}) {
        if (destination.empty())
            destination = bin / "tarvo";
        CommandLineToolModel::Seams seams;
        seams.destination = destination;
        seams.appManagedPath = destination;
        seams.bundledExecutable = [this] { return std::optional<fs::path>(executable); };
        seams.environment = [this] {
            // Search order matters: earlier comes before bin, so a tool placed there hides the one
            // the page installs.
            return CLIInstallLocator::Environment{
                {earlier.string(), bin.string()}, (root / "home").string(), (root / "mise").string()};
        };
        // Nothing is executed, so even after a true answer the disk is as it was before.
        seams.runPrivileged = [this](const std::vector<std::string>& argv) {
            privileged.push_back(argv);
            return hasPkexec;
        };
        return CommandLineToolModel(std::move(seams));
    }
};

// Joins the pieces into one string with backticks round the code pieces, so a single comparison
// checks both wording and formatting.
std::string helpText(const CommandLineToolModel& page) {
    std::string text;
    for (const auto& piece : page.helpText())
        text += piece.code ? "`" + piece.text + "`" : piece.text;
    return text;
}

TEST(CommandLineToolModel, InstallLinksTheBundledToolAndUninstallRemovesTheLink) {
    ToolFixture f;
    auto page = f.model();
    page.detectInstallation();
    EXPECT_EQ(page.statusText(), "Not Installed");
    EXPECT_EQ(page.action(), Action::install);
    // The folder in the text is fixed wording; it does not follow the destination, which is a
    // temporary folder here.
    EXPECT_EQ(helpText(page),
              "Install `tarvo` command line tool. The tool will be installed into `/usr/local/bin`.");

    page.install();
    EXPECT_EQ(fs::read_symlink(f.bin / "tarvo"), f.executable);
    EXPECT_EQ(page.statusText(), "Installed");
    EXPECT_EQ(page.installation()->path, f.bin / "tarvo");
    EXPECT_EQ(page.action(), Action::uninstall);
    EXPECT_EQ(helpText(page), "See `tarvo --help` for more information.");

    page.uninstall();
    // symlink_status looks at the link itself. Plain exists(path) follows links and would also
    // report false for a link left behind with a missing target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.bin / "tarvo")));
    EXPECT_EQ(page.action(), Action::install);
    EXPECT_TRUE(f.privileged.empty());
    EXPECT_FALSE(page.notice());
}

TEST(CommandLineToolModel, DanglingLinkIsNotInstalledAndIsReplacedWithoutAdministrator) {
    ToolFixture f;
    // The "gone" folder is never created, so the link exists but leads nowhere.
    fs::create_symlink(f.root / "gone" / "TarvoCLI", f.bin / "tarvo");
    auto page = f.model();
    page.detectInstallation();
    EXPECT_EQ(page.action(), Action::install);
    page.install();
    EXPECT_EQ(fs::read_symlink(f.bin / "tarvo"), f.executable);
    EXPECT_EQ(page.action(), Action::uninstall);
    EXPECT_FALSE(page.replacePrompt());
    EXPECT_TRUE(f.privileged.empty());
}

TEST(CommandLineToolModel, AnEarlierCopyOnThePathWinsAlsoRightAfterInstall) {
    ToolFixture f;
    const fs::path other = ToolFixture::executableFile(f.earlier / "tarvo");
    auto page = f.model();
    page.detectInstallation();
    EXPECT_EQ(page.installation()->path, other);
    EXPECT_EQ(page.action(), Action::none);
    // The install still goes to bin. Detection afterwards searches in path order again, so it
    // reports the earlier copy and offers no action for it.
    page.install();
    EXPECT_EQ(fs::read_symlink(f.bin / "tarvo"), f.executable);
    EXPECT_EQ(page.installation()->path, other);
    EXPECT_EQ(page.action(), Action::none);
}

TEST(CommandLineToolModel, AnotherProgramsFileIsLeftAloneUnlessTheUserAgrees) {
    ToolFixture f;
    const fs::path target = f.bin / "tarvo";
    const fs::path foreignProgram = ToolFixture::executableFile(f.root / "other" / "something-else");

    // An executable that is no link of ours shows as installed, but Uninstall keeps it.
    for (bool asLink : {false, true}) {
        // Clears the previous round's file or link; in the first round there is nothing to remove,
        // which fs::remove reports as false, not as an error.
        fs::remove(target);
        if (asLink)
            fs::create_symlink(foreignProgram, target);
        else
            ToolFixture::executableFile(target);
        auto page = f.model();
        page.detectInstallation();
        EXPECT_EQ(page.action(), Action::uninstall);
        page.uninstall();
        EXPECT_TRUE(fs::exists(fs::symlink_status(target))) << asLink;
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), asLink);
        EXPECT_THAT(*page.notice(), testing::HasSubstr("left alone"));
    }

    // A file that is no link is replaced only after the user agrees.
    fs::remove(target);
    std::ofstream(target) << "notes";
    auto page = f.model();
    // No detectInstallation came first: install looks at the destination itself and stops at the
    // prompt.
    page.install();
    ASSERT_TRUE(page.replacePrompt());
    EXPECT_THAT(page.replacePromptText(), testing::HasSubstr(target.string()));
    page.cancelReplace();
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(test::readFile(target), "notes");
    // Cancelling dropped the earlier request, so the prompt has to be raised again before it can
    // be confirmed.
    page.install();
    page.confirmReplace();
    EXPECT_EQ(fs::read_symlink(target), f.executable);
    EXPECT_EQ(page.action(), Action::uninstall);
    EXPECT_TRUE(f.privileged.empty());
}

TEST(CommandLineToolModel, WithoutRightsTheAdministratorIsAskedWithAnArgumentVector) {
    ToolFixture f;
    // Our own rights cannot place anything in a folder that does not exist.
    const fs::path destination = f.root / "no such folder" / "it's tarvo";
    auto page = f.model(destination);
    page.install();
    ASSERT_EQ(f.privileged.size(), 1u);
    // Each path is one argument, so the spaces and the apostrophe need no quoting. With -T, ln
    // treats the destination as the link's own name even if a folder is there, and -- keeps a path
    // from being read as an option.
    EXPECT_THAT(f.privileged[0],
                ElementsAre("/bin/ln", "-sfT", "--", f.executable.string(), destination.string()));
    EXPECT_FALSE(page.notice());
    EXPECT_EQ(page.action(), Action::install); // the folder is still missing

    // No way to ask: the user gets the exact command, each path one shell word.
    f.hasPkexec = false;
    page.install();
    ASSERT_TRUE(page.notice());
    // For the shell, a quoted word cannot contain an apostrophe: '\'' closes the quotes, adds an
    // escaped one and opens them again. The executable is expected bare, so this comparison relies
    // on the temporary root having no character that needs quoting.
    EXPECT_THAT(*page.notice(), testing::EndsWith("sudo /bin/ln -sfT -- " + f.executable.string() + " '" +
                                                  (f.root / "no such folder").string() + "/it'\\''s tarvo'"));
}

TEST(CommandLineToolModel, InstallDoesNothingWithoutABundledTool) {
    ToolFixture f;
    CommandLineToolModel::Seams seams;
    // The environment seam stays unset, since install has to give up before it needs a search
    // path.
    seams.destination = seams.appManagedPath = f.bin / "tarvo";
    seams.bundledExecutable = [] { return std::optional<fs::path>(); };
    seams.runPrivileged = [&f](const std::vector<std::string>& argv) {
        f.privileged.push_back(argv);
        return true;
    };
    CommandLineToolModel bare(std::move(seams));
    bare.install();
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.bin / "tarvo")));
    EXPECT_FALSE(bare.installation());
    EXPECT_TRUE(f.privileged.empty());
}

} // namespace
} // namespace tarvo
