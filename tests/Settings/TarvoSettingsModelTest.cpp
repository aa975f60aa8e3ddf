#include "Settings/TarvoSettingsModel.hpp"
#include "Settings/TarvoSettingsKeys.hpp"

#include "Platform/Process.hpp"

#include <gmock/gmock.h>

namespace tarvo {
namespace {

/// The suite's item as python3's plistlib reads the file: "True", "False" or "absent".
std::string storedItem(const PreferencesSuite& suite) {
    CollectedRun run = Process::collect(
        {.executable = "/usr/bin/python3",
         .arguments = {"-c",
                       "import plistlib, sys\n"
                       "try: d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                       "except FileNotFoundError: d = {}\n"
                       "print(d.get(sys.argv[2], 'absent'), end='')",
                       suite.path().string(), std::string(TarvoSettingsKeys::betaChannelEnabled)}});
    return run.standardOutput.value_or("");
}

TEST(TarvoSettingsModel, BetaSwitchLivesInThePreferencesSuite) {
    PreferencesSuite suite = *PreferencesSuite::named("com.example.BetaSwitchTest");
    TarvoSettingsModel window(suite);
    EXPECT_FALSE(window.betaChannelEnabled()); // first launch
    EXPECT_EQ(storedItem(suite), "absent");

    window.setBetaChannelEnabled(true);
    EXPECT_EQ(storedItem(suite), "True");
    EXPECT_TRUE(TarvoSettingsModel(suite).betaChannelEnabled()); // a reopened window

    window.setBetaChannelEnabled(false);
    EXPECT_EQ(storedItem(suite), "False"); // the key stays, reading like no key
    EXPECT_FALSE(TarvoSettingsModel(suite).betaChannelEnabled());
}

} // namespace
} // namespace tarvo
