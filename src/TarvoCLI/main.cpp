#include "TarvoCLI/Commands/Tarvo.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"

int main(int argc, char** argv) {
    auto environment = tarvo::CommandEnvironment::process();
    return tarvo::Tarvo::main(std::vector<std::string>(argv + 1, argv + argc), environment);
}
