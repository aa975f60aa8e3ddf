#include "support/ChildProcess.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <filesystem>

using namespace tarvo::test;
using testing::HasSubstr;

TEST(TarvoEntry, PrintsTheVersionThroughTheTarvoLink) {
    auto link = buildDir() / "bin" / "tarvo";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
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
