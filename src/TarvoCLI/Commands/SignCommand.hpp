#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo sign PATH`: the Ed25519 update signature of a disk image or ZIP archive, made with the
/// stored key of the app inside it. Reports its failures and ends with status 1.
class SignCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string path_;
};

} // namespace tarvo
