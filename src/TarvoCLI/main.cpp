#include "TarvoCLI/Commands/Tarvo.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/InterruptHandling.hpp"

#include "Platform/ProcessSecrets.hpp"

#include <cstdlib>

int main(int argc, char** argv) {
    // While TZ is unset, the C library looks at the system's zone file again on every local-time
    // conversion (libzip makes one per entry when it opens an archive); naming that same file
    // makes it read once. Done first, before any thread reads the environment.
    ::setenv("TZ", ":/etc/localtime", 0);
    tarvo::protectProcessSecrets();
    tarvo::installInterruptHandling();
    int status = 0;
    {
        auto environment = tarvo::CommandEnvironment::process();
        status = tarvo::Tarvo::main(std::vector<std::string>(argv + 1, argv + argc), environment);
    }
    // A run that a signal stopped took its failure path above; it ends by that signal.
    tarvo::finishInterruptedRun();
    return status;
}
