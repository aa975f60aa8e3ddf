/*
 * Decides from the CI variable alone, so an unset variable or any other value, such as "false",
 * counts as not being under CI.
 */
#include "TarvoCLI/Output/CIEnvironment.hpp"

#include <cctype>

namespace tarvo::CIEnvironment {

bool isActive(const Environment& environment) {
    auto found = environment.find("CI");
    if (found == environment.end())
        return false;
    std::string value;
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char c : found->second)
        value.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return value == "true" || value == "1" || value == "yes";
}

} // namespace tarvo::CIEnvironment
