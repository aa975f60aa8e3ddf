#pragma once

#include "Platform/TemporaryDirectory.hpp"

#include <filesystem>
#include <set>
#include <string>

namespace tarvo::test {

/// The names directly under the process's private temporary folder. Every test of an executable
/// shares that folder, so a test compares against what was there before it ran.
inline std::set<std::string> temporaryItems() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
        names.insert(entry.path().filename().string());
    return names;
}

/// The names under the temporary folder now that were not there in `before`.
inline std::set<std::string> temporaryItemsAddedSince(const std::set<std::string>& before) {
    std::set<std::string> added;
    for (const auto& name : temporaryItems())
        if (!before.count(name))
            added.insert(name);
    return added;
}

} // namespace tarvo::test
