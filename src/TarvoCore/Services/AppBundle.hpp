#pragma once

#include <filesystem>

namespace tarvo {

/// Whether the path can be opened as a bundle: an existing folder, whatever its extension.
bool canOpenAsBundle(const std::filesystem::path& path);

} // namespace tarvo
