/*
 * Starts the built program through the `tarvo` link in the build folder and checks what a shell
 * would see: exit status, output and error text. The last case gives the program a temporary
 * folder holding the remains of an ended run and starts it until they are gone.
 */
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

using namespace tarvo::test;
using testing::HasSubstr;

TEST(TarvoEntry, PrintsTheVersionThroughTheTarvoLink) {
    auto link = buildDir() / "bin" / "tarvo";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    // The link's text is relative, so it resolves beside the link and the two can be moved
    // together.
    EXPECT_EQ(std::filesystem::read_symlink(link), "TarvoCLI");
    auto result = runChild({link.string(), "--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "0.1.0\n");
}

TEST(TarvoEntry, ShowsHelpAloneAndRefusesUnknownOptionsWithStatus64) {
    auto tarvo = (buildDir() / "bin" / "tarvo").string();
    auto usage = runChild({tarvo});
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_THAT(usage.out, HasSubstr("USAGE: tarvo <subcommand>\n"));
    EXPECT_THAT(usage.out, HasSubstr("A utility for publishing Mac apps with Tarvo."));

    auto wrong = runChild({tarvo, "--no-such-option"});
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_THAT(wrong.err, HasSubstr("--no-such-option"));
}

// A crashed run's folder may hold anything its staging copied; no start may wait on it.
TEST(TarvoEntry, StartsBesideAnyLeftoverAndRemovesItOverLaterStarts) {
    TempDir temporary;
    const auto ended = temporary / "tarvo-run-Ended1";
    std::filesystem::path bottom = ended / "dmg-staging-1/Example.app";
    // A level adds two bytes to the path, so 300 levels add 600: the removal must cope with depth
    // as well as with the many entries made below.
    for (int level = 0; level < 300; ++level)
        bottom /= "r";
    std::filesystem::create_directories(bottom);
    for (int i = 0; i < 3000; ++i)
        std::ofstream(ended / ("entry-" + std::to_string(i))) << "x";
    // The file is closed at once, so no process holds a lock on it.
    std::ofstream(ended / ".lock") << "";

    const ChildOptions options{.setEnvironment = {{"TMPDIR", temporary.path().string()}},
                               .timeout = std::chrono::milliseconds(60000)};
    int starts = 0;
    // One start need not remove everything, but each must succeed and print just the version.
    for (; starts < 100 && std::filesystem::exists(ended); ++starts) {
        const auto result = runChild({(buildDir() / "bin" / "tarvo").string(), "--version"}, options);
        ASSERT_EQ(result.exitCode, 0) << "start " << starts << " did not end: " << result.err;
        EXPECT_EQ(result.out, "0.1.0\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(ended)) << "still there after " << starts << " starts";
}
