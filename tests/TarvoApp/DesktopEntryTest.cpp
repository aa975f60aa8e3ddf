#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

using namespace tarvo::test;

TEST(DesktopEntry, IsValidAndClaimsTheUrlSchemeAndThePackageTypes) {
    const std::filesystem::path entry =
        testsDir().parent_path() / "src/TarvoApp/Desktop/com.ferrowind.Tarvo.desktop";
    ChildResult result = runChild({"desktop-file-validate", entry.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, ""); // no hints or warnings either
    const std::string text = readFile(entry);
    // The line breaks on both sides pin the whole line, so an extra argument would fail too.
    EXPECT_THAT(text, testing::HasSubstr("\nExec=Tarvo %U\n"));
    EXPECT_THAT(text,
                testing::HasSubstr(
                    "\nMimeType=x-scheme-handler/tarvo;application/x-apple-diskimage;application/zip;\n"));
}

TEST(DesktopEntry, TheInstallStepWritesAValidEntryForTheProgramsPathOrRefusesOne) {
    TempDir dir;
    auto install = [&](const std::string& folder) {
        const std::filesystem::path program = dir.write(folder + "/Tarvo", "#!/bin/sh\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        return runChild(
            {"bash", (testsDir().parent_path() / "scripts/install-desktop").string(), program.string()},
            {.setEnvironment = {{"XDG_DATA_HOME", (dir / "data").string()}}});
    };
    const std::filesystem::path entry = dir / "data/applications/com.ferrowind.Tarvo.desktop";
    ChildResult spaced = install("my apps");
    ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
    // The space in "my apps" is why the path must be quoted, with %U left outside the quotes.
    EXPECT_THAT(readFile(entry),
                testing::HasSubstr("\nExec=\"" + (dir / "my apps/Tarvo").string() + "\" %U\n"));

    // Characters that the entry would have to escape are refused; the entry stays as it was.
    for (const char* folder : {"a\"b", "100%", "$HOME"}) {
        // Runs after the successful install, so there is an earlier entry that a refusal could
        // damage.
        ChildResult refused = install(folder);
        EXPECT_EQ(refused.exitCode, 1) << folder;
        EXPECT_THAT(readFile(entry), testing::HasSubstr("my apps/Tarvo")) << folder;
    }
}
