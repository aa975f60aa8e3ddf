#include "Platform/FileDescriptor.hpp"
#include "TarvoCore/AppFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/StandIns.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <csignal>
#include <fstream>
#include <sys/syscall.h>
#include <thread>

using namespace tarvo::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        found.push_back(line);
    return found;
}

} // namespace

// The program quits while a worker is stuck detaching the image it opened: the quit itself
// detaches the image and removes the program's temporary folder, which the process's end
// would otherwise leave behind.
TEST(TarvoQuit, DetachesTheImageAWorkerHoldsAndLeavesNoTemporaryFolder) {
    TempDir dir;
    StandIns tools;
    const fs::path mount = dir / "mount";
    makeApp(dir, "mount/Example.app");
    // hdiutil as a shell script, which starts at once however loaded the machine is: the
    // quit gives a detach a fraction of a second. The first detach, the worker's, hangs. Once
    // attached, `info` lists the image at its mount point, as the device the quit detaches.
    dir.write("attached.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                "<key>system-entities</key><array><dict><key>mount-point</key><string>" +
                                    mount.string() + "</string></dict></array></dict></plist>\n");
    dir.write("info.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>images</key><array><dict><key>image-path</key><string>" +
                                (dir / "Example.dmg").string() +
                                "</string><key>system-entities</key><array><dict><key>dev-entry</key>"
                                "<string>/dev/disk4</string><key>mount-point</key><string>" +
                                mount.string() + "</string></dict></array></dict></array></dict></plist>\n");
    const fs::path log = dir / "hdiutil.log", stuck = dir / "stuck.pid";
    const auto hdiutil = dir.write(
        "hdiutil",
        fmt::format(R"(#!/bin/sh
echo "$*" >> '{log}'
case "$1" in
info) [ -e '{plist}.attached' ] && exec cat '{info}'; exit 1 ;;
attach) touch '{plist}.attached'; exec cat '{plist}' ;;
detach) [ -e '{stuck}' ] && exit 0
    echo $$ > '{stuck}.part'; mv '{stuck}.part' '{stuck}'; exec sleep 30 ;;
esac
exit 1
)",
                    fmt::arg("log", log.string()), fmt::arg("plist", (dir / "attached.plist").string()),
                    fmt::arg("info", (dir / "info.plist").string()), fmt::arg("stuck", stuck.string())));
    fs::permissions(hdiutil, static_cast<fs::perms>(0755));
    fs::create_symlink(hdiutil, tools.toolPath("hdiutil"));
    const auto image = dir.write("Example.dmg", "image");
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);

    BackgroundChild app(
        {(buildDir() / "app" / "Tarvo").string(), image.string()},
        {.setEnvironment = {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", temporary.string()}}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(stuck) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string detach = "detach " + mount.string() + " -force";
    ASSERT_EQ(lines(log).back(), detach) << "the import never got stuck";
    // The stuck detach is ended at the end by a handle taken while it surely runs: by then it
    // may have ended, and its id may belong to another process.
    pid_t stuckPid = 0;
    std::ifstream(stuck) >> stuckPid;
    ASSERT_GT(stuckPid, 0);
    const tarvo::FileDescriptor stuckHandle(static_cast<int>(::syscall(SYS_pidfd_open, stuckPid, 0)));

    app.signal(SIGTERM);
    const auto ended = app.wait(std::chrono::seconds(30));
    if (stuckHandle)
        ::syscall(SYS_pidfd_send_signal, stuckHandle.get(), SIGKILL, nullptr, 0);
    ASSERT_TRUE(ended.has_value()) << "quit did not end the program";
    EXPECT_THAT(lines(log), testing::ElementsAre("info -plist", testing::StartsWith("attach "), detach,
                                                 "info -plist", "detach /dev/disk4 -force"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temporary))
        left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, testing::IsEmpty());
}
