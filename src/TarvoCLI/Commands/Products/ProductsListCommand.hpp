#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <string>

namespace tarvo {

/// `tarvo products list`: the app's products as a table, with their checkout links.
class ProductsListCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
};

} // namespace tarvo
