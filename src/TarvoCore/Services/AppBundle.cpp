/*
 * Uses the non-throwing is_directory, so a path that cannot be examined gives false.
 */
#include "TarvoCore/Services/AppBundle.hpp"

#include <system_error>

namespace tarvo {

bool canOpenAsBundle(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

} // namespace tarvo
