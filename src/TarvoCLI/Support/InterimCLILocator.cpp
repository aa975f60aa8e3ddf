/*
 * Lists the executables named tarvo by turning fixed folders and then PATH into one ordered
 * candidate list, and testing each distinct path once. The result keeps the order of the
 * candidates, so a copy in a fixed folder comes before one found only through PATH.
 */
#include "TarvoCLI/Support/InterimCLILocator.hpp"

#include <set>
#include <unistd.h>

namespace tarvo::InterimCLILocator {

namespace {

std::string value(const Environment& environment, const std::string& name) {
    auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // Directories are ruled out because their execute bit, which means search permission, would
    // pass access().
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status) &&
           access(path.c_str(), X_OK) == 0;
}

std::filesystem::path resolveSymlink(const std::filesystem::path& path) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(path, error);
    if (error)
        return path;
    if (target.is_absolute())
        return target;
    // A relative target counts from the link's folder: ../lib/tarvo in /usr/local/bin becomes
    // /usr/local/lib/tarvo.
    return (path.parent_path() / target).lexically_normal();
}

} // namespace

std::vector<InstalledCopy> findAll(const Environment& environment) {
    auto home = value(environment, "HOME");
    std::vector<std::string> candidates = {"/opt/homebrew/bin", "/usr/local/bin", home + "/.local/bin"};
    auto mise = environment.find("MISE_DATA_DIR");
    candidates.push_back(mise != environment.end() ? mise->second + "/shims"
                                                   : home + "/.local/share/mise/shims");
    auto searchPath = value(environment, "PATH");
    std::size_t start = 0;
    // With "/a::/b" the empty middle entry is skipped; after the last entry start is size + 1,
    // which ends the loop.
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        if (end > start)
            candidates.push_back(searchPath.substr(start, end - start));
        start = end + 1;
    }
    std::vector<InstalledCopy> found;
    std::set<std::string> seen;
    for (const auto& directory : candidates) {
        // Normalising makes "/usr/local/bin/" and "/usr/local/bin" the same key; the comparison is
        // textual, so folders joined by a link stay separate.
        auto path = (std::filesystem::absolute(directory) / "tarvo").lexically_normal();
        if (!seen.insert(path.string()).second)
            continue;
        if (isExecutableFile(path))
            found.push_back({path, resolveSymlink(path)});
    }
    return found;
}

} // namespace tarvo::InterimCLILocator
