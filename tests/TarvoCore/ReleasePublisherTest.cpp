/*
 * Runs a DefaultReleasePublisher against a scripted uploader and checks the states it passes
 * through: idle, publishing, then published or failed. A test sets the uploader's outcomes first,
 * then publishes, retries or cancels, and compares three records: the states sent to subscribers,
 * the calls the uploader received and the package left on disk. The flag inside the prepared
 * binary decides whether a successful upload deletes that package. A failure keeps what a retry
 * needs, until a retry succeeds or a cancel drops it.
 */
#include "TarvoCore/Services/ReleasePublisher/DefaultReleasePublisher.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"

#include "ScriptedUploader.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <deque>
#include <filesystem>

using namespace tarvo;
using tarvo::test::ScriptedUploader;
using tarvo::test::TempDir;
using tarvo::test::UploadCall;

namespace {

// Member order matters: the publisher is built from the uploader, and the connection comes last,
// so it is gone before the vector its callback fills. That callback holds this, so a fixture must
// stay at one address.
struct Fixture {
    TempDir dir;
    std::shared_ptr<ScriptedUploader> uploader = std::make_shared<ScriptedUploader>();
    DefaultReleasePublisher publisher{uploader};
    std::vector<ReleaseState> notified;
    ScopedConnection connection{
        publisher.stateChanged().connect([this](const ReleaseState& s) { notified.push_back(s); })};

    // Writes Demo.dmg again on each call, so a package deleted by an earlier publication is back
    // on disk for the next one.
    PreparedBinary binary(bool shouldCleanup) {
        return PreparedBinary{Url::fromFilePath(dir.write("Demo.dmg", "disk").string()),
                              BundleInfo{.url = Url::fromFilePath("/Apps/Demo.app", true), .version = 45},
                              "c2lnbmF0dXJl", shouldCleanup};
    }
    std::filesystem::path package() const { return dir.path() / "Demo.dmg"; }
    // Throws std::bad_variant_access when the publisher is in another state, which fails the test
    // at once.
    const ReleaseState::UploadFailed& failed() const {
        return std::get<ReleaseState::UploadFailed>(publisher.state().value);
    }
};

const ReleaseState uploading{ReleaseState::Publishing{ReleaseState::Step::uploading}};

} // namespace

TEST(DefaultReleasePublisher, PublishesAndDeletesATemporaryPackage) {
    Fixture f;
    std::vector<ReleaseState::Step> steps;
    ReleaseConfiguration configuration{.releaseNotes = "Fixes", .channel = "beta"};

    // The callback reads the publisher's state from inside publish, which pins the order: step
    // reported first, state moved second.
    UploadResult result = f.publisher.publish(f.binary(true), configuration, [&](ReleaseState::Step step) {
        steps.push_back(step);
        EXPECT_TRUE(f.publisher.state().isIdle()) << "the step is reported before the state moves";
    });

    EXPECT_EQ(result.release.bundleVersion, 45);
    EXPECT_EQ(steps, std::vector{ReleaseState::Step::uploading});
    ASSERT_EQ(f.uploader->calls.size(), 1u);
    EXPECT_EQ(f.uploader->calls[0].file, f.package());
    EXPECT_EQ(f.uploader->calls[0].signature, "c2lnbmF0dXJl");
    EXPECT_EQ(f.uploader->calls[0].configuration, configuration);
    // Comparing whole vectors pins the order and the count: two notifications, the last carrying
    // the same release that publish returned.
    EXPECT_EQ(f.notified, (std::vector{uploading, ReleaseState{ReleaseState::Published{result.release}}}));
    EXPECT_FALSE(std::filesystem::exists(f.package()));

    // One publication per publisher.
    EXPECT_THROW(f.publisher.publish(f.binary(true), {}), ReleaseError);
    // The count is still 1, so the refusal came before the uploader was reached.
    EXPECT_EQ(f.uploader->calls.size(), 1u);
}

TEST(DefaultReleasePublisher, FailureKeepsThePackageAndRetrySendsItAgain) {
    Fixture f;
    // One outcome for each upload: the publish fails, the first retry fails, the second retry
    // succeeds.
    f.uploader->outcomes = {false, false, true};

    EXPECT_THROW(f.publisher.publish(f.binary(true), {}), Error);
    // Copied, because the retry below replaces the failure and both are compared.
    const ReleaseState::UploadFailed first = f.failed();
    EXPECT_EQ(first.uploadURL, Url::fromFilePath(f.package().string()));
    EXPECT_TRUE(first.shouldCleanup);
    EXPECT_EQ(first.releaseID.version(), 4);
    EXPECT_TRUE(std::filesystem::exists(f.package()));

    // A publish while failed is refused and changes nothing.
    try {
        f.publisher.publish(f.binary(true), {});
        ADD_FAILURE() << "no error";
    } catch (const ReleaseError& error) {
        // No upload is running here, yet the kind is inProgress: a failure that can still be
        // retried occupies the publisher.
        EXPECT_EQ(error.kind(), ReleaseError::Kind::inProgress);
        EXPECT_STREQ(error.what(), "Another release is already in progress.");
    }
    EXPECT_EQ(f.failed(), first);

    EXPECT_THROW(f.publisher.retryUpload(), Error);
    EXPECT_EQ(f.failed().uploadURL, first.uploadURL);
    // A failed retry is a new failure with an id of its own, though it concerns the same package.
    EXPECT_NE(f.failed().releaseID, first.releaseID);
    EXPECT_TRUE(std::filesystem::exists(f.package()));

    f.publisher.retryUpload();
    EXPECT_TRUE(std::holds_alternative<ReleaseState::Published>(f.publisher.state().value));
    // The retry takes no arguments, so the wish to delete the package was remembered from the
    // first publish.
    EXPECT_FALSE(std::filesystem::exists(f.package()));
    ASSERT_EQ(f.uploader->calls.size(), 3u);
    for (const UploadCall& call : f.uploader->calls) {
        EXPECT_EQ(call.file, f.package());
        EXPECT_EQ(call.signature, "c2lnbmF0dXJl");
    }
    // publishing, failed, publishing, failed, publishing, published.
    EXPECT_EQ(f.notified.size(), 6u);
    // Index 2 is the start of the first retry: it passes through publishing again and does not go
    // from failed straight to failed.
    EXPECT_EQ(f.notified[2], uploading);
}

