/*
 * Checks reading and copying of files and whole trees, and how that work stops once the process
 * has been asked to end. Single files are read through symbolic links, whereas a tree copy keeps
 * links as links. A source that is refused leaves nothing at the destination. The last test makes
 * a request to end that cannot be taken back, then runs each step to see it throw, and finally
 * runs a tool under a shield to see it work.
 */
#include "Platform/FileCopy.hpp"

#include "Platform/InterruptCleanup.hpp"
#include "Platform/Process.hpp"
#include "support/OwnProcess.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>

using namespace tarvo;
namespace fs = std::filesystem;
using tarvo::test::readFile;

// What is not a regular file is refused at once: a FIFO with no writer would block the open or
// the read for ever, a device may never end.
TEST(FileCopy, OpensOnlyRegularFilesAndNeverWaitsForAWriter) {
    tarvo::test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
    const fs::path file = dir.write("file", "contents");
    fs::create_symlink(file, dir / "link-to-file");
    struct Case {
        fs::path path;
        std::optional<std::string> contents; // nothing: refused
    };
    // A link is judged by what it leads to: the one to the FIFO is refused like the FIFO, the one
    // to the file gives the file's contents.
    const std::vector<Case> cases = {
        {dir / "pipe", std::nullopt},       {dir / "link-to-pipe", std::nullopt}, {"/dev/zero", std::nullopt},
        {dir / "folder", std::nullopt},     {dir / "missing", std::nullopt},      {file, "contents"},
        {dir / "link-to-file", "contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.contents) {
            EXPECT_EQ(FileCopy::readRegularFile(c.path, 1024), *c.contents);
            continue;
        }
        EXPECT_THROW(FileCopy::readRegularFile(c.path, 1024), fs::filesystem_error);
        EXPECT_THROW(FileCopy::copyFile(c.path, dir / "copy"), fs::filesystem_error);
        // symlink_status does not follow links, so even a dangling link left at the destination
        // would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "copy")));
    }
    // The limit refuses and does not shorten: "contents" has 8 bytes, so a limit of 7 throws
    // instead of giving "content".
    EXPECT_THROW(FileCopy::readRegularFile(file, 7), fs::filesystem_error) << "one byte over the limit";
}

TEST(FileCopy, CopiesATreeAsItIsAndRefusesWhatItCannotCopy) {
    tarvo::test::TempDir dir;
    fs::path deep = dir / "App.app/Contents/Resources";
    for (int level = 0; level < 300; ++level)
        deep /= "r";
    fs::create_directories(deep);
    std::ofstream(deep / "bottom") << "deep";
    const fs::path tool = dir.write("App.app/Contents/MacOS/App", "binary");
    fs::permissions(tool, fs::perms(0755));
    fs::create_symlink("MacOS/App", dir / "App.app/Contents/link");
    // The link can be made whether or not its target exists. A copy that followed it would fail or
    // bring in a folder from outside the tree.
    fs::create_directory_symlink("/Applications", dir / "App.app/Applications");

    FileCopy::copyTree(dir / "App.app", dir / "Copy.app");
    // Taking the source root off the deep path gives the part that must exist again below the
    // copy.
    EXPECT_EQ(readFile(dir / "Copy.app" / deep.lexically_relative(dir / "App.app") / "bottom"), "deep");
    EXPECT_EQ(fs::status(dir / "Copy.app/Contents/MacOS/App").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::read_symlink(dir / "Copy.app/Contents/link"), "MacOS/App");
    EXPECT_EQ(fs::read_symlink(dir / "Copy.app/Applications"), "/Applications");
    EXPECT_THROW(FileCopy::copyTree(dir / "App.app", dir / "Copy.app"), fs::filesystem_error)
        << "never over what is there";
    // Cleaning up after a failed copy must not touch a destination that was there before, so the
    // first copy has to be whole still.
    EXPECT_EQ(readFile(dir / "Copy.app/Contents/MacOS/App"), "binary");

    // A FIFO inside is refused, and the half-made copy goes.
    ASSERT_EQ(::mkfifo((dir / "App.app/Contents/pipe").c_str(), 0600), 0);
    EXPECT_THROW(FileCopy::copyTree(dir / "App.app", dir / "Other.app"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "Other.app"));
}

// Once a signal asked the run to end, no long step goes on and no tool starts, but clean-up
// under a shield does. The request stays for the process's life, so the test runs alone.
TEST(FileCopy, AfterARequestToEndNoStepGoesOnAndNoToolStarts) {
    // On true the process leaves at once, before the request below is made, so the tests after
    // this one are not interrupted by it.
    if (test::ranInOwnProcess())
        return;
    tarvo::test::TempDir dir;
    // The 3 MiB stay under the 4 MiB limit of the read step, so that step cannot fail for its
    // size.
    const fs::path file = dir.write("App.app/file", std::string(3 << 20, 'x'));
    const fs::path marker = dir / "started";
    // The tool's only effect is to create the marker, which shows afterwards whether it ever ran.
    const ProcessRequest tool{.executable = "/bin/sh", .arguments = {"-c", "touch " + marker.string()}};
    // The request is made by a plain call, with no signal raised. The number given here is where
    // "SIGTERM" in the expected message comes from.
    interruptCleanup::requestInterruption(SIGTERM);

    struct Step {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Step> steps = {
        {"a tree's copy", [&] { FileCopy::copyTree(dir / "App.app", dir / "Copy.app"); }},
        {"a file's copy", [&] { FileCopy::copyFile(file, dir / "copy"); }},
        {"a read", [&] { FileCopy::readRegularFile(file, 4 << 20); }},
        {"a tool",
         [&] {
             Process::collect(tool, {1024, 1024});
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // A step that returns reaches ADD_FAILURE. An exception of another type is not caught here
        // and fails the test too.
        try {
            step.run();
            ADD_FAILURE() << "went on";
        } catch (const interruptCleanup::Interrupted& interrupted) {
            EXPECT_EQ(std::string(interrupted.what()), "Interrupted by SIGTERM.");
        }
    }
    EXPECT_FALSE(fs::exists(dir / "Copy.app"));
    EXPECT_FALSE(fs::exists(dir / "copy"));
    EXPECT_FALSE(fs::exists(marker)) << "a tool started after the request";

    // The shield holds until the end of its scope. The request still stands and the tool is the
    // same one that threw above, so the shield alone makes the difference.
    const interruptCleanup::InterruptionShield cleanup;
    EXPECT_TRUE(Process::collect(tool, {1024, 1024}).termination.succeeded());
    EXPECT_TRUE(fs::exists(marker));
}
