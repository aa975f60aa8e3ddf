#include "TarvoCore/Services/EndOfProcess.hpp"

#include "Platform/MonotonicClock.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "TarvoDMG/DiskImageTools.hpp"
#include "support/OwnProcess.hpp"
#include "support/StandIns.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
namespace fs = std::filesystem;

// The temporary folder goes for good here, so the test runs in a process of its own.
TEST(EndOfProcess, RemovesTheTemporaryFolderForGoodWhileAnImageStillAttachedIsDetached) {
    if (test::ranInOwnProcess())
        return;
    test::StandIns tools;
    const fs::path folder = TemporaryDirectory::path();
    const fs::path image = folder / "rw-0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B.dmg";
    // The detach hangs: the folder goes all the same, and the call returns by its budget. The
    // image is detached by the device it is attached as now, found by its file.
    tools.install("hdiutil",
                  {{.whenArgs = {"info"},
                    .out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>images</key><array><dict><key>image-path</key><string>" +
                           image.string() +
                           "</string><key>system-entities</key><array><dict><key>dev-entry</key>"
                           "<string>/dev/disk9</string></dict></array></dict></array></dict></plist>\n"},
                   {.whenArgs = {"detach"}, .delaySeconds = 60}});
    TemporaryDirectory::createFolder("TarvoExport-1");
    TemporaryDirectory::createPrivateFile("TarvoExport-1/ExportOptions.plist", "options");
    TemporaryDirectory::createPrivateFile("Demo.dmg", "image");
    TemporaryDirectory::handOut(folder / "Demo.dmg");
    TemporaryDirectory::createPrivateFile(image.filename(), "image");
    const AttachedImage attached(image);

    const auto started = MonotonicClock::now();
    cleanUpBeforeTheProcessEnds(std::chrono::seconds(2));
    EXPECT_LT(MonotonicClock::now() - started, std::chrono::seconds(30));
    // Only the note of the image still attached stays, for a later run to detach.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::UnorderedElementsAre(".lock", testing::StartsWith(".record-attached-")));
    EXPECT_THROW(TemporaryDirectory::path(), fs::filesystem_error) << "no new folder after the end";
    const auto calls = tools.calls("hdiutil");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0].argv, testing::ElementsAre("info", "-plist"));
    EXPECT_THAT(calls[1].argv, testing::ElementsAre("detach", "/dev/disk9", "-force"));
}
