#pragma once

// Finds the installed copies of `tarvo`: in the usual program folders, the mise shims folder
// and every folder of the search path, in that order, each path tested once. The environment
// and the file system come in through two small records, so the search can run against
// made-up folders.

#include "TarvoCore/CLI/FoundCLI.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {

class CLIInstallLocator {
public:
    CLIInstallLocator() = delete;

    struct Environment {
        std::vector<std::string> path;
        std::string home;
        std::optional<std::string> miseDataDir;

        /// The running process's PATH (split at ":", empty pieces dropped), HOME (or the user's
        /// home from the password database) and MISE_DATA_DIR, read on every call.
        static Environment live();
    };

    struct FileProbe {
        /// Something exists there (links followed), is no folder and may be run by this user.
        std::function<bool(const std::filesystem::path&)> isExecutableFile;
        /// The target of a symbolic link, one level, relative targets taken from the link's
        /// folder; the path unchanged when it is no link or cannot be read.
        std::function<std::filesystem::path(const std::filesystem::path&)> resolveSymlink;

        /// The probe over the real file system.
        static const FileProbe& live();
    };

    /// Where the desktop application puts its own link.
    static const std::filesystem::path& appManagedPath();

    static std::vector<FoundCLI> findAll(const Environment& env, const FileProbe& probe);
    static std::optional<FoundCLI> find(const Environment& env, const FileProbe& probe);

    /// The command-line executable that ships with the desktop program at `desktopExecutable`:
    /// "TarvoCLI" beside it, else in the "bin" folder of its install prefix (the folder above
    /// its own). Nothing when neither is an executable file.
    static std::optional<std::filesystem::path>
    bundledExecutable(const std::filesystem::path& desktopExecutable, const FileProbe& probe);
};

} // namespace tarvo
