#include "TarvoCLI/Commands/Tarvo.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/InterruptHandling.hpp"

int main(int argc, char** argv) {
    tarvo::installInterruptHandling();
    auto environment = tarvo::CommandEnvironment::process();
    return tarvo::Tarvo::main(std::vector<std::string>(argv + 1, argv + argc), environment);
}
