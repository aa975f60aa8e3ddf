#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo verify PATH SIGNATURE PUBLIC-KEY`: checks an Ed25519 signature (Base64) of a file's
/// contents against a public key (Base64). Status 0 only for a valid signature; an invalid one,
/// a bad key or signature text and an unreadable file end with status 1, so scripts need not
/// read the output.
class VerifyCommand : public Command {
public:
    static std::string discussion() {
        return "Exits with status 0 for a valid signature and 1 otherwise: for an invalid signature, a\n"
               "key or signature that is not valid Base64, and a file that cannot be read.";
    }

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string path_;
    std::string signature_;
    std::string publicKey_;
};

} // namespace tarvo
