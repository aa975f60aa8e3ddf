/*
 * Prepares a signed-in user with an app on a fake service, runs commands in-process against it and
 * tells which requests they caused. The constructor stores the service's address and the token
 * before it builds the container factory, which serves both the commands and the fixture's own
 * client. run() first discards the requests logged so far, so a following takeRequests() returns
 * only those of that run; seen_ marks how far the log has been read.
 */
#include "ServiceCommandFixture.hpp"

#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"

#include <cctype>
#include <sstream>

namespace tarvo::test {

ServiceCommandFixture::ServiceCommandFixture() {
    PreferencesSuite::named(PreferencesSuite::sharedSuiteName)->setString("serverURL", service.baseUrl());
    user = service.addUser("ada@example.com", "secret-password", "Ada");
    // Ids past nine hold hexadecimal letters, so their case can matter.
    for (int i = 0; i < 10; ++i)
        service.addApp(user.id, "Other", "com.example.Other" + std::to_string(i));
    appId = *Uuid::parse(service.addApp(user.id, "Notes", bundleId)["id"].get<std::string>());
    runner.environment.variables["TARVO_TOKEN"] = user.token;
    // Captured by value once the token is set, so later changes, such as TERM in atTerminal(), do
    // not reach the containers. The settings are a shared pointer, so every container uses the
    // same store.
    auto variables = runner.environment.variables;
    auto settings = std::make_shared<MockStorageController>();
    runner.environment.makeContainer = [=] {
        return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(), settings);
    };
    client = runner.environment.makeContainer()->apiClient();
}

void ServiceCommandFixture::atTerminal() {
    auto& streams = runner.environment.streams;
    streams.inputIsTerminal = streams.outputIsTerminal = streams.errorIsTerminal = true;
    runner.environment.variables["TERM"] = "dumb";
}

CommandRunner::Result ServiceCommandFixture::run(const std::vector<std::string>& arguments,
                                                 const std::string& typed) {
    takeRequests();
    return runner.run(arguments, typed);
}

std::vector<std::string> ServiceCommandFixture::takeRequests() {
    auto requests = service.requests();
    std::vector<std::string> out;
    for (std::size_t i = seen_; i < requests.size(); ++i)
        out.push_back(requests[i].method + " " + requests[i].path);
    seen_ = requests.size();
    return out;
}

std::string ServiceCommandFixture::lowerCased(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> ServiceCommandFixture::lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> out;
    // A final newline adds no empty line: "a\nb\n" gives two entries, and empty text gives none.
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

} // namespace tarvo::test
