/*
 * Checks in a forked child that the protection call turns off dumping and core files, reading both
 * settings back from the kernel.
 */
#include "Platform/ProcessSecrets.hpp"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvo;

TEST(ProcessSecrets, TheProcessBecomesUndumpableAndWritesNoCoreFile) {
    // In a child, so that this test process stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Asks for the opposite settings first, so that the zeros read later come from the call
        // under test.
        const rlimit some{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &some);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        protectProcessSecrets();
        // The hard limit is checked as well, because a process may raise its soft limit up to it.
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        ::_exit(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 ? 0
                                                                                                      : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
