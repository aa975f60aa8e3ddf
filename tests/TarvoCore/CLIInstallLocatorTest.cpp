/*
 * Checks how CLIInstallLocator turns a search path, a home folder and a mise data folder into an
 * ordered list of installed `tarvo` commands. Most tests replace the file system with fakeProbe,
 * which answers from two tables and can record the paths it is asked about, so results and lookups
 * are both compared in order. One test runs the live probe on real files and links in a temporary
 * folder, and another reads the process environment. The last looks for TarvoCLI near the desktop
 * program.
 */
#include "TarvoCore/CLI/CLIInstallLocator.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <map>
#include <set>

namespace tarvo {
namespace {

using Env = CLIInstallLocator::Environment;
using Probe = CLIInstallLocator::FileProbe;

/// A made-up file system: the executables there are, and where links point.
Probe fakeProbe(std::set<std::string> executables, std::map<std::string, std::string> links = {},
                std::vector<std::string>* asked = nullptr) {
    // The tables are captured by value, so the Probe can outlive the arguments it was made from.
    // The recorder stays a plain pointer: the caller's vector must live for as long as the Probe
    // is used.
    return Probe{[executables, asked](const std::filesystem::path& path) {
                     if (asked)
                         asked->push_back(path.string());
                     return executables.contains(path.string());
                 },
                 [links](const std::filesystem::path& path) {
                     auto found = links.find(path.string());
                     // A path without an entry resolves to itself, so a plain file ends up with
                     // resolvedPath equal to path.
                     return found == links.end() ? path : std::filesystem::path(found->second);
                 }};
}

std::vector<std::string> paths(const std::vector<FoundCLI>& found) {
    std::vector<std::string> out;
    for (const FoundCLI& cli : found)
        out.push_back(cli.path.string());
    return out;
}

TEST(CLIInstallLocator, SearchesTheFixedFoldersThenThePathEachOnce) {
    std::vector<std::string> asked;
    // Three of the four entries repeat a fixed folder, one of them with a trailing slash, so only
    // /custom/bin adds a lookup of its own.
    const Env env({"/usr/local/bin/", "/opt/homebrew/bin", "/usr/local/bin", "/custom/bin"}, "/home/u");
    const auto found = CLIInstallLocator::findAll(
        env,
        fakeProbe({"/opt/homebrew/bin/tarvo", "/usr/local/bin/tarvo", "/custom/bin/tarvo"},
                  {{"/usr/local/bin/tarvo", "/Applications/Tarvo.app/Contents/MacOS/TarvoCLI"}}, &asked));

    EXPECT_THAT(paths(found),
                testing::ElementsAre("/opt/homebrew/bin/tarvo", "/usr/local/bin/tarvo", "/custom/bin/tarvo"));
    EXPECT_EQ(found[0].resolvedPath, found[0].path);
    EXPECT_EQ(found[1].resolvedPath, "/Applications/Tarvo.app/Contents/MacOS/TarvoCLI");
    // Misses are recorded too: the two folders under the home are asked about, find nothing, and
    // still come before /custom/bin.
    EXPECT_THAT(asked, testing::ElementsAre("/opt/homebrew/bin/tarvo", "/usr/local/bin/tarvo",
                                            "/home/u/.local/bin/tarvo",
                                            "/home/u/.local/share/mise/shims/tarvo", "/custom/bin/tarvo"));
    EXPECT_EQ(
        CLIInstallLocator::find(env, fakeProbe({"/opt/homebrew/bin/tarvo", "/usr/local/bin/tarvo"}))->path,
        "/opt/homebrew/bin/tarvo");
}

TEST(CLIInstallLocator, MiseDataDirReplacesTheHomeShims) {
    std::vector<std::string> asked;
    Env env({}, "/home/u", "/data/mise");
    CLIInstallLocator::findAll(env, fakeProbe({}, {}, &asked));
    EXPECT_THAT(asked, testing::Contains("/data/mise/shims/tarvo"));
    EXPECT_THAT(asked, testing::Not(testing::Contains("/home/u/.local/share/mise/shims/tarvo")));

    EXPECT_TRUE(CLIInstallLocator::findAll(Env({}, "/home/u"), fakeProbe({})).empty());
    EXPECT_FALSE(CLIInstallLocator::find(Env({}, "/home/u"), fakeProbe({})));
}

TEST(CLIInstallLocator, TheLiveProbeTellsFilesFoldersAndLinks) {
    test::TempDir dir;
    const auto real = dir.write("real/TarvoCLI", "#!/bin/sh\n");
    std::filesystem::permissions(real, std::filesystem::perms::owner_all);
    dir.write("plain/tarvo", "not executable");
    std::filesystem::create_directories(dir / "folder/tarvo");
    std::filesystem::create_directories(dir / "relative");
    // The link's target is relative to the folder holding the link, not to the working directory:
    // relative/../real/TarvoCLI is the real file.
    std::filesystem::create_symlink("../real/TarvoCLI", dir / "relative/tarvo");
    std::filesystem::create_directories(dir / "absolute");
    std::filesystem::create_symlink(real, dir / "absolute/tarvo");
    // An empty home inside the temporary folder keeps the lookups under it away from the real
    // user's installs.
    std::filesystem::create_directories(dir / "home");

    const Env env({(dir / "plain").string(), (dir / "folder").string(), (dir / "relative").string(),
                   (dir / "absolute").string(), (dir / "real").string()},
                  (dir / "home").string());
    const auto found = CLIInstallLocator::findAll(env, Probe::live());
    // Of the five folders, plain holds a file without execute permission, folder holds a directory
    // named tarvo, and real holds only TarvoCLI. That leaves the two links, provided the machine
    // has no tarvo in the fixed system folders.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (FoundCLI{dir / "relative/tarvo", real}));
    EXPECT_EQ(found[1], (FoundCLI{dir / "absolute/tarvo", real}));
    EXPECT_EQ(Probe::live().resolveSymlink(real), real);
    EXPECT_EQ(CLIInstallLocator::appManagedPath(), "/usr/local/bin/tarvo");
}

TEST(CLIInstallLocator, LiveEnvironmentSplitsThePath) {
    ::setenv("PATH", "/a::/b:", 1);
    ::setenv("MISE_DATA_DIR", "/m", 1);
    Env env = Env::live();
    // Splitting "/a::/b:" at the colons gives "/a", "", "/b" and ""; the empty pieces are dropped.
    EXPECT_EQ(env.path, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(env.home, std::getenv("HOME"));
    EXPECT_EQ(env.miseDataDir, "/m");
    ::unsetenv("PATH");
    ::unsetenv("MISE_DATA_DIR");
    EXPECT_TRUE(Env::live().path.empty());
    EXPECT_FALSE(Env::live().miseDataDir);
}

TEST(CLIInstallLocator, FindsTheExecutableShippedWithTheDesktopProgram) {
    // Both candidates exist here, so the result shows that the program's own folder wins over
    // ../bin.
    const Probe besides = fakeProbe({"/opt/tarvo/app/TarvoCLI", "/opt/tarvo/bin/TarvoCLI"});
    EXPECT_EQ(CLIInstallLocator::bundledExecutable("/opt/tarvo/app/Tarvo", besides),
              "/opt/tarvo/app/TarvoCLI");
    // Installed under a prefix: the folder above the desktop program's own holds bin/TarvoCLI.
    EXPECT_EQ(
        CLIInstallLocator::bundledExecutable("/usr/lib/tarvo/Tarvo", fakeProbe({"/usr/lib/bin/TarvoCLI"})),
        "/usr/lib/bin/TarvoCLI");
    EXPECT_EQ(CLIInstallLocator::bundledExecutable("/usr/libexec/Tarvo", fakeProbe({"/usr/bin/TarvoCLI"})),
              "/usr/bin/TarvoCLI");
    EXPECT_FALSE(CLIInstallLocator::bundledExecutable("/opt/x/Tarvo", fakeProbe({})));
}

} // namespace
} // namespace tarvo
