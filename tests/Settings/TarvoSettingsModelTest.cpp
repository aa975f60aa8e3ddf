/*
 * Checks that the beta switch is stored in the preferences suite and that a slow write does not
 * block it. The first test writes and reads the file back straight away. The second holds the
 * settings lock, so the write stays under way while the window already shows the new value, and
 * then drains the pending work as quitting would. An outside reader, python3, looks at the file,
 * so the model's own reading code is not what confirms its writing.
 */
#include "Settings/TarvoSettingsModel.hpp"
#include "Settings/TarvoSettingsKeys.hpp"

#include "Platform/FileLock.hpp"
#include "Platform/Process.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/SettingsWrites.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace tarvo {
namespace {

/// The suite's item as python3's plistlib reads the file: "True", "False" or "absent".
std::string storedItem(const PreferencesSuite& suite) {
    // A missing file reads as an empty dictionary and so gives "absent". If no output was
    // collected the result is "", which equals none of the expected words, so a failed run cannot
    // pass for a missing key.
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
    // Opening the window and reading the switch must not create the key.
    EXPECT_EQ(storedItem(suite), "absent");

    window.setBetaChannelEnabled(true);
    EXPECT_EQ(storedItem(suite), "True");
    EXPECT_TRUE(TarvoSettingsModel(suite).betaChannelEnabled()); // a reopened window

    window.setBetaChannelEnabled(false);
    EXPECT_EQ(storedItem(suite), "False"); // the key stays, reading like no key
    EXPECT_FALSE(TarvoSettingsModel(suite).betaChannelEnabled());
}

TEST(TarvoSettingsModel, WhileAnotherProgramHoldsTheSettingsTheSwitchAnswersAndItsChangeLandsBeforeQuit) {
    test::application();
    PreferencesSuite suite = *PreferencesSuite::named("com.example.BetaSwitchTest");
    // Nothing in this test has written the suite yet, so its folder may not exist when the lock is
    // taken.
    std::filesystem::create_directories(suite.path().parent_path());
    test::SettingsWritesOnWorker onWorker;
    // Another program's change of the settings, under way until the test lets it end.
    test::SettingsLockHolder other(suite);

    TarvoSettingsModel window(suite);
    window.setBetaChannelEnabled(true);
    // These three values are taken while the lock is held. After letGo() the write may end at any
    // moment, and reading them then would be a race.
    const bool saving = window.isSaving();
    const bool shown = window.betaChannelEnabled();
    const int heldForQuit = FinishBeforeQuit::pending();
    other.letGo();
    EXPECT_TRUE(saving);
    EXPECT_TRUE(shown);
    EXPECT_GT(heldForQuit, 0);

    // Quit waits for the write.
    EXPECT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(30)));
    // The drain must also have told the window that its write ended, not just put the value in the
    // file.
    EXPECT_FALSE(window.isSaving());
    EXPECT_FALSE(window.error());
    EXPECT_EQ(storedItem(suite), "True");
}

} // namespace
} // namespace tarvo
