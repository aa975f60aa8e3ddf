#include "TarvoCLI/Support/EchoGuard.hpp"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace tarvo {

namespace {

// One prompt reads at a time; the handler needs the saved settings without locking.
int savedDescriptor = -1;
struct termios savedSettings;
struct sigaction previousActions[3];
constexpr int handledSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void restoreTerminal() {
    if (savedDescriptor >= 0)
        tcsetattr(savedDescriptor, TCSAFLUSH, &savedSettings);
}

void restoreHandlers() {
    for (int i = 0; i < 3; ++i)
        sigaction(handledSignals[i], &previousActions[i], nullptr);
}

void onSignal(int number) {
    restoreTerminal();
    savedDescriptor = -1;
    restoreHandlers();
    // Leave the cursor on a fresh line, then end as the signal would have without us.
    const char lineFeed = '\n';
    (void)!write(STDERR_FILENO, &lineFeed, 1);
    raise(number);
}

} // namespace

EchoGuard::EchoGuard(int descriptor) {
    if (descriptor < 0 || isatty(descriptor) != 1 || tcgetattr(descriptor, &savedSettings) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(handledSignals[i], &action, &previousActions[i]);
    savedDescriptor = descriptor;
    struct termios quiet = savedSettings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    if (tcsetattr(descriptor, TCSAFLUSH, &quiet) != 0) {
        savedDescriptor = -1;
        restoreHandlers();
        return;
    }
    active_ = true;
}

EchoGuard::~EchoGuard() {
    if (!active_)
        return;
    restoreTerminal();
    savedDescriptor = -1;
    restoreHandlers();
}

} // namespace tarvo
