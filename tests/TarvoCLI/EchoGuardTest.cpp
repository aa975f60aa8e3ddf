/*
 * Puts EchoGuard on a real pseudo-terminal and reads the ECHO flag back from the device side. The
 * signal cases fork, because the guard has to live in a process that a signal can end or stop
 * while the parent looks on. Terminal settings belong to the terminal and not to a process, so the
 * parent sees through its own descriptor what the child's guard changed. Pipes, waitpid and
 * polling keep the two sides in step.
 */
#include "TarvoCLI/Support/EchoGuard.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pty.h>
#include <sys/resource.h>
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

    // A pipe is no terminal and has no echo to switch off, so the guard must report itself
    // inactive.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EchoGuard onPipe(fds[0]);
    EXPECT_FALSE(onPipe.active());
    close(fds[0]);
    close(fds[1]);
}

TEST(EchoGuard, RestoresTheTerminalWhateverSignalEndsTheProgram) {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        Pty pty;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore); // Ctrl-\ would dump one
            EchoGuard guard(pty.device);
            raise(number);
            _exit(0); // not reached: the signal ends the child
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WIFSIGNALED shows that the signal itself ended the child; a handler that restored the
        // terminal and then exited would show as WIFEXITED.
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_TRUE(pty.echoes());
    }
}

TEST(EchoGuard, GivesTheTerminalBackWhileStoppedAndTakesItAgainOnContinue) {
    Pty pty;
    // The first pipe carries the child's word that it runs again; the second keeps the child
    // inside the guard's scope until the parent has looked at the terminal.
    int continued[2];
    int finish[2];
    ASSERT_EQ(pipe(continued), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0); // a stop is ignored in a group without a parent outside it
        {
            EchoGuard guard(pty.device);
            raise(SIGTSTP); // Ctrl-Z: stops here until SIGCONT
            (void)!write(continued[1], "c", 1);
            char byte;
            (void)!read(finish[0], &byte, 1);
        }
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return for a stop too; without it this would block, since SIGCONT is
    // sent only further down.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(pty.echoes()) << "the shell gets a terminal that echoes";

    kill(child, SIGCONT);
    char byte;
    // The child writes this byte after raise(SIGTSTP) has returned, so the check below cannot run
    // before the child went on.
    ASSERT_EQ(read(continued[0], &byte, 1), 1);
    EXPECT_FALSE(pty.echoes()) << "the secret is read without echo again";
    ASSERT_EQ(write(finish[1], "f", 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(pty.echoes());
    for (int fd : {continued[0], continued[1], finish[0], finish[1]})
        close(fd);
}

TEST(EchoGuard, AReadWaitingForTheSecretGoesOnAfterAStopAndContinue) {
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        EchoGuard guard(pty.device);
        char line[64] = {};
        const ssize_t got = read(pty.device, line, sizeof line - 1);
        // Status 0 is the whole line, 2 a read that failed, 3 an end of file or other text. The
        // zeroed buffer is read one byte short, so strcmp finds an end.
        _exit(got > 0 && std::strcmp(line, "hunter2\n") == 0 ? 0 : got < 0 ? 2 : 3);
    }
    // Wait until the child reads with echo off, as a person at the prompt would see it.
    for (int i = 0; i < 2000 && pty.echoes(); ++i)
        usleep(5000);
    ASSERT_FALSE(pty.echoes());
    int status = 0;
    kill(child, SIGTSTP);
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    kill(child, SIGCONT);
    // Echo going off again marks that the child has continued; 2000 rounds of 5 ms allow it 10 s.
    for (int i = 0; i < 2000 && pty.echoes(); ++i)
        usleep(5000);
    ASSERT_EQ(write(pty.controller, "hunter2\n", 8), 8);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the read ended by the stop; 3: a wrong answer";
}
