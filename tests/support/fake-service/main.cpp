// The fake service as a program of its own, for running the command-line program by hand:
//   build/tests/FakeService            prints its base URL and serves until interrupted
// Point the programs at it with the "serverURL" setting, then register or log in as usual.

#include "support/FakeService.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>

int main() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the server's threads start, so that only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tarvo::test::FakeService service;
    std::cout << service.baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}
