#include "Platform/TemporaryDirectory.hpp"

#include "Platform/EndedRunSweep.hpp"

#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <functional>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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
    // The lock stays held until the process ends, and the kept item is marked as the user's.
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("Export", ".lock", ".kept"));
    EXPECT_EQ(readFile(folder / "Export/Example.app"), "app");
    EXPECT_EQ(readFile(victim), "outside");
}

namespace {

namespace fs = std::filesystem;

const std::string uuid = "0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B";

/// How a run made by startRun ends.
enum class End { killed, exited, runs };

struct RunInChild {
    pid_t pid = -1;
    fs::path folder;
};

/// A run in a child process whose TMPDIR is `base`: `work` makes its files, then the child is
/// killed, exits normally, or runs until the test kills it. With `ownPidNamespace` it runs in a
/// PID namespace of its own, as in another container; such a run stays until the test kills it.
/// Returns no folder when the run could not start (a namespace not permitted).
RunInChild startRun(const fs::path& base, End end, const std::function<void()>& work,
                    bool ownPidNamespace = false) {
    int report[2];
    if (::pipe(report) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::setenv("TMPDIR", base.c_str(), 1);
        if (ownPidNamespace) {
            if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
                ::_exit(2);
            if (::fork() != 0) {
                ::close(report[1]);
                ::pause(); // the namespace's first process ends with this one
                ::_exit(0);
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Its own view of the processes, as a container has: there it is process 1.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("proc", "/proc", "proc", 0, nullptr) != 0)
                ::_exit(2);
        }
        work();
        const std::string folder = TemporaryDirectory::path().string();
        (void)!::write(report[1], folder.data(), folder.size());
        ::close(report[1]);
        if (end == End::killed)
            ::raise(SIGKILL);
        if (end == End::exited)
            std::exit(0);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string folder;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        folder.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    if (end != End::runs)
        ::waitpid(child, nullptr, 0);
    return {child, folder};
}

void stop(const RunInChild& run) {
    ::kill(run.pid, SIGKILL);
    ::waitpid(run.pid, nullptr, 0);
}

bool isThere(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace

TEST(TemporaryDirectory, ALaterRunRemovesTheWholeFolderOfAnEndedRunAndNothingElse) {
    tarvo::test::TempDir base;
    tarvo::test::TempDir outside;
    const auto victim = outside.write("keep/me.txt", "outside");
    const auto partial = outside.write(".Demo.dmg-1.dmg", "partial image");
    std::vector<std::string> detached;
    const EndedRunSweep::Handlers handlers{{"attached", [&](const std::string& device) {
                                                detached.push_back(device);
                                                return true;
                                            }}};
    auto work = [&] {
        TemporaryDirectory::createFolder("asc-" + uuid);
        TemporaryDirectory::createPrivateFile("asc-" + uuid + "/key.p8", "secret");
        TemporaryDirectory::createFolder("package");
        TemporaryDirectory::createPrivateFile("package/App.zip", "zip");
        fs::create_directory_symlink(outside / "keep", TemporaryDirectory::path() / "package/link");
    };
    const RunInChild running = startRun(base.path(), End::runs, work);
    const RunInChild killed = startRun(base.path(), End::killed, [&] {
        work();
        TemporaryDirectory::record("file", partial.string());
        TemporaryDirectory::record("attached", "/dev/disk9");
    });
    const RunInChild unsettled = startRun(base.path(), End::killed, [&] {
        work();
        TemporaryDirectory::record("mounted", "/Volumes/Demo");
    });
    const RunInChild kept = startRun(base.path(), End::exited, [] {
        TemporaryDirectory::createPrivateFile("key.p8", "secret");
        TemporaryDirectory::handOut(TemporaryDirectory::createPrivateFile("Demo.dmg", "image"));
    });
    // A folder made just now, before its lock file, and a link of a run folder's name.
    fs::create_directories(base / "tarvo-run-Aaaaa1");
    fs::create_directory_symlink(outside.path(), base / "tarvo-run-Bbbbb2");
    base.write("other-run-Ccccc3/asc-" + uuid + "/key.p8", "not the tool's");
    // Only root can make a folder that another user owns.
    const bool root = ::geteuid() == 0;
    if (root) {
        base.write("tarvo-run-Ddddd4/kept", "another user's");
        ASSERT_EQ(::chown((base / "tarvo-run-Ddddd4").c_str(), 4242, 4242), 0);
    }

    EndedRunSweep::sweep(base.path(), handlers);

    struct Case {
        fs::path path;
        bool exists;
    };
    const std::vector<Case> cases = {
        {running.folder / ("asc-" + uuid) / "key.p8", true},
        {running.folder / "package/App.zip", true},
        {killed.folder, false},
        {partial, false},
        {unsettled.folder / "package", false},
        {unsettled.folder / ("asc-" + uuid), false},
        {kept.folder / "Demo.dmg", true},
        {kept.folder / "key.p8", false},
        {base / "tarvo-run-Aaaaa1", false},
        {base / "tarvo-run-Bbbbb2", true},
        {base / ("other-run-Ccccc3/asc-" + uuid + "/key.p8"), true},
        {base / "tarvo-run-Ddddd4/kept", root},
        {victim, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isThere(c.path), c.exists) << c.path;
    EXPECT_THAT(detached, testing::ElementsAre("/dev/disk9"));

    // What no handler settled stays for a run that can; a kept item's folder goes with the item;
    // a run that ended goes with the next sweep.
    EXPECT_TRUE(isThere(unsettled.folder));
    fs::remove(kept.folder / "Demo.dmg");
    stop(running);
    bool mountedSettled = false;
    EndedRunSweep::sweep(base.path(), {{"mounted", [&](const std::string& text) {
                                            return mountedSettled = text == "/Volumes/Demo";
                                        }}});
    EXPECT_TRUE(mountedSettled);
    for (const auto& folder : {running.folder, unsettled.folder, kept.folder})
        EXPECT_FALSE(isThere(folder)) << folder;
    EXPECT_EQ(readFile(victim), "outside");
}

TEST(TemporaryDirectory, ARunInAnotherPidNamespaceKeepsItsFolder) {
    tarvo::test::TempDir base;
    const RunInChild other = startRun(
        base.path(), End::runs,
        [] {
            TemporaryDirectory::createFolder("asc-" + uuid);
            TemporaryDirectory::createPrivateFile("asc-" + uuid + "/key.p8", "secret");
        },
        true);
    if (other.folder.empty()) {
        stop(other);
        GTEST_SKIP() << "no PID namespace may be made here";
    }
    EndedRunSweep::sweep(base.path());
    EXPECT_EQ(readFile(other.folder / ("asc-" + uuid) / "key.p8"), "secret");
    // Its first process ends with the one the test started, a moment later.
    stop(other);
    for (int i = 0; i < 600 && isThere(other.folder); ++i) {
        EndedRunSweep::sweep(base.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(isThere(other.folder));
}
