/*
 * Checks where the program finds the command-line tools it starts: at fixed system paths, or under
 * a folder named by an environment variable. The variable changes between calls, so a lookup that
 * remembered its first answer would fail here. The test ends with the variable unset, which leaves
 * the standard paths for whatever runs next in the process.
 */
#include "Platform/DeveloperTools.hpp"

#include <gmock/gmock.h>

#include <cstdlib>

using namespace tarvo;

TEST(DeveloperTools, UsesTheStandardPathsUnlessTheFolderIsOverridden) {
    struct Case {
        DeveloperTool tool;
        const char* standard;
        const char* name;
    };
    const Case cases[] = {
        {DeveloperTool::xcodebuild, "/usr/bin/xcodebuild", "xcodebuild"},
        {DeveloperTool::codesign, "/usr/bin/codesign", "codesign"},
        {DeveloperTool::security, "/usr/bin/security", "security"},
        {DeveloperTool::xcrun, "/usr/bin/xcrun", "xcrun"},
        {DeveloperTool::spctl, "/usr/sbin/spctl", "spctl"},
        {DeveloperTool::hdiutil, "/usr/bin/hdiutil", "hdiutil"},
        {DeveloperTool::setFile, "/usr/bin/SetFile", "SetFile"},
        {DeveloperTool::chmod, "/bin/chmod", "chmod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        ::unsetenv(DeveloperTools::overrideVariable);
        EXPECT_EQ(DeveloperTools::path(c.tool), c.standard);
        ::setenv(DeveloperTools::overrideVariable, "", 1);
        // An empty value counts as unset; it does not stand for the current folder.
        EXPECT_EQ(DeveloperTools::path(c.tool), c.standard);
        ::setenv(DeveloperTools::overrideVariable, "/opt/tools", 1);
        // Only the tool's file name is joined to the folder, so spctl is looked for at
        // /opt/tools/spctl although its standard folder is /usr/sbin.
        EXPECT_EQ(DeveloperTools::path(c.tool), std::filesystem::path("/opt/tools") / c.name);
    }
    // A relative folder is taken from where the program runs, so children elsewhere still find it.
    ::setenv(DeveloperTools::overrideVariable, "tools", 1);
    EXPECT_EQ(DeveloperTools::path(DeveloperTool::xcrun),
              std::filesystem::current_path() / "tools" / "xcrun");
    ::unsetenv(DeveloperTools::overrideVariable);
}
