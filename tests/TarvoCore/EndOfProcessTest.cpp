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
    // The detach hangs: the folder goes all the same, and the call returns by its budget.
    tools.install("hdiutil", {{.whenArgs = {"detach"}, .delaySeconds = 60}});
    const fs::path folder = TemporaryDirectory::path();
    TemporaryDirectory::createFolder("TarvoExport-1");
    TemporaryDirectory::createPrivateFile("TarvoExport-1/ExportOptions.plist", "options");
    TemporaryDirectory::createPrivateFile("Demo.dmg", "image");
    TemporaryDirectory::handOut(folder / "Demo.dmg");
    const AttachedImage attached("/dev/disk9");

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
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0].argv, testing::ElementsAre("detach", "/dev/disk9", "-force"));
}
