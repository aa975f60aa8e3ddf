#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"

#include "ServiceFixture.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "TarvoCore/Services/ServiceOutcome.hpp"
#include "support/ForwardingProxy.hpp"

#include <gmock/gmock.h>

#include <future>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

using Fault = ForwardingProxy::Fault;

BundleInfo build7(const TempDir& dir) {
    return BundleInfo{.url = Url::fromFilePath((dir.path() / "Demo.app").string(), true),
                      .name = "Demo",
                      .identifier = "com.example.Demo",
                      .minimumSystemVersion = "13.0",
                      .version = 7,
                      .versionString = "1.2"};
}

} // namespace

// Two runs of one build with packages of one size, one byte apart: the first run's creation fails
// on the way while the second run creates its record and uploads its package. The record then
// looks like the first run's own, but it is not: the first run must neither upload into it nor
// remove it, and must not tell its release as made.
TEST(ReleaseRecordOwnership, ARunNeverFinishesARecordThatOnlyLooksLikeItsOwn) {
    const std::vector<std::pair<const char*, Fault>> failures = {
        {"503 before the service",
         Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}},
        {"cut before the service", Fault{.kind = Fault::Kind::cut, .afterForwarding = false}},
    };
    for (const auto& [name, fault] : failures) {
        SCOPED_TRACE(name);
        ServiceFixture f;
        f.service.addApp(f.account.id, "Demo", "com.example.Demo");
        const ServerApp app = toServerApp(f.client->fetchApp("com.example.Demo"));
        ForwardingProxy proxy(f.service.baseUrl());
        // The first run's creation waits at the proxy until the second run is done, then fails.
        std::promise<void> arrived;
        std::promise<void> secondDone;
        std::shared_future<void> second = secondDone.get_future().share();
        proxy.setDelay([&](const RecordedRequest& request) {
            if (request.method == "POST" && request.path == "/v1/releases") {
                arrived.set_value();
                second.wait();
            }
            return std::chrono::milliseconds(0);
        });
        proxy.fail("POST", "/v1/releases", fault);
        TarvoReleaseUploader first(std::make_shared<APIClient>(makeClient(proxy.baseUrl(), f.account.token)),
                                   app, f.iconWriter());
        TarvoReleaseUploader secondRun(f.client, app, f.iconWriter());
        const auto firstPackage = f.dir.write("a/Demo.zip", "package-A");
        const auto secondPackage = f.dir.write("b/Demo.zip", "package-B");

        std::optional<std::string> firstError;
        std::thread run([&] {
            try {
                first.upload(firstPackage, build7(f.dir), "c2lnbmF0dXJlLUE=", ReleaseConfiguration{});
            } catch (const std::exception& error) {
                firstError = error.what();
            }
        });
        arrived.get_future().wait();
        const UploadResult made =
            secondRun.upload(secondPackage, build7(f.dir), "c2lnbmF0dXJlLUI=", ReleaseConfiguration{});
        secondDone.set_value();
        run.join();

        const auto releases = f.client->fetchApp("com.example.Demo").releases;
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0].id, made.release.id);
        ASSERT_TRUE(f.service.binary(made.release.id.toString()));
        EXPECT_EQ(f.service.binary(made.release.id.toString())->bytes, "package-B");
        EXPECT_EQ((*f.service.release(made.release.id.toString()))["signature"], "c2lnbmF0dXJlLUI=")
            << "the record's signature is its package's";
        ASSERT_TRUE(firstError) << "both runs told their release as made";
        EXPECT_THAT(*firstError, HasSubstr("may or may not have been made"));
        EXPECT_THAT(*firstError, HasSubstr(made.release.id.toString()));
    }
}
