#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <QImage>
#include <gmock/gmock.h>

#include <filesystem>

using namespace tarvo::test;

TEST(Gallery, WritesAPictureOfEveryScreen) {
    TempDir folder;
    auto result = runChild({(buildDir() / "bin" / "TarvoGallery").string(), folder.path().string()},
                           {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        QImage image(QString::fromStdString(entry.path().string()));
        EXPECT_FALSE(image.isNull()) << entry.path();
        EXPECT_GT(image.width(), 0);
        ++pictures;
    }
    EXPECT_GE(pictures, 20); // one per kit widget state at least

    // Sheets and windows are drawn at their own size, as a user sees them: nothing cropped, no
    // band of background around them.
    const struct {
        const char* name;
        QSize size;
    } ownSize[] = {
        {"issue-license-sheet", {440, 460}}, {"settings-window-keys", {520, 520}},
        {"licenses-window", {820, 520}},     {"onboarding-hosting", {480, 480}},
        {"main-window-no-app", {900, 600}},
    };
    for (const auto& c : ownSize)
        EXPECT_EQ(
            QImage(QString::fromStdString((folder.path() / (std::string(c.name) + ".png")).string())).size(),
            c.size)
            << c.name;
}

// Every control a keyboard reaches on every screen has a name a screen reader can say: the audit
// lists each one without, by screen and object path.
TEST(Gallery, NamesEveryControlOfEveryScreen) {
    auto result = runChild({(buildDir() / "bin" / "TarvoGallery").string(), "--audit"},
                           {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}});
    EXPECT_EQ(result.exitCode, 0) << "controls without an accessible name:\n" << result.out;
}

// A keyboard user sees where the focus is on every screen: giving each Tab stop the focus changes
// a visible number of pixels in and around it, on whatever fill it sits (an accent-filled
// button, a selected row, the window's background). The audit lists each stop without, by
// screen, object path and the pixels that changed.
TEST(Gallery, ShowsTheFocusOfEveryTabStopOfEveryScreen) {
    auto result =
        runChild({(buildDir() / "bin" / "TarvoGallery").string(), "--focus"},
                 {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}, .timeout = std::chrono::minutes(5)});
    EXPECT_EQ(result.exitCode, 0) << "Tab stops whose focus cannot be seen:\n" << result.out << result.err;
}

// Asked how it is used, the program says so and writes nothing; an unknown option is refused
// rather than taken for the name of a folder.
TEST(Gallery, AnswersHelpWithItsUsageAndRefusesUnknownOptions) {
    TempDir folder;
    const struct {
        const char* argument;
        int exitCode;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"--frobnicate", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        auto result = runChild(
            {(buildDir() / "bin" / "TarvoGallery").string(), c.argument},
            {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}}, .workingDirectory = folder.path()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(c.exitCode == 0 ? result.out : result.err, testing::StartsWith("usage: TarvoGallery"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}