TEST(DefaultReleasePublisher, NeverDeletesTheUsersOwnPackage) {
    for (bool viaRetry : {false, true}) {
        Fixture f;
        if (viaRetry)
            f.uploader->outcomes = {false, true};
        // Without outcomes the publish succeeds and the catch block is skipped; with {false, true}
        // it throws and the retry finishes the job. Both ways end in Published with the file kept.
        try {
            f.publisher.publish(f.binary(false), {});
        } catch (const Error&) {
            f.publisher.retryUpload();
        }
        EXPECT_TRUE(std::holds_alternative<ReleaseState::Published>(f.publisher.state().value));
        EXPECT_TRUE(std::filesystem::exists(f.package())) << "retry " << viaRetry;
    }
}

TEST(DefaultReleasePublisher, CancelAfterAFailureReturnsToIdleAndKeepsTheFile) {
    Fixture f;
    // The second outcome is left for the publish at the end, since the retry after the cancel must
    // not use it up.
    f.uploader->outcomes = {false, true};
    EXPECT_THROW(f.publisher.publish(f.binary(true), {}), Error);

    f.publisher.cancelUpload();
    EXPECT_TRUE(f.publisher.state().isIdle());
    EXPECT_TRUE(std::filesystem::exists(f.package()));
    // The context is gone: a retry has nothing to send.
    f.publisher.retryUpload();
    EXPECT_EQ(f.uploader->calls.size(), 1u);
    EXPECT_TRUE(f.publisher.state().isIdle());
    // Idle again, so a new publication is accepted.
    EXPECT_NO_THROW(f.publisher.publish(f.binary(true), {}));
}

TEST(DefaultReleasePublisher, RetryAndCancelOutsideAFailureChangeNothing) {
    Fixture f;
    // Compares the notification count as well as the state, because a notification repeating the
    // same state would leave the state equal.
    auto untouched = [&](const char* when) {
        const ReleaseState before = f.publisher.state();
        const std::size_t notifications = f.notified.size();
        EXPECT_NO_THROW(f.publisher.retryUpload()) << when;
        f.publisher.cancelUpload();
        EXPECT_EQ(f.publisher.state(), before) << when;
        EXPECT_EQ(f.notified.size(), notifications) << when;
    };
    untouched("idle");
    EXPECT_EQ(f.uploader->calls.size(), 0u);

    // While the upload runs, a second publish is refused and retry and cancel do nothing.
    struct Reentrant : ScriptedUploader {
        std::function<void()> during;
        UploadResult upload(const std::filesystem::path& file, const BundleInfo& info,
                            const std::string& signature,
                            const ReleaseConfiguration& configuration) override {
            // Runs before the call is recorded, while the outer publish is still in progress. A
            // nested publish that got through would come back here, and the count of calls would
            // exceed 1.
            during();
            return ScriptedUploader::upload(file, info, signature, configuration);
        }
    };
    auto reentrant = std::make_shared<Reentrant>();
    // A separate publisher, so the fixture's own stays idle and can be taken to published further
    // down.
    DefaultReleasePublisher publisher(reentrant);
    reentrant->during = [&] {
        EXPECT_EQ(publisher.state(), uploading);
        EXPECT_THROW(publisher.publish(f.binary(true), {}), ReleaseError);
        publisher.retryUpload();
        publisher.cancelUpload();
        EXPECT_EQ(publisher.state(), uploading);
    };
    publisher.publish(f.binary(false), {});
    EXPECT_EQ(reentrant->calls.size(), 1u);

    f.publisher.publish(f.binary(false), {});
    untouched("published");
}

TEST(DefaultReleasePublisher, PreflightIsTheUploadersAndLeavesTheState) {
    Fixture f;
    f.publisher.preflightCheck(BundleInfo{.url = Url::fromFilePath("/Apps/Demo.app", true), .version = 45});
    f.uploader->refusePreflight = true;
    EXPECT_THROW(f.publisher.preflightCheck(
                     BundleInfo{.url = Url::fromFilePath("/Apps/Demo.app", true), .version = 45}),
                 ReleaseError);
    // The refused check counts too: both calls reached the uploader.
    EXPECT_EQ(f.uploader->preflights, 2);
    EXPECT_TRUE(f.publisher.state().isIdle());
    EXPECT_TRUE(f.notified.empty());
}
