#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tarvo {

/// Puts string entries into an existing property-list file (an app's Info.plist).
struct InfoPlistWriter {
    /// Sets each key to its text, replacing whatever the key held, and keeps every other entry.
    /// The file is rewritten as an XML property list in one step, whatever its former form; it is
    /// untouched when anything fails. Throws only PlistWriteError.
    static void write(const std::map<std::string, std::string>& values, const std::filesystem::path& file);
};

} // namespace tarvo
