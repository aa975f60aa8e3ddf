#pragma once

#include "Ed25519/PrivateKey.hpp"
#include "Models/S3Configuration.hpp"
#include "Platform/Url.hpp"
#include "TarvoCLI/Commands/Command.hpp"
#include "TarvoCLI/Commands/Release/S3DestinationOptions.hpp"

#include <optional>
#include <string>

namespace tarvo {

class KeyChainStore;
class ServerAppRepository;
struct BundleInfo;
class SetupPrompts;
class Terminal;

/// `tarvo setup [PATH]`: the first configuration of an app. Reads the build's name, bundle
/// identifier and version, stops when the app is set up already, lets the user choose hosting by
/// the service or in their own S3 storage (whose access key it keeps in the keychain), settles
/// the app's Ed25519 update key, registers the app and prints the two Info.plist entries it
/// needs. Every question can be answered by an option; without a terminal a missing answer ends
/// the run. Every failure is reported and ends with status 1.
class SetupCommand : public Command {
public:
    static std::string discussion();

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

    /// The storage settings from the options, the environment and questions. Fails with
    /// CLIError "invalid_argument" for a public URL or endpoint that is not an http(s) URL with
    /// a host. Without a terminal a missing endpoint or path prefix means none.
    S3Configuration resolveS3Configuration(SetupPrompts& prompts, const Environment& environment) const;
    /// The app's update key as chosen before anything is stored: the stored one (nothing to
    /// store), or the one given, Sparkle's own (when the user takes it) or a new one, to store.
    struct SparkleKeyChoice {
        std::optional<PrivateKey> toStore;
        /// The public key's Base64.
        std::string publicKey;
    };
    /// Asks what it must and stores nothing. Fails with SetupError, KeychainError (a keychain
    /// failure other than a missing item stops the run, so no key replaces one that could not
    /// be read) or the key errors.
    SparkleKeyChoice chooseSparkleKey(const std::string& bundleIdentifier, KeyChainStore& keyChain,
                                      SetupPrompts& prompts) const;
    /// Stores the chosen key. A key stored for the app since it was chosen is never replaced:
    /// SetupError then, as for a key that was there from the start.
    void keepSparkleKey(const SparkleKeyChoice& choice, const std::string& bundleIdentifier,
                        KeyChainStore& keyChain) const;
    /// Registers the app on the service with the chosen key's public half and then stores the key;
    /// gives the app's feed. A lost answer is settled by looking the app up. On failure `stop`
    /// holds the line to print when it is not the plain "Failed to create app: " one.
    Url registerOnService(const BundleInfo& info, const SparkleKeyChoice& key,
                          ServerAppRepository& serverApps, KeyChainStore& keyChain,
                          std::optional<std::string>& stop) const;
    static void displaySparkleConfig(const Url& appcastURL, const std::string& publicKey, Terminal& terminal);

private:
    std::optional<std::string> path_;
    std::optional<std::string> hosting_;
    S3DestinationOptions s3Destination_;
    std::optional<std::string> s3AccessKeyId_;
    std::optional<std::string> s3SecretAccessKey_;
    std::optional<std::string> sparkleKey_;
    bool generateSparkleKey_ = false;
};

} // namespace tarvo
