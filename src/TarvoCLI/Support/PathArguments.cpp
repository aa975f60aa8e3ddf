/*
 * Turns typed paths into absolute paths, file URLs and lower-case extensions. Tilde expansion is a
 * separate step: absolutePath() and absoluteFileURL() take "~" as an ordinary character, so a
 * caller that wants it expanded calls expandTilde() first.
 */
#include "TarvoCLI/Support/PathArguments.hpp"

#include <pwd.h>
#include <unistd.h>

namespace tarvo {

std::string expandTilde(const std::string& path, const Environment& environment) {
    if (path.empty() || path.front() != '~')
        return path;
    const std::size_t slash = path.find('/');
    // The slash position less one is the length of the name: "~bob/x" has its slash at 4 and gives
    // "bob", "~/x" gives an empty name.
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
    // An unknown user or a missing home leaves the text as typed.
    if (home.empty())
        return path;
    return home + (slash == std::string::npos ? "" : path.substr(slash));
}

std::filesystem::path absolutePath(const std::string& path) { return std::filesystem::absolute(path); }

Url absoluteFileURL(const std::string& path) {
    // Read from the typed text, before the path is converted.
    const bool directory = !path.empty() && path.back() == '/';
    return Url::fromFilePath(absolutePath(path).string(), directory);
}

std::string lowercasedExtension(const std::filesystem::path& path) {
    // "App.app/" names the same bundle as "App.app".
    const std::filesystem::path named = path.has_filename() ? path : path.parent_path();
    const std::string name = named.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" gives "".
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

} // namespace tarvo
