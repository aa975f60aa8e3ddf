#pragma once

#include <filesystem>
#include <string_view>

namespace tarvo {

/// Apple's developer tools that the system runs as child processes.
enum class DeveloperTool { xcodebuild, codesign, security, xcrun, spctl, hdiutil, setFile, chmod };

/// Where each developer tool is run from: its usual absolute path, or, when the environment
/// variable TARVO_DEVELOPER_TOOLS_DIR names a folder, the executable of the same name in that
/// folder (the way DEVELOPER_DIR picks a toolchain). The variable is read on every call.
class DeveloperTools {
public:
    static constexpr const char* overrideVariable = "TARVO_DEVELOPER_TOOLS_DIR";

    /// The path to run `tool` from.
    static std::filesystem::path path(DeveloperTool tool);
    /// The tool's usual absolute path ("/usr/bin/xcodebuild", "/bin/chmod", ...).
    static std::string_view standardPath(DeveloperTool tool);
};

} // namespace tarvo
