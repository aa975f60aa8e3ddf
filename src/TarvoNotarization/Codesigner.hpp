#pragma once

#include "Models/CodesignIdentity.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// Signs app bundles for Developer ID distribution with codesign, and lists the keychain's
/// code-signing identities with security.
class Codesigner {
public:
    /// Whether codesign reports a Developer ID Application authority for the bundle, whatever its
    /// exit code. False also when codesign cannot be run.
    static bool isSignedForDistribution(const std::filesystem::path& app);

    /// Signs the bundle deeply with the hardened runtime and a secure timestamp, keeping the
    /// entitlements of its current signature. `identity` goes to "--sign" unchanged. Throws
    /// CodesigningError (appNotFound, signingFailed) and the launcher's errors.
    static void sign(const std::filesystem::path& app, const std::string& identity);

    /// Seconds the identity lookup may take (default 60).
    static constexpr const char* identityLookupTimeoutVariable = "TARVO_IDENTITY_LOOKUP_TIMEOUT";

    /// The valid code-signing identities, in security's order. Throws
    /// CodesigningError::discoveryFailed and the launcher's errors (ProcessError::Kind::timedOut
    /// when security does not exit within the lookup's time).
    static std::vector<CodesignIdentity> availableIdentities();
    /// Those of them that are Developer ID Application identities.
    static std::vector<CodesignIdentity> developerIDIdentities();

    /// The identities of `security find-identity` output: one per line of the form
    /// `  1) <hex fingerprint> "<name ending in (TEAMID)>"`; other lines are skipped.
    static std::vector<CodesignIdentity> parseIdentities(std::string_view output);

    /// codesign's arguments for signing.
    static std::vector<std::string> signArguments(const std::filesystem::path& app,
                                                  const std::string& identity);
};

} // namespace tarvo
