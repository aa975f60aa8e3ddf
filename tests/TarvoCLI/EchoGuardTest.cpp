#include "TarvoCLI/Support/EchoGuard.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace tarvo;

namespace {

struct Pty {
    int controller = -1;
    int device = -1;
    Pty() { EXPECT_EQ(openpty(&controller, &device, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        close(controller);
        close(device);
    }
    bool echoes() const {
        termios settings{};
        tcgetattr(device, &settings);
        return (settings.c_lflag & ECHO) != 0;
    }
};

} // namespace

TEST(EchoGuard, SwitchesEchoOffWhileActiveAndBackAfterwards) {
    Pty pty;
    ASSERT_TRUE(pty.echoes());
    {
        EchoGuard guard(pty.device);
        EXPECT_TRUE(guard.active());
        EXPECT_FALSE(pty.echoes());
    }
    EXPECT_TRUE(pty.echoes());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EchoGuard onPipe(fds[0]);
    EXPECT_FALSE(onPipe.active());
    close(fds[0]);
    close(fds[1]);
}

TEST(EchoGuard, RestoresTheTerminalWhenInterrupted) {
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EchoGuard guard(pty.device);
        raise(SIGINT);
        _exit(0); // not reached: the interrupt ends the child
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(pty.echoes());
}
