#pragma once

#include <filesystem>

namespace tarvo {

/// An installed copy of the command-line program.
struct FoundCLI {
    /// Where it was found: a searched folder with "tarvo" appended.
    std::filesystem::path path;
    /// What a symbolic link at `path` points to (one level), or `path` itself.
    std::filesystem::path resolvedPath;

    bool operator==(const FoundCLI&) const = default;
};

} // namespace tarvo
