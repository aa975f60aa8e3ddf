/*
 * Exercises the handover between a first and a later start of the program over a socket file, and
 * the conversion of command-line arguments to URLs. The socket tests give each instance a path
 * inside a temporary directory; sendToRunning fails until some instance there has succeeded with
 * listen, after which the addresses arrive through the received signal. That signal needs a
 * running event loop, so application() comes first in both.
 */
#include "TarvoApp/Shell/SingleInstance.hpp"
#include "TarvoUI/UiTestSupport.hpp"

#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarvo;
using namespace tarvo::test;
using ::testing::ElementsAre;

namespace {

QString socketIn(const TempDir& dir) { return QString::fromStdString((dir / "instance").string()); }

} // namespace

TEST(SingleInstance, ALaterStartHandsItsAddressesToTheRunningOneInOrder) {
    application();
    TempDir dir;
    SingleInstance running(socketIn(dir));
    EXPECT_FALSE(running.sendToRunning({"tarvo:///x"})); // nobody runs yet
    ASSERT_TRUE(running.listen());
    std::vector<QStringList> received;
    QObject::connect(&running, &SingleInstance::received,
                     [&](const QStringList& urls) { received.push_back(urls); });

    SingleInstance later(socketIn(dir));
    EXPECT_FALSE(later.listen()); // the running one answers there
    // The sender waits for the running instance's answer, so it runs while this thread serves.
    QStringList sent{"tarvo:///post-archive?archivePath=%2Fa%20b.xcarchive", "file:///tmp/Demo.dmg"};
    // Atomic because the sender thread writes it while this thread reads it in the wait condition.
    std::atomic<bool> delivered = false;
    std::thread sender([&] { delivered = later.sendToRunning(sent); });
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty() && delivered; }));
    sender.join();
    // Expects a single signal with both addresses, their order and percent escapes such as %2F and
    // %20 unchanged.
    EXPECT_THAT(received, ElementsAre(sent));
}

TEST(SingleInstance, ASocketLeftBehindByACrashIsReplaced) {
    application();
    TempDir dir;
    // A socket file that nobody listens on any more, as a killed instance leaves it.
    const std::string path = (dir / "instance").string();
    // Binding creates the socket file, and closing the descriptor does not remove it. As listen is
    // never called, the path exists but nothing answers there.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    SingleInstance restarted(socketIn(dir));
    EXPECT_FALSE(restarted.sendToRunning({"tarvo:///x"}, 1000));
    EXPECT_TRUE(restarted.listen());
}

TEST(SingleInstance, ArgumentsBecomeAddresses) {
    struct Case {
        QString argument;
        QString url;
    };
    const Case cases[] = {
        {"tarvo:///post-archive?archivePath=%2Fx", "tarvo:///post-archive?archivePath=%2Fx"},
        {"file:///tmp/Demo.dmg", "file:///tmp/Demo.dmg"},
        {"Demo.dmg", "file:///work/here/Demo.dmg"},
        {"../My App.app", "file:///work/My%20App.app"},
        {"/abs/a:b.zip", "file:///abs/a:b.zip"},
        {"", ""},
    };
    // Relative arguments resolve against /work/here, so "../My App.app" climbs to /work and its
    // space becomes %20. The colon in "/abs/a:b.zip" must not be taken for the end of a scheme,
    // and an empty argument yields no URL.
    for (const Case& c : cases) {
        QStringList urls = SingleInstance::urlsFromArguments({c.argument}, "/work/here");
        EXPECT_EQ(urls, c.url.isEmpty() ? QStringList{} : QStringList{c.url}) << c.argument.toStdString();
    }
}
