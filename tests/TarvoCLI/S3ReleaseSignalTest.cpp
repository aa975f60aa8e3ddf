// A signal while a self-hosted release's package is on its way to the bucket, as a user sends it:
// the real program, a bucket behind a link that holds back the package's answer.

#include "ReleaseFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/S3Server.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;

class S3ReleaseSignal : public OnEachS3Peer {};
INSTANTIATE_TEST_SUITE_P(, S3ReleaseSignal, eachS3Peer, s3PeerTestName);

TEST_P(S3ReleaseSignal, ASignalWhileThePackagesAnswerIsOnItsWayTakesThePackageBack) {
    S3Server server(GetParam());
    ForwardingProxy proxy(server.endpoint());
    std::atomic<bool> holding = false, letGo = false;
    // The package is stored; its answer comes back only once the run has been signalled.
    proxy.setRewrite([&](const RecordedRequest& request,
                         const CannedResponse&) -> std::optional<CannedResponse> {
        if (request.method == "PUT" && request.path.ends_with("/Demo-1.2-7.zip") && !holding.exchange(true))
            for (int i = 0; i < 3000 && !letGo; ++i)
                std::this_thread::sleep_for(10ms);
        return std::nullopt;
    });
    TempDir dir;
    const auto result = releaseSignalledOnce(dir, proxy.baseUrl(), holding, 60s);
    letGo = true;
    ASSERT_TRUE(holding) << "the package was never sent";
    ASSERT_TRUE(result) << "the run did not end";
    EXPECT_EQ(result->signal, SIGINT) << result->out << result->err;
    EXPECT_THAT(result->out + result->err, testing::HasSubstr("Failed to upload release"));
    EXPECT_FALSE(server.object("Demo-1.2-7.zip")) << "a package that nothing names is left behind";
    EXPECT_FALSE(server.object("appcast.xml"));
}
