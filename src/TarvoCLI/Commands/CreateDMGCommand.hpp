#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <optional>
#include <string>

namespace CLI {
class Option;
}

namespace tarvo {

/// `tarvo create-dmg APP`: packages an app bundle as the designed drag-to-install disk image,
/// then signs and notarizes it when an identity and a keychain profile are known (from the
/// options or the app's stored release settings). Uploads nothing and stores nothing. Reports
/// its failures and ends with status 1.
class CreateDMGCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

    /// The help of --watermark: what the flag keeps and what its inverted form does.
    static std::string watermarkHelp();

private:
    std::string appPath_;
    std::optional<std::string> output_;
    bool open_ = false;
    std::optional<std::string> codesignIdentity_;
    std::optional<std::string> keychainProfile_;
    bool skipNotarization_ = false;
    bool watermarkFlag_ = false;
    CLI::Option* watermarkOption_ = nullptr;
    std::optional<std::string> background_;
};

} // namespace tarvo
