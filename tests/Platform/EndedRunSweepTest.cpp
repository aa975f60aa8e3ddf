#include "Platform/EndedRunSweep.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

/// An ended run's folder (no process holds its lock) whose staging copy nests `levels` deep,
/// with `files` files at the bottom.
fs::path endedRunWithDeepTree(const fs::path& base, const std::string& name, int levels, int files) {
    const fs::path folder = base / name;
    fs::path bottom = folder / "dmg-staging-1/Example.app";
    for (int level = 0; level < levels; ++level)
        bottom /= "r";
    fs::create_directories(bottom);
    for (int i = 0; i < files; ++i)
        std::ofstream(bottom / ("resource-" + std::to_string(i))) << "x";
    std::ofstream(folder / ".lock") << "";
    return folder;
}

} // namespace

TEST(EndedRunSweep, EndsWhateverAnEndedRunLeftAndGoesOnAfterItsDeadline) {
    tarvo::test::TempDir base;
    const fs::path deep = endedRunWithDeepTree(base.path(), "tarvo-run-Deep01", 300, 10);
    const fs::path wide = endedRunWithDeepTree(base.path(), "tarvo-run-Wide01", 3, 5000);

    // Out of time at once: nothing is touched, and the sweep says it stopped.
    const auto late = EndedRunSweep::sweep(base.path(), {}, TreeRemoval::in(-1));
    EXPECT_TRUE(late.timedOut);
    EXPECT_TRUE(fs::exists(deep));

    const auto done = EndedRunSweep::sweep(base.path());
    EXPECT_FALSE(done.timedOut);
    EXPECT_THAT(done.unremovable, testing::IsEmpty());
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_FALSE(fs::exists(wide));
}

// What cannot go (here a file system mounted inside the folder) stays, and is told by one sweep.
TEST(EndedRunSweep, WhatCannotBeRemovedIsToldOnce) {
    tarvo::test::TempDir base;
    const fs::path folder = endedRunWithDeepTree(base.path(), "tarvo-run-Mount1", 2, 1);
    fs::create_directories(folder / "mounted");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // A mount namespace of its own, so the mount goes with the child.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (folder / "mounted").c_str(), "tmpfs", 0, nullptr) != 0)
            ::_exit(2);
        std::ofstream(folder / "mounted/inside") << "x";
        const auto first = EndedRunSweep::sweep(base.path());
        const auto second = EndedRunSweep::sweep(base.path());
        const std::string told = std::to_string(first.unremovable.size()) + " " +
                                 std::to_string(second.unremovable.size()) + " " +
                                 (first.unremovable.empty() ? "" : first.unremovable.front().string());
        (void)!::write(report[1], told.data(), told.size());
        ::_exit(fs::exists(folder / "mounted") ? 0 : 3);
    }
    ::close(report[1]);
    std::string told;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no mount namespace may be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "what could not go was removed all the same";
    EXPECT_EQ(told, "1 0 " + folder.string());
    EXPECT_FALSE(fs::exists(folder / "dmg-staging-1")) << "the rest goes all the same";
    // Once it can go, the next sweep takes the folder, the marker of what was told with it.
    EndedRunSweep::sweep(base.path());
    EXPECT_FALSE(fs::exists(folder));
}
