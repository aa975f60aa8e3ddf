#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// `tarvo products create`: a new product, its identifier slugged from `--identifier` or the name.
class ProductsCreateCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string bundleId_;
    std::string name_;
    std::optional<std::string> identifier_;
    std::int64_t deviceLimit_ = 1;
    std::optional<std::int64_t> durationDays_;
};

} // namespace tarvo
