/*
 * Builds small app folders on disk and checks that two names a Mac would treat as one are refused
 * with a message naming both. Each case lists files or links to create and the clashing pair, if
 * there is one. The folder must therefore be on a file system that keeps such names apart, or the
 * second file would replace the first.
 */
#include "Platform/MergedNames.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <filesystem>

using namespace tarvo;
namespace fs = std::filesystem;

TEST(MergedNames, AFolderHoldingNamesAMacMergesIsRefusedNamingBoth) {
    struct Case {
        const char* name;
        std::vector<std::string> files; // relative to the app; "name -> target" makes a link
        // Paths relative to the app, in byte order: "Info" stands before "info", and "e" with a
        // combining accent before the single "é". No value means that the folder must be accepted.
        std::optional<std::pair<std::string, std::string>> merged;
    };
    // When folders clash, the folders are named and not the files inside them, even if those files
    // have different names. Equal names in different folders do not clash.
    const std::vector<Case> cases = {
        {"letter case of a file",
         {"Contents/Info.plist", "Contents/info.plist"},
         std::pair{"Contents/Info.plist", "Contents/info.plist"}},
        {"letter case of a folder, files apart",
         {"Contents/Resources/a", "Contents/resources/b"},
         std::pair{"Contents/Resources", "Contents/resources"}},
        {"composed and decomposed",
         {"Contents/Caf\u00e9/x", "Contents/Cafe\u0301/y"},
         std::pair{"Contents/Cafe\u0301", "Contents/Caf\u00e9"}},
        {"letter case beyond ASCII",
         {"Contents/\u00c9t\u00e9", "Contents/\u00e9t\u00e9"},
         std::pair{"Contents/\u00c9t\u00e9", "Contents/\u00e9t\u00e9"}},
        {"a link and a file",
         {"Contents/Current -> Info.plist", "Contents/current"},
         std::pair{"Contents/Current", "Contents/current"}},
        {"deep down, among many",
         {"A/b/c/d/e/f/g", "A/b/c/d/e/f/h", "A/b/c/D/e/f/i", "A/b/x"},
         std::pair{"A/b/c/D", "A/b/c/d"}},
        {"alike but apart",
         {"Contents/Info.plist", "Contents/Info.plist.bak", "Resources/info.plist"},
         std::nullopt},
        {"bytes that are not UTF-8, apart", {"a\xff", "a\xfe"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path app = dir / "Demo.app";
        for (const std::string& file : c.files) {
            // The text before the arrow is the link and the text after its four characters is the
            // target. "Contents/Current -> Info.plist" has its arrow at 16, so the target starts
            // at 20. That target does not exist here: the link clashes by its own name.
            if (const auto arrow = file.find(" -> "); arrow != std::string::npos) {
                fs::create_directories((app / file.substr(0, arrow)).parent_path());
                fs::create_symlink(file.substr(arrow + 4), app / file.substr(0, arrow));
            } else {
                dir.write(fs::path("Demo.app") / file, "x");
            }
        }
        try {
            refuseMergedNamesIn(app);
            // Reached only when nothing was thrown, which is right only for a case without a pair.
            EXPECT_FALSE(c.merged) << "not refused";
        } catch (const MergedNamesError& error) {
            ASSERT_TRUE(c.merged) << error.what();
            EXPECT_EQ(std::string(error.what()),
                      "The app " + app.string() + " is refused: \"" + c.merged->first + "\" and \"" +
                          c.merged->second +
                          "\" would be one name on a Mac, which ignores letter case and how accented letters "
                          "are encoded. Rename one of them and build it again.");
        }
    }
}
