#include "TarvoDMG/DiskImageTools.hpp"

#include "support/StandIns.hpp"

#include <gmock/gmock.h>

using namespace tarvo;
using testing::ElementsAre;

namespace {

std::vector<std::vector<std::string>> hdiutilCalls(const test::StandIns& tools) {
    std::vector<std::vector<std::string>> calls;
    for (const auto& call : tools.calls("hdiutil"))
        calls.push_back(call.argv);
    return calls;
}

} // namespace

TEST(DiskImageTools, DetachesAtTheEndTheImagesStillAttachedAndNoLongerThanAllowed) {
    test::StandIns tools;
    tools.install("hdiutil", {{.whenArgs = {"/dev/disk8"}, .delaySeconds = 60}, {.whenArgs = {"detach"}}});
    {
        { const AttachedImage detachedAlready("/dev/disk5"); }
        const AttachedImage held("/dev/disk7");
        const AttachedImage sameAgain("/dev/disk7");
        DiskImageTools::detachAllAttached(MonotonicClock::now() + std::chrono::seconds(30));
    }
    EXPECT_THAT(hdiutilCalls(tools), ElementsAre(ElementsAre("detach", "/dev/disk7", "-force")));

    // A detach that hangs is given up at the deadline; the images after it get no time left.
    const AttachedImage stuck("/dev/disk8");
    const AttachedImage after("/dev/disk9");
    const auto started = MonotonicClock::now();
    DiskImageTools::detachAllAttached(started + std::chrono::seconds(5));
    EXPECT_LT(MonotonicClock::now() - started, std::chrono::seconds(30));
    EXPECT_THAT(hdiutilCalls(tools), ElementsAre(ElementsAre("detach", "/dev/disk7", "-force"),
                                                 ElementsAre("detach", "/dev/disk8", "-force")));
}
