#pragma once

#include "TarvoCLI/Commands/Command.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

/// `tarvo products update <id>`: sends only the values given; the rest stays as it is.
class ProductsUpdateCommand : public Command {
public:
    void configure(CLI::App& app) override;
    int run(CommandEnvironment& environment) override;

private:
    std::string id_;
    std::string bundleId_;
    std::optional<std::string> name_;
    std::optional<std::int64_t> deviceLimit_;
    std::optional<std::int64_t> durationDays_;
    std::optional<std::string> stripeProductId_;
    std::optional<std::string> stripePriceId_;
};

} // namespace tarvo
