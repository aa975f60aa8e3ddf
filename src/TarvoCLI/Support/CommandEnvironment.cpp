/*
 * Binds the functions a command calls on its surroundings to the real process, desktop, keychain
 * and settings. The streams, variables and link folder are taken when process() runs; the rest are
 * functions that do their work only when called, so building the environment creates no keychain
 * store. Key lookups go through one shared store, while openKeyChain and makeContainer build a new
 * one per call.
 */
#include "TarvoCLI/Support/CommandEnvironment.hpp"

#include "KeyChain/KeychainError.hpp"
#include "KeyChain/MacKeyChainStore.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesSuite.hpp"
#include "TarvoCLI/Support/DependencyContainer.hpp"
#include "TarvoCore/CLI/CLIInstallLocator.hpp"
#include "TarvoCore/Services/Storage/UserDefaultsStorageController.hpp"
#include "TarvoNotarization/Codesigner.hpp"

namespace tarvo {

namespace {

void openWithDesktop(const std::string& url) {
    // The desktop's own opener, by absolute path and with the URL as one argument, so nothing in
    // the URL is read by a shell.
    try {
        auto run = Process::collect(
            {.executable = "/usr/bin/xdg-open", .arguments = {url}, .timeout = std::chrono::seconds(30)});
        // Both a failed end and a failure to run are only logged, so the calling command carries
        // on.
        if (!run.termination.succeeded())
            Log("cli").info("xdg-open ended with {}", run.termination.value);
    } catch (const std::exception& failure) {
        Log("cli").info("xdg-open could not run: {}", failure.what());
    }
}

} // namespace

CommandEnvironment CommandEnvironment::process() {
    CommandEnvironment environment{.streams = StandardStreams::process(),
                                   .variables = Process::currentEnvironment()};
    environment.executablePath = []() -> std::optional<std::filesystem::path> {
        std::error_code error;
        // The kernel's link gives the executable's real path even when the program was started by
        // a bare name or through a link.
        auto path = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return std::nullopt;
        return path;
    };
    environment.openUrl = openWithDesktop;
    environment.findInstalledCopies = [] {
        return CLIInstallLocator::findAll(CLIInstallLocator::Environment::live(),
                                          CLIInstallLocator::FileProbe::live());
    };
    environment.linkFolder = CLIInstallLocator::appManagedPath().parent_path();
    environment.openSettings = defaultSettings;
    environment.openKeyChain = [] { return std::make_shared<MacKeyChainStore>(); };
    environment.codesignIdentities = Codesigner::availableIdentities;
    environment.storedAppKey = [](const std::string& bundleIdentifier) {
        // The lookup runs inside ifStored, so that a missing item can become an empty result
        // there.
        return ifStored([&] { return MacKeyChainStore::shared().getSparklePrivateKey(bundleIdentifier); });
    };
    environment.storedLegacyKey = [] {
        // The SparkleAccount argument selects the overload for the key tool's own item instead of
        // an app's.
        return ifStored([] { return MacKeyChainStore::shared().getSparklePrivateKey(SparkleAccount{}); });
    };
    environment.storeAppKey = [](const SecretBytes& privateKey, const std::vector<std::uint8_t>& publicKey,
                                 const std::string& bundleIdentifier) {
        MacKeyChainStore::shared().setSparklePrivateKey(privateKey, publicKey, bundleIdentifier);
    };
    // The closure holds its own copy because the local environment ends with this function; a
    // later change to the variables member does not reach makeContainer.
    auto variables = environment.variables;
    environment.makeContainer = [variables] {
        return DependencyContainer::make(variables, std::make_shared<MacKeyChainStore>(), defaultSettings());
    };
    return environment;
}

std::unique_ptr<StorageControllerProtocol> CommandEnvironment::defaultSettings() {
    return std::make_unique<UserDefaultsStorageController>(std::string(PreferencesSuite::sharedSuiteName));
}

} // namespace tarvo
