/*
 * Looks through folders for an executable named tarvo, and finds the TarvoCLI that belongs to a
 * desktop program. Environment::live() collects the settings, findAll() turns them into an ordered
 * list of candidates, and a FileProbe answers the questions about each file. The live probe throws
 * no file system errors: a path it cannot examine counts as not executable or comes back
 * unchanged.
 */
#include "TarvoCore/CLI/CLIInstallLocator.hpp"

#include <cstdlib>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {

std::vector<std::string> splitSearchPath(const char* value) {
    std::vector<std::string> folders;
    if (!value)
        return folders;
    std::string text(value);
    std::size_t start = 0;
    // For "/a::/b:" the pieces are "/a", an empty one, "/b" and another empty one; only "/a" and
    // "/b" are kept. The last step sets start past the size, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            folders.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string userHome() {
    // The entry lies in storage that a later getpwuid() call may overwrite; returning a string
    // copies the folder out.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

bool liveIsExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    // Folders are ruled out explicitly because the execute permission on a folder means it may be
    // entered, so access() alone would accept them.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::filesystem::path liveResolveSymlink(const std::filesystem::path& path) {
    std::error_code error;
    // symlink_status() looks at the link itself; status() would follow it and report the target's
    // type.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
        return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error)
        return path;
    if (target.is_absolute())
        return target;
    // A link /usr/local/bin/tarvo to "../lib/tarvo" gives /usr/local/lib/tarvo. The ".." is
    // removed by text alone, without asking the disk.
    return (path.parent_path() / target).lexically_normal();
}

} // namespace

CLIInstallLocator::Environment CLIInstallLocator::Environment::live() {
    Environment env;
    env.path = splitSearchPath(std::getenv("PATH"));
    const char* home = std::getenv("HOME");
    env.home = home ? home : userHome();
    if (const char* mise = std::getenv("MISE_DATA_DIR"))
        env.miseDataDir = mise;
    return env;
}

const CLIInstallLocator::FileProbe& CLIInstallLocator::FileProbe::live() {
    static const FileProbe probe{liveIsExecutableFile, liveResolveSymlink};
    return probe;
}

const std::filesystem::path& CLIInstallLocator::appManagedPath() {
    static const std::filesystem::path path = "/usr/local/bin/tarvo";
    return path;
}

std::vector<FoundCLI> CLIInstallLocator::findAll(const Environment& env, const FileProbe& probe) {
    // The order is the precedence: find() returns the first hit, so these folders win over those
    // of the search path.
    std::vector<std::string> candidates{"/opt/homebrew/bin", "/usr/local/bin", env.home + "/.local/bin",
                                        env.miseDataDir ? *env.miseDataDir + "/shims"
                                                        : env.home + "/.local/share/mise/shims"};
    candidates.insert(candidates.end(), env.path.begin(), env.path.end());

    std::vector<FoundCLI> results;
    std::set<std::string> seen;
    for (const std::string& folder : candidates) {
        std::filesystem::path directory(folder);
        if (directory.is_relative()) {
            std::error_code error;
            directory = std::filesystem::current_path(error) / directory;
        }
        // The same folder written with a trailing slash (or "//") is the same candidate.
        const std::filesystem::path candidate = (directory / "tarvo").lexically_normal();
        // A folder named both above and in the search path keeps its earlier place.
        if (!seen.insert(candidate.string()).second)
            continue;
        if (probe.isExecutableFile(candidate))
            results.push_back({candidate, probe.resolveSymlink(candidate)});
    }
    return results;
}

std::optional<FoundCLI> CLIInstallLocator::find(const Environment& env, const FileProbe& probe) {
    std::vector<FoundCLI> all = findAll(env, probe);
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::optional<std::filesystem::path>
CLIInstallLocator::bundledExecutable(const std::filesystem::path& desktopExecutable, const FileProbe& probe) {
    const std::filesystem::path folder = desktopExecutable.parent_path();
    // For /opt/app/libexec/desktop this tries /opt/app/libexec/TarvoCLI, then
    // /opt/app/bin/TarvoCLI.
    for (const std::filesystem::path& candidate :
         {folder / "TarvoCLI", folder.parent_path() / "bin" / "TarvoCLI"})
        if (probe.isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

} // namespace tarvo
