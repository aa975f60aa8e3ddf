/*
 * Looks up values that can come from a command option or an environment variable; an empty string
 * counts as absent in both, so an empty option falls through to the variable.
 */
#include "TarvoCLI/Commands/Release/ReleaseRun.hpp"

#include "TarvoCLI/Support/CommandEnvironment.hpp"

namespace tarvo {

std::optional<std::string> ReleaseRun::variable(const std::string& name) const {
    auto found = environment.variables.find(name);
    if (found == environment.variables.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> ReleaseRun::optionOrVariable(const std::optional<std::string>& option,
                                                        const std::string& name) const {
    if (option && !option->empty())
        return option;
    return variable(name);
}

} // namespace tarvo
