/*
 * Checks a file against a signature and a public key, both given as Base64 text, and answers
 * through the exit status. run echoes the three inputs, decodes the key and the signature, and
 * lets the key check the file. An exception on the way and a signature that does not match print
 * different messages, but both end with 1.
 */
#include "TarvoCLI/Commands/VerifyCommand.hpp"

#include "Ed25519/PublicKey.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/PathArguments.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

// CLI11 fills positional arguments in the order they are added, so this order is the one on the
// command line.
void VerifyCommand::configure(CLI::App& app) {
    app.add_option("path", path_, "Path to the update archive")->required();
    app.add_option("signature", signature_, "Signature")->required();
    app.add_option("public-key", publicKey_, "Public Key")->required();
}

int VerifyCommand::run(CommandEnvironment& environment) {
    const std::filesystem::path file = absolutePath(path_);
    Terminal terminal(environment.streams, environment.variables);

    terminal.write("\n");
    terminal.print(primary("Signature Verification"));
    terminal.write("\n");
    // Shown as typed and before any decoding, so a refused input can still be read in the output.
    terminal.print(muted("File") << ": " << sanitizeForTerminal(path_));
    terminal.print(muted("Signature") << ": " << sanitizeForTerminal(signature_));
    terminal.print(muted("Public Key") << ": " << sanitizeForTerminal(publicKey_));
    terminal.write("\n");

    bool valid = false;
    try {
        // The key is built first: if both texts are bad, the error shown is the key's.
        const PublicKey key(base64Decode(publicKey_));
        const std::vector<std::uint8_t> signature = base64Decode(signature_);
        // One pass over the file in pieces: a package of any size needs no memory of its size.
        valid = key.isValidSignatureOfFile(signature, file);
    } catch (const std::exception& error) {
        terminal.print(TerminalText("An error occurred: ")
                       << danger(sanitizeForTerminal(error.what(), true)));
        return 1;
    }
    if (!valid) {
        terminal.alert(AlertKind::warning, "Signature is invalid!");
        return 1;
    }
    terminal.alert(AlertKind::success, "Signature is valid!");
    return 0;
}

} // namespace tarvo
