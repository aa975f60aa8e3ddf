/*
 * Checks that a test runs with its own home and temporary folder, side by side under one parent,
 * and that no TARVO_TOKEN from the surrounding shell can influence it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

TEST(TestEnvironment, EachTestHasAPrivateHomeAndTemporaryFolder) {
    std::string home = std::getenv("HOME");
    std::string tmp = std::getenv("TMPDIR");
    EXPECT_NE(home.find("tarvo-home-"), std::string::npos);
    EXPECT_EQ(std::string(std::getenv("XDG_CONFIG_HOME")), home + "/.config");
    EXPECT_TRUE(std::filesystem::is_directory(home));
    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    EXPECT_EQ(std::filesystem::path(home).parent_path(), std::filesystem::path(tmp).parent_path());
    EXPECT_EQ(std::getenv("TARVO_TOKEN"), nullptr);
}
