#pragma once

// Stand-in for the shared locator of installed copies of `tarvo` until the accounts module
// provides it; the search order is the shared one, so the replacement changes no behaviour.

#include "Platform/Process.hpp"

#include <filesystem>
#include <vector>

namespace tarvo {

struct InstalledCopy {
    std::filesystem::path path;
    /// Where a symbolic link at `path` leads (one level), else `path` itself.
    std::filesystem::path resolvedPath;

    bool operator==(const InstalledCopy&) const = default;
};

namespace InterimCLILocator {

/// Executables named "tarvo" in /opt/homebrew/bin, /usr/local/bin, ~/.local/bin, the mise shims
/// and then every directory of PATH, each path tested once, in that order.
std::vector<InstalledCopy> findAll(const Environment& environment);

} // namespace InterimCLILocator

} // namespace tarvo
