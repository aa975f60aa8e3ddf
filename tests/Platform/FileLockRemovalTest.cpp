/*
 * Checks that a FileLock's file is gone after release and that, even so, the lock admits one
 * holder at a time. Four forked processes each raise a number in a shared file 200 times. Two
 * holders at once could read the same number and write the same successor, so anything under 800
 * at the end shows an overlap.
 */
#include "Platform/FileLock.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tarvo;

namespace {

// A missing file reads as 0, so the first holder needs no counter prepared.
int readCount(const std::filesystem::path& file) {
    std::ifstream in(file);
    int count = 0;
    in >> count;
    return count;
}

} // namespace

TEST(FileLock, TheLockFileGoesWithTheLockAndHoldersStayOneAtATime) {
    tarvo::test::TempDir folder;
    const auto lockFile = folder / "feed.lock";
    const auto counter = folder / "count";
    {
        const FileLock lock(lockFile);
        EXPECT_TRUE(std::filesystem::exists(lockFile));
    }
    EXPECT_FALSE(std::filesystem::exists(lockFile));

    // Several processes, each counting under the lock: a taker that held a removed file while
    // another held the new one would lose counts.
    constexpr int processes = 4, rounds = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int round = 0; round < rounds; ++round) {
                // The lock must be taken before the count is read and last until the new one is on
                // file. The temporary stream below closes at the end of its statement, before the
                // lock goes at the end of the round.
                const FileLock lock(lockFile);
                const int count = readCount(counter);
                std::ofstream(counter, std::ios::trunc) << count + 1;
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(readCount(counter), processes * rounds);
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}
