#include "TarvoCLI/Commands/Tarvo.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/InterruptHandling.hpp"

#include "Platform/ProcessSecrets.hpp"

int main(int argc, char** argv) {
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
