#pragma once

#include "Ed25519/PrivateKey.hpp"
#include "Models/BundleInfo.hpp"
#include "Models/NotarizationPolicy.hpp"
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include <optional>

namespace tarvo {

/// The two secrets a release takes from outside the stored settings: the app's Ed25519 update
/// key and an App Store Connect API key. Neither is ever printed or logged.
namespace ReleaseCredentials {

/// The update key, from the first source that has one: --sparkle-private-key, SPARKLE_PRIVATE_KEY
/// (strict Base64), the app's keychain item, the item of Sparkle's own key tool (then copied to
/// the app's item), or, in an interactive run after a yes, a new key stored for the app.
///
/// When the app declares its SUPublicEDKey, only a key with that public half is taken from the
/// shared item and no new key is generated (a new key would make every update fail to verify);
/// a given key that differs is used with a warning, since keys are rotated on purpose. A shared
/// legacy key whose public half does not belong to its secret is not taken either.
/// Throws CLIError "invalid_argument" or "signing_key_not_found", Ed25519Error for a key of the
/// wrong length, the keychain's errors other than a missing item, the confirmation's
/// CLIError, and KeychainError::userCanceled when the user declines.
PrivateKey getSigningKey(const ReleaseRun& run, const BundleInfo& bundleInfo);

/// Refuses (CLIError "signing_key_not_found": the matching key is not here) to sign a service-hosted app's
/// release with a stored key whose public half is not the one the service has for the app (`serviceKey`),
/// since every user's update would fail its signature check; the text says how to mend it. A key given on the
/// command line or in the environment is used with a warning (keys are rotated on purpose), and an app
/// without a readable key on the service is not checked.
void checkServiceKey(const ReleaseRun& run, const PrivateKey& key, const std::string& bundleIdentifier,
                     const std::optional<std::string>& serviceKey);

/// App Store Connect API-key credentials from the options, else ASC_API_KEY_ID, ASC_API_ISSUER
/// and ASC_API_KEY, value by value; nothing when none of the three is given. Throws CLIError
/// "invalid_argument" when only some are given or the key is not strict Base64.
std::optional<NotarizationCredentials> resolveNotarizationCredentials(const ReleaseRun& run);

} // namespace ReleaseCredentials

} // namespace tarvo
