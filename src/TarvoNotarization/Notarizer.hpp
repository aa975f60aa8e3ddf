#pragma once

#include "Models/NotarizationPolicy.hpp"
#include "Models/Secret.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo {

/// Drives Apple's notary service through `xcrun notarytool` and `xcrun stapler`, asks Gatekeeper
/// (spctl) for a second opinion, and manages notarytool's keychain profiles.
class Notarizer {
public:
    /// Submits the file, waits for the verdict and staples the ticket. Throws NotarizationError
    /// and the launcher's errors; nothing is stapled unless the service accepted the file.
    static void notarize(const std::filesystem::path& file, const NotarizationCredentials& credentials);
    /// Attaches the ticket to the file. Throws NotarizationError::stapleFailed.
    static void staple(const std::filesystem::path& file);
    /// A stapled ticket, or failing that Gatekeeper's acceptance. Throws only the launcher's errors.
    static bool isNotarized(const std::filesystem::path& file);
    /// Whether the stapler finds a valid ticket attached to the file; for an app it looks only at
    /// the bundle's code signature and the ticket beside it. Throws only the launcher's errors.
    static bool hasStapledTicket(const std::filesystem::path& file);
    /// Whether Gatekeeper accepts the file, which for an app means its whole sealed bundle.
    /// Throws only the launcher's errors.
    static bool isAcceptedByGatekeeper(const std::filesystem::path& file);

    /// Whether notarytool can use the keychain profile. Throws only the launcher's errors.
    static bool verifyProfile(const std::string& profileName);
    /// Creates or replaces a keychain profile; the password goes on standard input, never among
    /// the arguments. Throws NotarizationError::storeCredentialsFailed.
    static void storeCredentials(const std::string& profileName, const std::string& appleID,
                                 const SecretText& password, const std::string& teamID);

    static std::vector<std::string> submitArguments(const std::filesystem::path& file,
                                                    const std::string& keychainProfile);
    static std::vector<std::string> submitArguments(const std::filesystem::path& file,
                                                    const std::string& apiKeyID, const std::string& issuer,
                                                    const std::filesystem::path& keyPath);
    static std::vector<std::string> storeCredentialsArguments(const std::string& profileName,
                                                              const std::string& appleID,
                                                              const std::string& teamID);

private:
    static void submit(const std::filesystem::path& file, const NotarizationCredentials& credentials);
    static void runSubmit(std::vector<std::string> arguments);
};

} // namespace tarvo
