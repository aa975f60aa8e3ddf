#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `dmg-template [-o PATH]`: writes the blueprint of the disk-image window (where Finder puts the
/// icons and their labels) as a PNG for designers of custom backgrounds. No command group lists
/// it, so `tarvo` cannot reach it; code builds and runs it directly. Reports its failures and
/// ends with status 1.
class DMGTemplateCommand : public Command {
public:
    static constexpr const char* name = "dmg-template";
    static constexpr const char* abstract =
        "Write a blueprint template image for designing custom DMG backgrounds";
    static std::string discussion();

    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string output_ = "dmg-background-template.png";
};

} // namespace tarvo
