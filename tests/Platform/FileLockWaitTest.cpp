#include "Platform/FileLock.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

TEST(FileLock, AWaitWithALimitGivesUpWhileAnotherHoldsTheLockAndTellsItsEnd) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "shared.lock";
    std::vector<bool> told;
    {
        FileLock other(file);
        try {
            FileLock mine(
                file, [&](bool waiting) { told.push_back(waiting); }, std::chrono::milliseconds(1100));
            ADD_FAILURE() << "the lock was taken while another held it";
        } catch (const std::filesystem::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::timed_out);
        }
    }
    // Told once it waited, and told that the wait ended, as a wait that ends with the lock is.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    FileLock free(file, {}, std::chrono::milliseconds(0));
}

} // namespace
} // namespace tarvo
