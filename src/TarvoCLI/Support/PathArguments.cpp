#include "TarvoCLI/Support/PathArguments.hpp"

#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace tarvo {

std::string expandTilde(const std::string& path, const Environment& environment) {
    if (path.empty() || path.front() != '~')
        return path;
    const std::size_t slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        if (auto found = environment.find("HOME"); found != environment.end() && !found->second.empty())
            home = found->second;
        else if (const passwd* entry = getpwuid(getuid()))
            home = entry->pw_dir;
    } else if (const passwd* entry = getpwnam(user.c_str())) {
        home = entry->pw_dir;
    }
    if (home.empty())
        return path;
    return home + (slash == std::string::npos ? "" : path.substr(slash));
}

Url absoluteFileURL(const std::string& path) {
    const bool directory = !path.empty() && path.back() == '/';
    return Url::fromFilePath(std::filesystem::absolute(path).string(), directory);
}

} // namespace tarvo
