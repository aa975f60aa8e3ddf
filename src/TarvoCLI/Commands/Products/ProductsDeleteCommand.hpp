#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo products delete <id>`: removes a product of the app, with its licenses, after asking.
class ProductsDeleteCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string id_;
    std::string bundleId_;
    bool yes_ = false;
};

} // namespace tarvo
