/*
 * Composes a fresh path only; nothing is created there, which is the caller's step.
 */
#include "TarvoCore/Services/TemporaryName.hpp"

#include "Platform/Uuid.hpp"

namespace tarvo {

std::filesystem::path newTemporaryPath(const std::string& suffix) {
    return std::filesystem::temp_directory_path() / (Uuid::random().toString() + suffix);
}

} // namespace tarvo
