// The storage settings and the update key of a setup run.

#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCLI/Commands/Setup/SetupCommand.hpp"
#include "TarvoCLI/Commands/Setup/SetupError.hpp"
#include "TarvoCLI/Commands/Setup/SetupPrompts.hpp"
#include "TarvoCLI/Output/CLIError.hpp"

namespace tarvo {

namespace {

/// The feed address and download links are made from these URLs, so a scheme-less or host-less
/// text would end up in every app's SUFeedURL.
std::optional<Url> webURL(const std::string& text) { return webAddress(text); }

/// The key made from stored or given bytes. A legacy key's public half must belong to its
/// secret, or every update it signs would fail the check against the key it publishes.
PrivateKey keyFrom(const std::vector<std::uint8_t>& bytes) {
    PrivateKey key(bytes);
    if (!key.publicKeyMatches())
        throw Error("The key's public half does not belong to its private half");
    return key;
}

} // namespace

S3Configuration SetupCommand::resolveS3Configuration(SetupPrompts& prompts,
                                                     const Environment& environment) const {
    const S3DestinationOptions::Resolved given = s3Destination_.resolved(environment);
    auto value = [&](const std::optional<std::string>& resolved, const char* title, const char* question) {
        return resolved ? *resolved : prompts.ask(title, question);
    };
    // Only a person can say "none" to these two; a script that leaves them out means none.
    auto optionalValue = [&](const std::optional<std::string>& resolved, const char* title,
                             const char* question) {
        if (resolved)
            return *resolved;
        return prompts.interactive() ? prompts.ask(title, question) : std::string();
    };
    const std::string bucket = value(given.bucket, "S3 Bucket", "What is the S3 bucket name?");
    const std::string region = value(given.region, "S3 Region", "What is the S3 region? (e.g., us-east-1)");
    const std::string publicUrl =
        value(given.publicUrl, "Public URL", "What is the public base URL for downloads?");
    const std::string endpoint =
        optionalValue(given.endpoint, "Endpoint", "Custom S3 endpoint URL (leave empty for default)");
    const std::string pathPrefix = optionalValue(given.pathPrefix, "Path Prefix",
                                                 "Path prefix for uploaded files (leave empty for none)");

    const auto publicBaseURL = webURL(publicUrl);
    if (!publicBaseURL)
        throw CLIError("invalid_argument", "--s3-public-url is not a valid URL: " + publicUrl);
    std::optional<Url> endpointURL;
    if (!endpoint.empty()) {
        endpointURL = webURL(endpoint);
        if (!endpointURL)
            throw CLIError("invalid_argument", "--s3-endpoint is not a valid URL: " + endpoint);
    }
    return S3Configuration{.bucket = bucket,
                           .region = region,
                           .endpoint = endpointURL,
                           .pathPrefix = pathPrefix.empty() ? std::nullopt : std::optional(pathPrefix),
                           .publicBaseURL = *publicBaseURL,
                           .appcastPath = given.appcastPath.value_or("appcast.xml")};
}

SetupCommand::SparkleKeyChoice SetupCommand::chooseSparkleKey(const std::string& bundleIdentifier,
                                                              KeyChainStore& keyChain,
                                                              SetupPrompts& prompts) const {
    if (auto stored = ifStored([&] { return keyChain.getSparklePrivateKey(bundleIdentifier); })) {
        if (sparkleKey_ || generateSparkleKey_)
            throw SetupError::sparkleKeyAlreadyExists(bundleIdentifier);
        return {std::nullopt, PrivateKey(stored->reveal()).publicKey().baseEncoding()};
    }

    auto store = [](const PrivateKey& key) { return SparkleKeyChoice{key, key.publicKey().baseEncoding()}; };
    if (sparkleKey_) {
        std::vector<std::uint8_t> bytes;
        try {
            bytes = base64Decode(*sparkleKey_);
        } catch (const Base64Error&) {
            throw KeychainError::invalidBase64Encoding();
        }
        return store(keyFrom(bytes));
    }
    if (!generateSparkleKey_) {
        if (auto sparkleKey = ifStored([&] { return keyChain.getSparklePrivateKey(SparkleAccount{}); })) {
            if (prompts.confirm("Found an existing Sparkle signing key. Import it for this app?", true))
                return store(keyFrom(sparkleKey->reveal()));
        }
    }
    return store(PrivateKey());
}

void SetupCommand::keepSparkleKey(const SparkleKeyChoice& choice, const std::string& bundleIdentifier,
                                  KeyChainStore& keyChain) const {
    if (!choice.toStore)
        return;
    // Another run may have stored the app's key since this one chose: replacing it would leave
    // that run's stored app with a public key whose private half is gone.
    if (ifStored([&] { return keyChain.getSparklePrivateKey(bundleIdentifier); }))
        throw SetupError::sparkleKeyAlreadyExists(bundleIdentifier);
    keyChain.setSparklePrivateKey(SecretBytes(choice.toStore->rawRepresentation()),
                                  choice.toStore->publicKey().rawRepresentation(), bundleIdentifier);
}

} // namespace tarvo
