#include "TarvoDMG/DiskImageTools.hpp"

#include "support/StandIns.hpp"
#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>

using namespace tarvo;
using testing::ElementsAre;

namespace {

namespace fs = std::filesystem;

std::vector<std::vector<std::string>> hdiutilCalls(const test::StandIns& tools) {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : tools.calls("hdiutil"))
        calls.push_back(call.argv);
    return calls;
}

/// What `hdiutil info -plist` prints with each image attached from its file as its device.
std::string info(const std::vector<std::pair<fs::path, std::string>>& images) {
    std::string list;
    for (const auto& [image, device] : images)
        list += "<dict><key>image-path</key><string>" + image.string() +
                "</string><key>system-entities</key><array><dict><key>dev-entry</key><string>" + device +
                "</string></dict><dict><key>dev-entry</key><string>" + device +
                "s1</string><key>mount-point</key><string>/Volumes/Demo</string></dict></array></dict>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>images</key><array>" +
           list + "</array></dict></plist>\n";
}

} // namespace

TEST(DiskImageTools, DetachesAtTheEndTheImagesStillAttachedAndNoLongerThanAllowed) {
    test::TempDir dir;
    const auto image = [&](const std::string& name) { return dir / ("rw-" + name + ".dmg"); };
    test::StandIns tools;
    // Each image by the device it is attached as now; the user's own image is never touched.
    tools.install("hdiutil", {{.whenArgs = {"info"},
                               .out = info({{"/Users/me/Mine.dmg", "/dev/disk5"},
                                            {image("held"), "/dev/disk7"},
                                            {image("1-stuck"), "/dev/disk8"},
                                            {image("2-after"), "/dev/disk9"}})},
                              {.whenArgs = {"/dev/disk8"}, .delaySeconds = 60},
                              {.whenArgs = {"detach"}}});
    {
        { const AttachedImage detachedAlready(image("gone")); }
        const AttachedImage held(image("held"));
        const AttachedImage sameAgain(image("held"));
        DiskImageTools::detachAllAttached(MonotonicClock::now() + std::chrono::seconds(30));
    }
    EXPECT_THAT(hdiutilCalls(tools),
                ElementsAre(ElementsAre("info", "-plist"), ElementsAre("detach", "/dev/disk7", "-force")));

    // A detach that hangs is given up at the deadline; the images after it (in the order of
    // their files) get no time left.
    const AttachedImage stuck(image("1-stuck"));
    const AttachedImage after(image("2-after"));
    const auto started = MonotonicClock::now();
    DiskImageTools::detachAllAttached(started + std::chrono::seconds(5));
    EXPECT_LT(MonotonicClock::now() - started, std::chrono::seconds(30));
    const auto calls = hdiutilCalls(tools);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_THAT(calls[3], ElementsAre("detach", "/dev/disk8", "-force"));
}

// An image a killed run left attached, which will not detach, is told by every later run until
// it goes, and its record stays for them; what `hdiutil info` does not show from the file is no
// one's to detach.
TEST(DiskImageTools, AnImageThatWillNotDetachIsToldAndTriedAgainByTheNextRun) {
    const fs::path base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const fs::path ended = base / "tarvo-run-Wont01";
    const fs::path image = ended / "rw-0F3C2E4A-5B6D-4E7F-8A9B-0C1D2E3F4A5B.dmg";
    fs::create_directories(ended);
    std::ofstream(ended / ".lock") << "";
    std::ofstream(image) << "image";
    std::ofstream(ended / ".record-attached-1") << image.string();
    std::ofstream(ended / ".record-attached-2") << (ended / "rw-gone.dmg").string();

    test::StandIns tools;
    tools.install(
        "hdiutil",
        {{.whenArgs = {"info"}, .out = info({{image, "/dev/disk7"}})},
         {.whenArgs = {"detach"}, .err = "hdiutil: detach failed - Resource busy", .exitCode = 16}});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto notices = DiskImageTools::detachLeftByEndedRuns();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_THAT(notices[0], testing::HasSubstr("attached from " + image.string()));
        EXPECT_THAT(notices[0], testing::HasSubstr("Resource busy"));
        EXPECT_TRUE(fs::exists(ended / ".record-attached-1"));
        EXPECT_FALSE(fs::exists(ended / ".record-attached-2")) << "nothing attached from it: settled";
    }
    std::vector<std::string> detached;
    for (const auto& call : hdiutilCalls(tools))
        if (call.at(0) == "detach")
            detached.push_back(call.at(1));
    EXPECT_THAT(detached, ElementsAre("/dev/disk7", "/dev/disk7"));

    tools.install("hdiutil",
                  {{.whenArgs = {"info"}, .out = info({{image, "/dev/disk7"}})}, {.whenArgs = {"detach"}}});
    EXPECT_THAT(DiskImageTools::detachLeftByEndedRuns(), testing::IsEmpty());
    EXPECT_FALSE(fs::exists(ended));
}
