#pragma once

#include "Models/CodesignIdentity.hpp"
#include "Models/Secret.hpp"
#include "Platform/Process.hpp"
#include "TarvoCLI/Support/StandardStreams.hpp"
#include "TarvoCore/CLI/FoundCLI.hpp"
#include "TarvoCore/Services/Storage/StorageControllerProtocol.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class DependencyContainer;
class KeyChainStore;

/// Everything a command takes from the process and the machine, gathered in one place so that
/// tests can run commands in-process against their own streams, folders and stand-ins.
struct CommandEnvironment {
    StandardStreams streams;
    Environment variables;
    /// The folder of the "tarvo" link that `install` makes and `uninstall` removes.
    std::filesystem::path linkFolder = "/usr/local/bin";
    /// The command-line executable that a link should lead to; absent when it cannot be told.
    std::function<std::optional<std::filesystem::path>()> executablePath;
    /// Hands a URL to the desktop session (it opens the application registered for its scheme).
    /// The outcome is not reported.
    std::function<void(const std::string& url)> openUrl;
    /// The installed copies of `tarvo` on the machine, in search order.
    std::function<std::vector<FoundCLI>()> findInstalledCopies;
    /// The update keys in the login keychain: an app's own, and the one of Sparkle's key tool.
    /// Nothing when no such item is stored; any other keychain failure is thrown.
    std::function<std::optional<SecretBytes>(const std::string& bundleIdentifier)> storedAppKey;
    std::function<std::optional<SecretBytes>()> storedLegacyKey;
    /// Stores an app's update key (its raw form and public key) as the app's own item.
    std::function<void(const SecretBytes& privateKey, const std::vector<std::uint8_t>& publicKey,
                       const std::string& bundleIdentifier)>
        storeAppKey;
    /// The valid code-signing identities of the login keychain, in the keychain's order.
    std::function<std::vector<CodesignIdentity>()> codesignIdentities;
    /// The settings store on the suite shared with the desktop application.
    std::function<std::unique_ptr<StorageControllerProtocol>()> openSettings;
    /// The login keychain that holds the apps' update keys and S3 access keys; every failure
    /// reaches the caller as KeychainError.
    std::function<std::shared_ptr<KeyChainStore>()> openKeyChain;
    /// A new container of the service client and the account controller, built from
    /// `variables`, the login keychain and the shared settings.
    std::function<std::unique_ptr<DependencyContainer>()> makeContainer;

    /// The running process: its streams and environment, /usr/local/bin, /proc/self/exe, the
    /// desktop's opener and the live search.
    static CommandEnvironment process();
    /// The settings store on the shared suite "com.ferrowind.Tarvo".
    static std::unique_ptr<StorageControllerProtocol> defaultSettings();
};

} // namespace tarvo
