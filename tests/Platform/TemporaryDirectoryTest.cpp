#include "Platform/TemporaryDirectory.hpp"

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvo;
using tarvo::test::readFile;

namespace {

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

} // namespace

TEST(TemporaryDirectory, IsOnePrivateFolderUnderTmpdir) {
    const auto folder = TemporaryDirectory::path();
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(std::getenv("TMPDIR")));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(TemporaryDirectory::path(), folder);
}

TEST(TemporaryDirectory, CreatesSecretFilesExclusivelyWithOwnerOnlyModes) {
    ::umask(0);
    auto folder = TemporaryDirectory::createFolder("asc-1");
    EXPECT_EQ(modeOf(folder), 0700u);
    auto key = TemporaryDirectory::createPrivateFile("asc-1/key.p8", "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(key, TemporaryDirectory::path() / "asc-1/key.p8");
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(readFile(key), "-----BEGIN PRIVATE KEY-----");
    EXPECT_EQ(readFile(TemporaryDirectory::createPrivateFile("empty.p8", "")), "");

    // Never an existing file, never through a link, never outside the folder.
    EXPECT_THROW(TemporaryDirectory::createPrivateFile("asc-1/key.p8", "other"),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(readFile(key), "-----BEGIN PRIVATE KEY-----");
    tarvo::test::TempDir elsewhere;
    std::filesystem::create_symlink(elsewhere / "target", TemporaryDirectory::path() / "link.p8");
    EXPECT_THROW(TemporaryDirectory::createPrivateFile("link.p8", "secret"),
                 std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "target"));
    for (const char* outside : {"../escape.p8", "asc-1/../../escape.p8", "/tmp/escape.p8", ""})
        EXPECT_THROW(TemporaryDirectory::createPrivateFile(outside, "secret"),
                     std::filesystem::filesystem_error)
            << outside;
    EXPECT_THROW(TemporaryDirectory::createFolder("asc-1"), std::filesystem::filesystem_error);
}

TEST(TemporaryDirectory, IsRemovedAtExitExceptWhatWasHandedOut) {
    std::filesystem::path folder = TemporaryDirectory::path();
    TemporaryDirectory::createFolder("work");
    TemporaryDirectory::createPrivateFile("work/secret", "x");
    TemporaryDirectory::createPrivateFile("Example.dmg", "image");
    TemporaryDirectory::handOut(folder / "Example.dmg");
    TemporaryDirectory::removeNow();
    EXPECT_FALSE(std::filesystem::exists(folder / "work"));
    EXPECT_EQ(readFile(folder / "Example.dmg"), "image");

    std::filesystem::path second = TemporaryDirectory::path();
    EXPECT_NE(second, folder);
    TemporaryDirectory::createPrivateFile("leftover", "x");
    TemporaryDirectory::removeNow();
    EXPECT_FALSE(std::filesystem::exists(second));
}

TEST(TemporaryDirectory, AReclaimedPackageTakesItsOwnFolderAndLeavesNothingForTheExit) {
    const std::filesystem::path folder = TemporaryDirectory::path();
    // A package in a folder made for it, handed out as the archiver does, and one beside others.
    const auto own = TemporaryDirectory::createFolder("package");
    TemporaryDirectory::handOut(own);
    TemporaryDirectory::createPrivateFile("package/Demo.zip", "zip");
    TemporaryDirectory::createPrivateFile("Demo.dmg", "image");
    TemporaryDirectory::handOut(folder / "Demo.dmg");
    TemporaryDirectory::createPrivateFile("Other.dmg", "image");
    TemporaryDirectory::handOut(folder / "Other.dmg");

    TemporaryDirectory::reclaim(own / "Demo.zip");
    EXPECT_FALSE(std::filesystem::exists(own));
    TemporaryDirectory::reclaim(folder / "Demo.dmg");
    EXPECT_FALSE(std::filesystem::exists(folder / "Demo.dmg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "Other.dmg")) << "another package is not this one's";

    std::filesystem::remove(folder / "Other.dmg");
    {
        // A package the user owns is never removed.
        const auto users = TemporaryDirectory::createPrivateFile("Users.zip", "zip");
        const ReclaimedPackage kept(users, false);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "Users.zip"));
    TemporaryDirectory::removeNow();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing handed out is left to keep it";
}

TEST(TemporaryDirectory, GoesWhenTheProcessExits) {
    tarvo::test::TempDir report;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto folder = TemporaryDirectory::path();
        TemporaryDirectory::createPrivateFile("key.p8", "secret");
        TemporaryDirectory::createPrivateFile("Kept.dmg", "image");
        TemporaryDirectory::handOut(folder / "Kept.dmg");
        report.write("folder", folder.string());
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::path folder = readFile(report / "folder");
    EXPECT_FALSE(std::filesystem::exists(folder / "key.p8"));
    EXPECT_EQ(readFile(folder / "Kept.dmg"), "image");
}

TEST(TemporaryDirectory, RemovalAfterASignalKeepsHandedOutItemsAndFollowsNoLink) {
    tarvo::test::TempDir outside;
    const auto victim = outside.write("keep/me.txt", "outside");
    const auto folder = TemporaryDirectory::path();
    TemporaryDirectory::createFolder("work");
    // More entries than one read of the folder returns, some of them deep.
    std::string deep = "work";
    for (int level = 0; level < 20; ++level) {
        deep += "/level" + std::to_string(level);
        TemporaryDirectory::createFolder(deep);
    }
    for (int i = 0; i < 300; ++i)
        TemporaryDirectory::createPrivateFile(deep + "/file-with-a-long-name-" + std::to_string(i), "x");
    std::filesystem::create_directory_symlink(outside / "keep", folder / "work/link-to-outside");
    std::filesystem::create_symlink(victim, folder / "file-link");
    TemporaryDirectory::createFolder("Export");
    TemporaryDirectory::createPrivateFile("Export/Example.app", "app");
    TemporaryDirectory::handOut(folder / "Export/Example.app");

    TemporaryDirectory::removeAfterSignal();

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::ElementsAre("Export"));
    EXPECT_EQ(readFile(folder / "Export/Example.app"), "app");
    EXPECT_EQ(readFile(victim), "outside");
}

namespace {

/// A pid that no process has now: a child that has ended and been waited for.
pid_t endedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

const std::string uuid = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";

} // namespace

TEST(TemporaryDirectory, SecretsOfEndedProcessesAreRemovedByALaterRunAndNothingElse) {
    tarvo::test::TempDir base;
    tarvo::test::TempDir outside;
    // A process that still runs: its folder and its key, made the way every run makes them.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::setenv("TMPDIR", base.path().c_str(), 1);
        TemporaryDirectory::createFolder("asc-" + uuid);
        TemporaryDirectory::createPrivateFile("asc-" + uuid + "/key.p8", "secret");
        const std::string folder = TemporaryDirectory::path().string();
        (void)!::write(ready[1], folder.data(), folder.size());
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char buffer[4096];
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
    ::close(ready[0]);
    ASSERT_GT(got, 0);
    const std::filesystem::path runningFolder(std::string(buffer, static_cast<std::size_t>(got)));
    EXPECT_THAT(runningFolder.filename().string(),
                testing::StartsWith("tarvo-" + std::to_string(running) + "-"));

    const std::string ended = "tarvo-" + std::to_string(endedPid()) + "-1-";
    const std::string reused = "tarvo-" + std::to_string(::getpid()) + "-1-"; // this process, another start
    base.write(ended + "Aaaaa1/asc-" + uuid + "/key.p8", "secret");
    base.write(ended + "Aaaaa1/tarvo-asc-" + uuid + "/AuthKey_X.p8", "secret");
    base.write(ended + "Bbbbb2/asc-" + uuid + "/key.p8", "secret");
    base.write(ended + "Bbbbb2/zip-check-" + uuid + "/Info.plist", "work");
    base.write(ended + "Bbbbb2/asc-notauuid/key.p8", "not ours to judge");
    base.write(reused + "Ccccc3/asc-" + uuid + "/key.p8", "secret");
    // Only root can make a folder that another user owns.
    const bool root = ::geteuid() == 0;
    if (root) {
        base.write(ended + "Ddddd4/asc-" + uuid + "/kept", "another user's");
        ASSERT_EQ(::chown((base / (ended + "Ddddd4")).c_str(), 4242, 4242), 0);
    }
    outside.write("asc-" + uuid + "/key.p8", "behind a link");
    std::filesystem::create_directory_symlink(outside.path(), base / (ended + "Eeeee5"));
    std::filesystem::create_directories(base / (ended + "Fffff6"));
    std::filesystem::create_directory_symlink(outside / ("asc-" + uuid),
                                              base / (ended + "Fffff6/asc-" + uuid));
    base.write("tarvo-Ggggg7/asc-" + uuid + "/key.p8", "a name without its process");
    base.write("other-1-1-Hhhhh8/asc-" + uuid + "/key.p8", "not the tool's");

    TemporaryDirectory::removeSecretsOfEndedProcesses(base.path());

    struct Case {
        std::string path;
        bool exists;
    };
    const std::vector<Case> cases = {
        {runningFolder / ("asc-" + uuid) / "key.p8", true},
        {ended + "Aaaaa1", false}, // nothing else was in it
        {ended + "Bbbbb2/asc-" + uuid, false},
        {ended + "Bbbbb2/zip-check-" + uuid + "/Info.plist", true},
        {ended + "Bbbbb2/asc-notauuid/key.p8", true},
        {reused + "Ccccc3", false},
        {ended + "Ddddd4/asc-" + uuid + "/kept", root},
        {outside / ("asc-" + uuid) / "key.p8", true},
        {ended + "Eeeee5", true},
        {ended + "Fffff6", false}, // the link went, not what it points to
        {"tarvo-Ggggg7/asc-" + uuid + "/key.p8", true},
        {"other-1-1-Hhhhh8/asc-" + uuid + "/key.p8", true},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(base / c.path, ignored)), c.exists)
            << c.path;
    }

    // Once the process is gone, its key goes with the next run, and its folder with it.
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    TemporaryDirectory::removeSecretsOfEndedProcesses(base.path());
    EXPECT_FALSE(std::filesystem::exists(runningFolder));
}
