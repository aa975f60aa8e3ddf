/*
 * Signs one .dmg or .zip archive with the update key kept in the keychain for the app inside it,
 * and prints the signature as Base64. The bundle info read from the archive supplies the
 * identifier for the key lookup, so extraction has to come first. The details are printed only
 * once the signature has verified; an exception in any step from extraction on skips them and ends
 * in status 1.
 */
#include "TarvoCLI/Commands/SignCommand.hpp"

#include "Ed25519/PrivateKey.hpp"
#include "KeyChain/KeyChainStore.hpp"
#include "KeyChain/KeychainError.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/Terminal.hpp"
#include "TarvoCore/Services/DMGService.hpp"
#include "TarvoCore/Services/UpdateKeyError.hpp"
#include "TarvoCore/Services/ZipService.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

void SignCommand::configure(CLI::App& app) {
    app.add_option("path", path_, "Path to the app archive (.dmg or .zip)")->required();
}

int SignCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    const std::filesystem::path file = absolutePath(path_);
    // The extension is compared in lower case, so `App.DMG` gives "dmg" and is accepted.
    const std::string type = lowercasedExtension(file);
    if (type != "dmg" && type != "zip") {
        terminal.print(danger("Unsupported file type: " + sanitizeForTerminal(type) + ". Use .dmg or .zip"));
        return 1;
    }

    try {
        // Filled inside the progress callback, hence optional; the dereference below relies on
        // that callback having run without throwing.
        std::optional<BundleInfo> extracted;
        terminal.progress(
            {"Extracting bundle info", "Extracted bundle info", "Failed to extract bundle info"},
            [&](ProgressStep&) {
                extracted =
                    type == "dmg" ? DMGService::extractBundleInfo(file) : ZipService::extractBundleInfo(file);
            });
        const BundleInfo& info = *extracted;
        // No key is created here: signing needs one already stored under this exact identifier.
        const SecretBytes keyData = environment.openKeyChain()->getSparklePrivateKey(info.identifier);
        const PrivateKey key(keyData.reveal());
        // A legacy key whose public half is not its own signs nothing an installed copy accepts.
        if (!key.publicKeyMatches())
            throw UpdateKeyError::publicKeyMismatch(info.identifier, key.publicKey().baseEncoding());
        std::vector<std::uint8_t> signature;
        // The package is streamed through the signer, so its size never has to fit in memory.
        terminal.progress(
            {"Signing archive", "Archive signed", "Failed to sign archive"}, [&](ProgressStep&) {
                PrivateKey::CheckedSignature checked = key.checkedSignatureOfFile(file);
                // Thrown before the bytes are moved out, so a signature that does not verify never
                // reaches the output.
                if (!checked.verifies)
                    throw UpdateKeyError::signatureRejected(info.identifier, key.publicKey().baseEncoding());
                signature = std::move(checked.bytes);
            });

        terminal.write("\n");
        terminal.print(primary("Signature Details"));
        terminal.write("\n");
        // Name, identifier and version come from the archive, so they are sanitized before they
        // reach the terminal. The Base64 signature has a fixed alphabet and needs no such step.
        terminal.print(muted("App") << ": " << sanitizeForTerminal(info.name) << " ("
                                    << sanitizeForTerminal(info.identifier) << ")");
        terminal.print(muted("Version") << ": " << sanitizeForTerminal(info.versionDescription()));
        terminal.print(muted("File") << ": " << sanitizeForTerminal(file.filename().string()));
        terminal.print(muted("Signature") << ": " << base64Encode(signature));
        terminal.write("\n");
        return 0;
    } catch (const KeychainError& error) {
        // Handlers are tried in order, so this one must stay ahead of the general one to keep its
        // own prefix.
        terminal.print(danger(std::string("Keychain error: ") + sanitizeForTerminal(error.what(), true)));
    } catch (const std::exception& error) {
        terminal.print(danger(std::string("Error: ") + sanitizeForTerminal(error.what(), true)));
    }
    // Both handlers fall through to this status.
    return 1;
}

} // namespace tarvo
