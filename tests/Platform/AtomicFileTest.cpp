/*
 * Exercises atomic file replacement on a real file system: contents, permission bits, failure,
 * links and names at the length limit. The tests write through the one-call form or through an
 * object that is committed or dropped, then count the folder's entries to prove that no temporary
 * file remains. The last test kills a writing process and lets the sweep for ended runs clear up
 * after it.
 */
#include "Platform/AtomicFile.hpp"
#include "Platform/EndedRunSweep.hpp"
#include "Platform/TemporaryDirectory.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tarvo;
using tarvo::test::readFile;
using tarvo::test::TempDir;

namespace {

unsigned modeOf(const std::filesystem::path& path) {
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    // The iterator skips "." and ".." but reports other hidden names, so a leftover temporary file
    // is counted.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(AtomicFile, ReplacesTheFileKeepingOrSettingItsMode) {
    TempDir dir;
    auto plist = dir.write("Info.plist", "old");
    std::filesystem::permissions(plist, static_cast<std::filesystem::perms>(0640));

    AtomicFile::write(plist, "new");
    EXPECT_EQ(readFile(plist), "new");
    EXPECT_EQ(modeOf(plist), 0640u);

    AtomicFile::write(plist, "newer", 0600);
    EXPECT_EQ(readFile(plist), "newer");
    EXPECT_EQ(modeOf(plist), 0600u);

    ::umask(022);
    // A new file has no mode to keep, so the umask decides: 0666 without 022 is 0644. The umask
    // belongs to the whole process, which is why the test sets it itself.
    AtomicFile::write(dir / "fresh", "");
    EXPECT_EQ(readFile(dir / "fresh"), "");
    EXPECT_EQ(modeOf(dir / "fresh"), 0644u);
    EXPECT_EQ(entriesIn(dir.path()), 2u) << "a temporary file was left behind";
}

TEST(AtomicFile, LeavesTheOldFileWholeUntilCommitAndOnFailure) {
    TempDir dir;
    auto store = dir.write(".DS_Store", "old contents");
    {
        AtomicFile file(store);
        file.write("half of the new");
        EXPECT_EQ(readFile(store), "old contents");
    } // dropped without commit
    EXPECT_EQ(readFile(store), "old contents");
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // The rename fails (the target turned into a folder meanwhile): nothing is lost or left.
    auto target = dir / "package.dmg";
    // The object is made while the target does not exist yet, because a target that is already a
    // folder is refused, as the next test shows. The folder appears only between write and commit,
    // so it is the rename that fails.
    AtomicFile file(target);
    file.write("image");
    std::filesystem::create_directory(target);
    dir.write("package.dmg/inside", "kept");
    EXPECT_THROW(file.commit(), std::filesystem::filesystem_error);
    EXPECT_EQ(readFile(target / "inside"), "kept");
    // The two entries are .DS_Store and the package.dmg folder. The AtomicFile is still in scope
    // here, so the failed commit itself must have removed the temporary file.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(AtomicFile, RefusesADirectoryAndReplacesALinkItself) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    EXPECT_THROW(AtomicFile::write(dir / "folder", "x"), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));

    auto real = dir.write("real", "real");
    std::filesystem::create_symlink(real, dir / "link");
    // A rename replaces the link's own directory entry and does not follow it, so the file it
    // pointed to keeps its contents.
    AtomicFile::write(dir / "link", "replaced");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(readFile(dir / "link"), "replaced");
    EXPECT_EQ(readFile(real), "real");

    EXPECT_THROW(AtomicFile::write(dir / "missing/file", "x"), std::filesystem::filesystem_error);
}

TEST(AtomicFile, WritesNamesUpToTheFileSystemsLimit) {
    TempDir dir;
    // 255 bytes, the last ones a character of several: the temporary name is cut, never the file's.
    for (const std::string& name : {std::string(255, 'a'), std::string(251, 'b') + "\xE2\x82\xAC" + "c"}) {
        // The second name is 251 + 3 + 1 = 255 bytes, as long as the first. Any prefix or suffix
        // added for the temporary name would pass the limit unless the visible part were
        // shortened.
        const auto target = dir / name;
        AtomicFile::write(target, "contents");
        EXPECT_EQ(readFile(target), "contents") << name.size();
    }
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(TemporaryName, StaysWithinTheLimitAndCutsNoCharacter) {
    struct Case {
        std::string visible;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC";
    const std::string rest(40, 'r');
    // With one byte for the dot and 40 for the rest, 255 leaves 214 for the visible part. 214
    // letters fit exactly and 230 are cut to 214. After 213 letters the three-byte euro sign would
    // end at 216, so it goes entirely and the name is 254 bytes long.
    const Case cases[] = {
        {"short", ".short" + rest},
        {std::string(214, 'a'), "." + std::string(214, 'a') + rest},
        {std::string(230, 'a'), "." + std::string(214, 'a') + rest},
        {std::string(213, 'a') + euro, "." + std::string(213, 'a') + rest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boundedFileName(".", c.visible, rest), c.expected) << c.visible.size();
}

// A run killed while it writes leaves its hidden temporary file beside the target; the next
// run's sweep removes it, and nothing else there.
TEST(AtomicFile, ATemporaryFileThatAKilledRunLeftGoesWithTheNextSweep) {
    tarvo::test::TempDir base;
    tarvo::test::TempDir output;
    const auto kept = output.write("Demo-1.2.dmg", "older image");
    // A separate process is needed because SIGKILL runs no destructors, which leaves the temporary
    // file behind as a real crash would. TMPDIR is changed in the child alone, so the test's own
    // process keeps its setting.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", base.path().c_str(), 1);
        AtomicFile file(output / "Demo-1.2.dmg");
        file.write("half of the new image");
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting also reaps the child, so its process id no longer exists when the sweep runs.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(output.path()))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 2u) << "the killed run left no temporary file";

    // The sweep is given the base folder only, while the leftover lies in the output folder. It
    // has to learn of that file from what the killed run left under base.
    EndedRunSweep::sweep(base.path());
    left.clear();
    for (const auto& entry : std::filesystem::directory_iterator(output.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::ElementsAre("Demo-1.2.dmg"));
    EXPECT_EQ(tarvo::test::readFile(kept), "older image");
    EXPECT_TRUE(std::filesystem::is_empty(base.path())) << "the killed run's folder stays";
}
