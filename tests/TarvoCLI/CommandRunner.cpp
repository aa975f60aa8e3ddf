/*
 * Runs the command line in-process, with string buffers as its streams and fixed answers for its
 * paths, URL opener and search for installed copies. The constructor wires the environment once;
 * each run refills the input, empties both outputs and returns copies of what was written.
 */
#include "CommandRunner.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "TarvoCLI/Commands/Tarvo.hpp"

namespace tarvo::test {

CommandRunner::CommandRunner() {
    environment.streams = {.input = &input, .output = &output, .error = &error};
    environment.variables = {{"HOME", "/nonexistent-home"}, {"PATH", "/nonexistent-bin"}};
    environment.executablePath = [] {
        return std::optional<std::filesystem::path>("/opt/tarvo/bin/TarvoCLI");
    };
    environment.openUrl = [this](const std::string& url) { openedUrls.push_back(url); };
    environment.findInstalledCopies = [] { return std::vector<FoundCLI>{}; };
    environment.openSettings = CommandEnvironment::defaultSettings;
    environment.openKeyChain = [] { return std::make_shared<MacKeyChainStore>(); };
}

CommandRunner::Result CommandRunner::run(const std::vector<std::string>& arguments,
                                         const std::string& typed) {
    // str() replaces the text but leaves the state flags, so an earlier run that read to the end
    // would make the next one read nothing without clear().
    input.clear();
    input.str(typed);
    output.str({});
    error.str({});
    int status = Tarvo::main(arguments, environment);
    return {status, output.str(), error.str()};
}

} // namespace tarvo::test
