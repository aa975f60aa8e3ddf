#pragma once

// What the ZIP fuzz targets share: a sandbox for one input, whether a path lies inside a folder,
// the items of a tree, and a call whose refusal is an answer.

#include "Platform/Error.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace tarvo::fuzz {

/// A fresh folder for one input: `root` to unpack into, `extracted` for single files, and a file
/// outside both ("outside/keep", holding "kept") that nothing may touch.
struct Sandbox {
    explicit Sandbox(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        root = folder / "root";
        extracted = folder / "extracted";
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(extracted);
        std::filesystem::create_directories(folder / "outside");
        std::ofstream(folder / "outside/keep") << "kept";
    }

    std::filesystem::path folder;
    std::filesystem::path root;
    std::filesystem::path extracted;
};

inline bool isInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto [rootEnd, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

/// Every item under `folder` that is not under `except` (when given), links not followed.
inline std::set<std::string> itemsOf(const std::filesystem::path& folder,
                                     const std::filesystem::path& except = {}) {
    std::set<std::string> items;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!except.empty() && isInside(it->path(), except)) {
            it.disable_recursion_pending();
            continue;
        }
        items.insert(it->path().string());
    }
    return items;
}

/// Runs `call`; the errors that report a refused or unreadable archive end it quietly.
template <typename Call> void refusedOrDone(Call&& call) {
    try {
        call();
    } catch (const Error&) {
    } catch (const std::filesystem::filesystem_error&) {
    }
}

} // namespace tarvo::fuzz
