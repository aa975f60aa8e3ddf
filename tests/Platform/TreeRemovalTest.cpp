/*
 * Builds awkward directory trees in temporary folders, hands them to TreeRemoval, then looks at
 * the disk to see what went and what stayed. Two entry points are used: removeTree takes a path
 * and answers yes or no, while removeEntries takes an open directory descriptor, a keep callback
 * and a deadline, and returns a result with counts. Files that links point to are read back
 * afterwards, which shows that removal took the link and not its target.
 */
#include "Platform/TreeRemoval.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvo;
namespace fs = std::filesystem;
using tarvo::test::readFile;

namespace {

/// A chain of `levels` folders below `top`, with a file at its bottom; returns the bottom.
fs::path deepChain(const fs::path& top, int levels) {
    // With base/keep as top and 3 levels, the file lands at keep/d/d/d/bottom, the path the
    // deadline test looks for at its end.
    fs::path path = top;
    for (int level = 0; level < levels; ++level)
        path /= "d";
    fs::create_directories(path);
    std::ofstream(path / "bottom") << "x";
    return path;
}

// Directory iteration has no defined order, so an exact list can only be expected when at most one
// name remains.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

bool keepNamedKeep(const char* name, const void*) noexcept { return std::string_view(name) == "keep"; }

} // namespace

// Every tree below ends in one call, however deep, wide, linked or locked down it is.
TEST(TreeRemoval, RemovesWhateverATreeHoldsAndFollowsNoLink) {
    // Lives in its own folder for the whole test, so the victim can be read again after every
    // case.
    tarvo::test::TempDir outside;
    const fs::path victim = outside.write("folder/file", "outside");
    struct Case {
        std::string name;
        std::function<void(const fs::path& top)> make;
    };
    const std::vector<Case> cases = {
        {"deeper than any recursion bound", [](const fs::path& top) { deepChain(top / "a", 300); }},
        {"many entries, deep and wide",
         [](const fs::path& top) {
             // Each branch holds 41 folders and 151 files, counting the one from deepChain, so the
             // removal meets 820 folders and 3020 files.
             for (int branch = 0; branch < 20; ++branch) {
                 const fs::path bottom = deepChain(top / ("b" + std::to_string(branch)), 40);
                 for (int i = 0; i < 150; ++i)
                     std::ofstream(bottom / ("file-with-a-long-name-" + std::to_string(i))) << "x";
             }
         }},
        {"links to what is outside",
         [&](const fs::path& top) {
             fs::create_directories(top / "links");
             fs::create_directory_symlink(outside / "folder", top / "links/to-folder");
             fs::create_symlink(victim, top / "links/to-file");
             fs::create_directory_symlink(outside / "folder", top / "top-link");
         }},
        {"folders without permissions",
         [](const fs::path& top) {
             const fs::path bottom = deepChain(top / "locked", 5);
             // Permissions go from the bottom upwards, because a folder without search permission
             // would block the path to those below it. The loop stops before top, which keeps its
             // own mode.
             for (fs::path folder = bottom; folder != top; folder = folder.parent_path())
                 fs::permissions(folder, fs::perms::none);
             fs::create_directories(top / "read-only/inner");
             std::ofstream(top / "read-only/inner/file") << "x";
             // Without the write bit an ordinary user cannot unlink entries here, so the mode has
             // to change before the folder can be emptied.
             fs::permissions(top / "read-only/inner", fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(top / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
         }},
        {"a FIFO and an empty folder",
         [](const fs::path& top) {
             fs::create_directories(top / "special/empty");
             // A blocking open of a FIFO for reading waits for a writer, so a removal that opened
             // it that way would hang.
             ASSERT_EQ(::mkfifo((top / "special/pipe").c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tarvo::test::TempDir base;
        const fs::path top = base / "top";
        fs::create_directories(top);
        c.make(top);
        EXPECT_TRUE(TreeRemoval::removeTree(top));
        // symlink_status looks at top itself, so even a dangling link left there would count as
        // still existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
        EXPECT_EQ(readFile(victim), "outside");
    }
}

TEST(TreeRemoval, KeepsWhatItIsToldAndStopsAtItsDeadline) {
    tarvo::test::TempDir base;
    deepChain(base / "keep", 3);
    deepChain(base / "deep", 200);
    for (int i = 0; i < 50; ++i)
        base.write("many/" + std::to_string(i), "x");
    const int top = ::open(base.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);

    // A deadline already past leaves everything but says so; the next call goes on.
    const auto late = TreeRemoval::removeEntries(top, keepNamedKeep, nullptr, TreeRemoval::in(-1));
    EXPECT_TRUE(late.timedOut);
    EXPECT_FALSE(late.complete());
    EXPECT_TRUE(fs::exists(base / "many"));

    // Uses the same descriptor as the timed-out call, so that call must leave it open and fit for
    // another pass.
    const auto done = TreeRemoval::removeEntries(top, keepNamedKeep, nullptr, TreeRemoval::in(60000));
    ::close(top);
    EXPECT_TRUE(done.complete());
    // Only the entry keep is counted, not the folders and file inside it. An entry kept on request
    // does not stop the result from being complete.
    EXPECT_EQ(done.left, 1);
    EXPECT_EQ(done.kept, 1);
    EXPECT_THAT(namesIn(base.path()), testing::ElementsAre("keep"));
    EXPECT_TRUE(fs::exists(base / "keep/d/d/d/bottom"));
}

TEST(TreeRemoval, ALinkOrAFileGivenAsTheTreeIsAllThatGoes) {
    tarvo::test::TempDir base;
    const fs::path target = base.write("target/file", "kept");
    fs::create_directory_symlink(base / "target", base / "link");
    // The folder behind the link holds a file, so descending through the link would lose it.
    EXPECT_TRUE(TreeRemoval::removeTree(base / "link"));
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_TRUE(TreeRemoval::removeTree(base / "target/file"));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(TreeRemoval::removeTree(base / "missing")) << "what is not there is gone";
}
