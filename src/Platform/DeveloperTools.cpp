/*
 * Maps each tool to a fixed path, then keeps only its file name when the environment names another
 * folder.
 */
#include "Platform/DeveloperTools.hpp"

#include <cstdlib>
#include <string>

namespace tarvo {

std::string_view DeveloperTools::standardPath(DeveloperTool tool) {
    switch (tool) {
    case DeveloperTool::xcodebuild:
        return "/usr/bin/xcodebuild";
    case DeveloperTool::codesign:
        return "/usr/bin/codesign";
    case DeveloperTool::security:
        return "/usr/bin/security";
    case DeveloperTool::xcrun:
        return "/usr/bin/xcrun";
    case DeveloperTool::spctl:
        return "/usr/sbin/spctl";
    case DeveloperTool::hdiutil:
        return "/usr/bin/hdiutil";
    case DeveloperTool::setFile:
        return "/usr/bin/SetFile";
    case DeveloperTool::chmod:
        return "/bin/chmod";
    }
    // The switch covers all the enumerators, so only a value cast from outside the enumeration
    // gets here.
    return {};
}

std::filesystem::path DeveloperTools::path(DeveloperTool tool) {
    std::filesystem::path standard{std::string(standardPath(tool))};
    const char* folder = std::getenv(overrideVariable);
    // An empty value counts as unset; joined with the file name it would otherwise resolve to the
    // current directory.
    if (folder == nullptr || *folder == '\0')
        return standard;
    // Made absolute here, so that a child started in another working directory finds it too.
    return std::filesystem::absolute(std::filesystem::path(folder) / standard.filename());
}

} // namespace tarvo
