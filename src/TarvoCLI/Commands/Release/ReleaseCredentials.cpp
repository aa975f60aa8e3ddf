/*
 * Finds the secrets a release signs and notarizes with, and checks that the update key fits the
 * app. The signing key is searched for in a fixed order, from values given for this run through
 * the keychain to a newly generated one, and the first usable source ends the search. Two separate
 * comparisons guard against a wrong key: one with the key declared in the bundle, one with the key
 * the service holds. Values given for a run are read as Base64, and a malformed one is reported
 * with advice on how to get the right one.
 */
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"

#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"

namespace tarvo {

namespace ReleaseCredentials {

namespace {

// Turns the decoder's exception into an empty result, so callers can choose between an error (a
// given secret) and ignoring the value (a declared public key).
std::optional<std::vector<std::uint8_t>> strictBase64(const std::string& text) {
    try {
        return base64Decode(text);
    } catch (const Base64Error&) {
        return std::nullopt;
    }
}

/// Whether the key's public half is the one the app declares; true when it declares none or
/// declares something that is no key at all (the app cannot verify with it either way).
bool matchesDeclaredKey(const PrivateKey& key, const BundleInfo& info) {
    if (!info.sparklePublicEDKey)
        return true;
    auto declared = strictBase64(*info.sparklePublicEDKey);
    if (!declared)
        return true;
    return *declared == key.publicKey().rawRepresentation();
}

// Differs from matchesDeclaredKey for unreadable text: there it counts as a match, here as no
// declaration. An app with such text may therefore still get a new key.
bool declaresKey(const BundleInfo& info) {
    return info.sparklePublicEDKey && strictBase64(*info.sparklePublicEDKey).has_value();
}

// Saves both halves under the app's identifier, which is where the storedAppKey lookup in
// getSigningKey looks first among stored keys, so the next release finds the key there.
void store(const ReleaseRun& run, const PrivateKey& key, const std::string& bundleIdentifier) {
    run.environment.storeAppKey(SecretBytes(key.rawRepresentation()), key.publicKey().rawRepresentation(),
                                bundleIdentifier);
}

} // namespace

PrivateKey getSigningKey(const ReleaseRun& run, const BundleInfo& bundleInfo) {
    const std::string& id = bundleInfo.identifier;
    // A given key ends the search even when it does not match, and it is not stored: the keychain
    // keeps what it had for later runs.
    if (auto text = run.optionOrVariable(run.options.sparklePrivateKey, "SPARKLE_PRIVATE_KEY")) {
        auto bytes = strictBase64(*text);
        if (!bytes)
            throw CLIError(
                "invalid_argument",
                "SPARKLE_PRIVATE_KEY is not valid base64. Get the correct value with `tarvo export "
                "sparkle-key -b " +
                    id + "`.");
        PrivateKey key(*bytes);
        if (!matchesDeclaredKey(key, bundleInfo))
            run.ctx.terminal->alert(
                AlertKind::warning,
                "The given Sparkle private key does not match the SUPublicEDKey in the app's "
                "Info.plist. Updates signed with it only verify in builds that carry its "
                "public key.");
        return key;
    }
    // Taken without comparing it with the declared key, unlike the shared item below, because it
    // was stored under this app's own identifier.
    if (auto stored = run.environment.storedAppKey(id))
        return PrivateKey(stored->reveal());
    if (auto legacy = run.environment.storedLegacyKey()) {
        PrivateKey key(legacy->reveal());
        // The shared item may belong to another app: adopting a key the app does not declare
        // would sign updates that the installed app refuses. A legacy key whose two halves do not
        // belong together signs nothing its own public key verifies.
        if (key.publicKeyMatches() && matchesDeclaredKey(key, bundleInfo)) {
            // After this copy the next release finds the key under the app's identifier and no
            // longer depends on the shared item.
            store(run, key, id);
            return key;
        }
    }
    const std::string notFound =
        "No Sparkle signing key for " + id +
        ". Provide --sparkle-private-key or set SPARKLE_PRIVATE_KEY (base64), or run "
        "`tarvo export sparkle-key -b " +
        id + "` on a machine that has it.";
    // An app that declares a readable key gets an error even with a person present, since a fresh
    // key could not match it. Without a person there is nobody to agree to a new key.
    if (!run.ctx.interactive || declaresKey(bundleInfo))
        throw CLIError("signing_key_not_found", notFound);
    if (!run.ctx.confirm(
            "Seems like you don't have a key pair to sign your app. Would you like me to generate "
            "one for you?",
            false))
        throw KeychainError::userCanceled();
    // Reached only after a yes. The key is stored before it is returned, so if storing fails the
    // exception stops the release and nothing is signed with a key that would then be lost.
    PrivateKey key;
    store(run, key, id);
    return key;
}

void checkServiceKey(const ReleaseRun& run, const PrivateKey& key, const std::string& bundleIdentifier,
                     const std::optional<std::string>& serviceKey) {
    if (matchesServiceKey(key.publicKey().rawRepresentation(), serviceKey))
        return;
    // The key object does not say where it came from, so the same option and variable as in
    // getSigningKey are read again. The two places must name the same sources, or a stored key
    // could pass as a given one.
    if (run.optionOrVariable(run.options.sparklePrivateKey, "SPARKLE_PRIVATE_KEY")) {
        run.ctx.terminal->alert(AlertKind::warning,
                                "The given Sparkle private key does not match the app's public key on Tarvo. "
                                "Updates signed with it only verify in builds that carry its public key.");
        return;
    }
    // From here on the key is a stored one. Reading *serviceKey relies on matchesServiceKey
    // accepting an app that has no key on the service.
    throw CLIError("signing_key_not_found",
                   UpdateKeyError::serviceKeyMismatch(
                       bundleIdentifier, *serviceKey,
                       "Give the matching private key with --sparkle-private-key or SPARKLE_PRIVATE_KEY (get "
                       "it with `tarvo export sparkle-key -b " +
                           bundleIdentifier +
                           "` on the machine that set the app up), or, to move to the stored key on purpose, "
                           "give the stored key that way.")
                       .what());
}

std::optional<NotarizationCredentials> resolveNotarizationCredentials(const ReleaseRun& run) {
    auto keyID = run.optionOrVariable(run.options.ascApiKeyId, "ASC_API_KEY_ID");
    auto issuer = run.optionOrVariable(run.options.ascApiIssuer, "ASC_API_ISSUER");
    auto keyText = run.optionOrVariable(run.options.ascApiKey, "ASC_API_KEY");
    // None of the three means that no API key is wanted, which is not an error. One or two of them
    // is, as in the next check: an ID and issuer without the key would otherwise be dropped
    // silently.
    if (!keyID && !issuer && !keyText)
        return std::nullopt;
    // The sources may be mixed: an ID from the option with issuer and key from the environment is
    // a complete set.
    if (!keyID || !issuer || !keyText)
        throw CLIError(
            "invalid_argument",
            "Incomplete ASC API key. Provide all of --asc-api-key-id/--asc-api-issuer/--asc-api-key (or "
            "ASC_API_KEY_ID/ASC_API_ISSUER/ASC_API_KEY).");
    auto keyData = strictBase64(*keyText);
    if (!keyData)
        throw CLIError(
            "invalid_argument",
            "ASC_API_KEY is not valid base64. Encode your key with `base64 < AuthKey_XXXXXXXXXX.p8 | "
            "pbcopy`.");
    return NotarizationCredentials{NotarizationCredentials::APIKey{*keyID, *issuer, SecretBytes(*keyData)}};
}

} // namespace ReleaseCredentials

} // namespace tarvo
