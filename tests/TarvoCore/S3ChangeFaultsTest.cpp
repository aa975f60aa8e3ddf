// Every visible step of a release, a deletion and an update on S3, crossed with each kind of
// fault a link or a server shows, on both S3 servers: what each change tells must be what the
// bucket holds once every request has landed, and the change made again afterwards must work.

#include "Appcast/AppcastEditor.hpp"
#include "Platform/InterruptCleanup.hpp"
#include "SelfHostedStorage.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseID.hpp"
#include "TarvoCore/Services/ReleaseRepository/AppcastReleaseRepository.hpp"
#include "TarvoCore/Services/ReleaseRepository/ReleaseChangeSettling.hpp"
#include "TarvoCore/Services/ReleaseUploader/AppcastReleaseUploader.hpp"
#include "TarvoCore/Services/Storage/AppcastStorageError.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/S3Peers.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <map>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// The change a row makes. A new value needs its steps in rows(), a name, and a case in the three
// switches of the test body.
enum class Road { release, remove, update };
// The request the fault is aimed at. Injector turns a step into one method and path; feedPut and
// readBack share the path and differ by method.
enum class Step { packagePut, feedPut, latestCopy, readBack, packageDelete };
enum class Kind {
    /// The server acts on the request; its answer is cut on the way back.
    answerLost,
    /// The connection is cut before the request reaches the server.
    cut,
    /// Every try is answered 503 SlowDown.
    storm,
    /// The request is held past the client's limit and reaches the server once the change is over.
    heldLate,
    /// The request is held past the client's limit and reaches the server just before the
    /// client's next try of it; the feed then cannot be read.
    landsBeforeNextThenReadsFail,
    /// As above, but a signal asks the run to end once it landed.
    landsBeforeNextThenSignal,
};

// One test case: a server, a change, the request that is disturbed and how it is disturbed.
struct Row {
    S3Server::Peer peer;
    Road road;
    Step step;
    Kind kind;
};

// The names become part of the test's name, where GoogleTest accepts letters, digits and
// underscores, so they hold no spaces or hyphens.
std::string name(Road road) {
    switch (road) {
    case Road::release:
        return "Release";
    case Road::remove:
        return "Delete";
    case Road::update:
        return "Update";
    }
    return "";
}

std::string name(Step step) {
    switch (step) {
    case Step::packagePut:
        return "PackagePut";
    case Step::feedPut:
        return "FeedPut";
    case Step::latestCopy:
        return "FixedNameCopy";
    case Step::readBack:
        return "ReadBack";
    case Step::packageDelete:
        return "PackageDelete";
    }
    return "";
}

std::string name(Kind kind) {
    switch (kind) {
    case Kind::answerLost:
        return "AnswerLost";
    case Kind::cut:
        return "Cut";
    case Kind::storm:
        return "Storm503";
    case Kind::heldLate:
        return "HeldAndLandedLater";
    case Kind::landsBeforeNextThenReadsFail:
        return "LandsBeforeNextTryThenReadsFail";
    case Kind::landsBeforeNextThenSignal:
        return "LandsBeforeNextTryThenSignal";
    }
    return "";
}

// Crosses each change with the requests it makes. For one server, release gives 3 steps of 6 kinds
// and a read-back of 4, so 22; remove gives 6 + 4 + 6 = 16; update gives 6 + 4 = 10. That is 48
// rows for one server and 96 for the two.
std::vector<Row> rows() {
    const std::map<Road, std::vector<Step>> steps{
        {Road::release, {Step::packagePut, Step::feedPut, Step::latestCopy, Step::readBack}},
        {Road::remove, {Step::feedPut, Step::readBack, Step::packageDelete}},
        {Road::update, {Step::feedPut, Step::readBack}},
    };
    std::vector<Row> all;
    for (const S3Server::Peer peer : {S3Server::Peer::own, S3Server::Peer::moto})
        for (const auto& [road, roadSteps] : steps)
            for (const Step step : roadSteps)
                for (const Kind kind :
                     {Kind::answerLost, Kind::cut, Kind::storm, Kind::heldLate,
                      Kind::landsBeforeNextThenReadsFail, Kind::landsBeforeNextThenSignal}) {
                    // A read changes nothing: it cannot land before another.
                    if (step == Step::readBack && (kind == Kind::landsBeforeNextThenReadsFail ||
                                                   kind == Kind::landsBeforeNextThenSignal))
                        continue;
                    all.push_back({peer, road, step, kind});
                }
    return all;
}

/// The signature each package's bytes are released with: a feed item whose signature is not
/// its stored package's describes other bytes.
const std::map<std::string, std::string> signatures{
    {"build 44's bytes", "NDQ="}, {"build 45's bytes", "NDU="}, {"build 45 again", "YWdhaW4="}};

// What the user would be told about the change. The test holds applied and notApplied against the
// bucket; unknown is accepted with either content, but its text must say where to look.
enum class Told { applied, notApplied, unknown };

std::string_view toldName(Told told) {
    return told == Told::applied ? "applied" : told == Told::notApplied ? "not applied" : "unknown";
}

/// Faults on one kind of request, through the proxy's delay and rewrite hooks.
class Injector {
public:
    // Chooses between two mechanisms. A cut or a storm on a writing step is handed to the proxy's
    // own fault list; the other rows need the order of requests controlled, which the delay and
    // rewrite hooks do. Both hooks capture this, so the injector has to stay in place while the
    // proxy can still call them.
    Injector(ForwardingProxy& proxy, Step step, Kind kind) : step_(step), kind_(kind) {
        // A read changes nothing: cut or refused after it reached the server, it is as if before.
        if ((kind == Kind::cut || kind == Kind::storm) && step != Step::readBack) {
            // With afterForwarding false the server does not see the request, so the bucket stays
            // unchanged by it. A cut hits one try and lets the next through; 1000 is more tries
            // than a run makes, so a storm outlasts the retries.
            const ForwardingProxy::Fault fault{.kind = kind == Kind::cut
                                                           ? ForwardingProxy::Fault::Kind::cut
                                                           : ForwardingProxy::Fault::Kind::status,
                                               .afterForwarding = false,
                                               .status = 503};
            proxy.fail(method(), path(), fault, kind == Kind::cut ? 1 : 1000);
            return;
        }
        // Called before a request is forwarded. The waiting happens inside the hook, so the delay
        // it returns is zero in each branch.
        proxy.setDelay([this](const RecordedRequest& request) {
            if (!matches(request))
                return 0ms;
            // Kept in a local, because another request may raise the counter while this one waits,
            // and each must act on its own place in the order.
            const int seen = ++seen_;
            // The first try stays here until finish() sets the flag, long after the client's one
            // second limit. Later tries pass at once.
            if (kind_ == Kind::heldLate && seen == 1) {
                wait(runOver_);
            } else if (landsBeforeNext() && seen == 1) {
                // The first try waits for the second to arrive, and the second then waits until
                // the first has been answered. The server thus sees them in the order they were
                // sent, although the client has already given up on the first.
                wait(nextArrived_);
            } else if (landsBeforeNext() && seen == 2) {
                // The held one goes first, and lands before this one.
                nextArrived_ = true;
                wait(landed_);
            }
            return 0ms;
        });
        // Called with the server's answer in hand, so whatever the request changes has happened by
        // then. Returning nullopt passes the answer on as it is.
        proxy.setRewrite([this](const RecordedRequest& request,
                                const CannedResponse&) -> std::optional<CannedResponse> {
            if (isFeed(request) && request.method == "GET" && readsFail_)
                return CannedResponse{503, "<Error><Code>SlowDown</Code></Error>", "application/xml", {}, {},
                                      {}};
            // The releases that prepare the bucket go straight to the server, so this is set by
            // the change under test alone. From here on, a GET of the feed counts as the
            // read-back.
            if (isFeed(request) && request.method == "PUT")
                feedWritten_ = true;
            if (!matches(request))
                return std::nullopt;
            // Reached for the read-back alone: a storm on a writing step was set up in the
            // constructor, which returned before the hooks were installed.
            if (kind_ == Kind::storm)
                return CannedResponse{503, "<Error><Code>SlowDown</Code></Error>", "application/xml", {}, {},
                                      {}};
            // The effects below happen once, on the first matching request to be answered. A retry
            // after a lost answer gets the server's real one.
            if (firstAnswered_.exchange(true))
                return std::nullopt;
            switch (kind_) {
            case Kind::answerLost:
            case Kind::cut:
                // The server has acted, but the client sees a broken connection. The status and
                // body just fill the answer being cut.
                return CannedResponse{.status = 200, .body = "{}", .cut = true};
            case Kind::landsBeforeNextThenReadsFail:
                // Set before landed_ releases the waiting second try, so by the time the client
                // hears about that try the feed can no longer be read. The signal below is
                // requested ahead of landed_ for the same reason.
                readsFail_ = true;
                break;
            case Kind::landsBeforeNextThenSignal:
                // Records the request to stop without raising a real signal, which would end the
                // whole test program.
                interruptCleanup::requestInterruption(SIGTERM);
                break;
            default:
                break;
            }
            landed_ = true;
            return std::nullopt;
        });
    }

    /// Lets what is held go on, and waits until it has landed.
    void finish() {
        // Called after the failure has been settled, so the settling still meets the failing
        // reads. Setting both flags also frees a first try whose second try never came.
        runOver_ = true;
        nextArrived_ = true;
        readsFail_ = false;
        // Without the check of seen_, a row whose request was never sent would wait here for the
        // full 30 seconds.
        if (seen_ > 0 && (kind_ == Kind::heldLate || landsBeforeNext()))
            wait(firstAnswered_);
    }

private:
    std::string method() const {
        switch (step_) {
        case Step::packagePut:
        case Step::feedPut:
        case Step::latestCopy:
            return "PUT";
        case Step::readBack:
            return "GET";
        case Step::packageDelete:
            return "DELETE";
        }
        return "";
    }
    // These must match the request exactly, since the proxy's fault list and matches() compare
    // whole paths. The versioned name follows from the test's bundle: version 1.2.3, build 45.
    // Build 44 is released as 1.2.2 and has another path.
    std::string path() const {
        switch (step_) {
        case Step::packagePut:
        case Step::packageDelete:
            return "/test-bucket/releases/Demo-1.2.3-45.zip";
        case Step::latestCopy:
            return "/test-bucket/releases/Demo.zip";
        case Step::feedPut:
        case Step::readBack:
            return "/test-bucket/releases/appcast.xml";
        }
        return "";
    }
    bool landsBeforeNext() const {
        return kind_ == Kind::landsBeforeNextThenReadsFail || kind_ == Kind::landsBeforeNextThenSignal;
    }
    static bool isFeed(const RecordedRequest& request) {
        return request.path.ends_with("/releases/appcast.xml");
    }
    // A change also reads the feed before writing it. That read has to pass undisturbed, or a
    // read-back row would break the change before there was anything to read back.
    bool matches(const RecordedRequest& request) const {
        // The read-back is a read of the feed once it was written.
        return request.method == method() && request.path == path() &&
               (step_ != Step::readBack || feedWritten_);
    }
    // Polls up to 3000 times with 10 ms between, about 30 seconds, then returns even if the flag
    // is unset. A missed event thus shows up as a failed expectation and not as a hung test.
    static void wait(const std::atomic<bool>& flag) {
        for (int i = 0; i < 3000 && !flag; ++i)
            std::this_thread::sleep_for(10ms);
    }

    Step step_;
    Kind kind_;
    // Atomic because the proxy's hooks and the test's thread both use them while a change is
    // running.
    std::atomic<int> seen_ = 0;
    std::atomic<bool> runOver_ = false, nextArrived_ = false, landed_ = false, firstAnswered_ = false,
                      readsFail_ = false, feedWritten_ = false;
};

class S3ChangeFaults : public testing::TestWithParam<Row> {
protected:
    // Skipping in SetUp keeps the test body from running when this server cannot be started on the
    // machine.
    void SetUp() override {
        if (const std::optional<std::string> why = S3Server::unavailable(GetParam().peer))
            GTEST_SKIP() << *why;
    }
};

// Found by GoogleTest through the parameter's type; without it a failing row would be printed as
// raw bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << peerName(row.peer) << " " << name(row.road) << " " << name(row.step) << " " << name(row.kind);
}

// Joins the four parts, for example to a name ending in _Release_FeedPut_Storm503. The names must
// differ between rows, which holds because rows() lists each combination once.
std::string rowName(const testing::TestParamInfo<Row>& info) {
    return peerName(info.param.peer) + "_" + name(info.param.road) + "_" + name(info.param.step) + "_" +
           name(info.param.kind);
}

INSTANTIATE_TEST_SUITE_P(, S3ChangeFaults, testing::ValuesIn(rows()), rowName);

/// The bucket as the test reads it, past every client.
struct Bucket {
    // Both are borrowed, so the server and the configuration have to outlive the bucket view.
    const S3Server& server;
    const S3Configuration& configuration;

    // Reads the server anew on each call, so a second call shows what landed since the first. A
    // missing feed counts as an empty one.
    std::vector<AppcastItem> items() const {
        const std::optional<std::string> feed = server.object("releases/appcast.xml");
        return feed ? AppcastEditor("Demo", configuration.publicBaseURL, false).parseItems(*feed)
                    : std::vector<AppcastItem>{};
    }
    // The pointer leads into the caller's vector: keep that vector alive as long as the result is
    // used. Returns nullptr when the build is not listed.
    const AppcastItem* build(const std::vector<AppcastItem>& items, std::int64_t version) const {
        for (const AppcastItem& item : items)
            if (item.version == version)
                return &item;
        return nullptr;
    }
    /// Every item of the feed names a stored package, with its length and its signature.
    void expectEveryItemDescribesItsPackage() const {
        for (const AppcastItem& item : items()) {
            SCOPED_TRACE(item.enclosureURL.text());
            const std::optional<std::string> key =
                AppcastReleaseRepository::extractBinaryKey(item.enclosureURL, configuration.publicBaseURL);
            // A failed ASSERT leaves this function but not the test that called it, so the
            // caller's own checks still run.
            ASSERT_TRUE(key);
            const std::optional<std::string> stored = server.object(*key);
            ASSERT_TRUE(stored) << "the feed names a deleted package";
            EXPECT_EQ(item.enclosureLength, static_cast<std::int64_t>(stored->size()));
            // The stored bytes are the key, so the expected signature follows from what is in the
            // bucket now. If the store holds "build 45 again" while the item still carries "NDU=",
            // the lookup yields "YWdhaW4=" and the comparison fails.
            const auto signature = signatures.find(*stored);
            ASSERT_NE(signature, signatures.end()) << *stored;
            EXPECT_EQ(item.edSignature, signature->second) << "the item describes other bytes";
        }
    }
};

} // namespace

// Prepares the bucket over a direct connection, makes one change through the faulty proxy, turns
// its result into a Told value and compares that with the bucket. The change is then made again
// over the direct connection, to show that the first attempt left nothing that blocks it.
TEST_P(S3ChangeFaults, WhatIsToldIsWhatTheBucketHoldsAndARerunWorks) {
    const Row row = GetParam();
    S3Server server(row.peer);
    // Outlives the proxy, whose requests still on their way call into it.
    std::optional<Injector> injector;
    ForwardingProxy proxy(server.endpoint());
    const S3Configuration configuration = demoConfiguration(server.endpoint());
    S3Configuration viaProxy = configuration;
    // Only the endpoint differs. The public base URL stays the same, so both routes write the same
    // enclosure URLs and can read each other's feed.
    viaProxy.endpoint = Url::parse(proxy.baseUrl());
    const App app = demoApp(configuration);
    auto direct = std::make_shared<S3AppcastStorage>(configuration, demoCredentials());
    // Limits short enough that a held request outlives them at once.
    S3Client::Options options;
    // The hooks can hold a request for up to 30 seconds, so one second is enough to make the
    // client give up on it and try again.
    options.timeout = 1s;
    options.deadline = 1s;
    options.retryDelay = 10ms;
    auto faulty = std::make_shared<S3AppcastStorage>(viaProxy, demoCredentials(), nullptr, options);
    // Short pauses and a small budget keep a row in which every try fails from running for long.
    faulty->setRetryPolicy({.budget = 4s, .firstPause = 50ms, .longestPause = 200ms});
    const Bucket bucket{server, configuration};
    TempDir dir;
    // The bytes are part of the directory, so two packages of one build do not overwrite each
    // other on disk: "45/build 45's bytes/Demo.zip" and "45/build 45 again/Demo.zip".
    const auto release = [&](const std::shared_ptr<AppcastStorageProvider>& storage, std::int64_t build,
                             const std::string& bytes) {
        const std::filesystem::path package =
            dir.write(std::to_string(build) + "/" + bytes + "/Demo.zip", bytes);
        return AppcastReleaseUploader(app, storage, configuration.publicBaseURL, true)
            .upload(package, demoBundle(package.parent_path(), build, build == 45 ? "1.2.3" : "1.2.2"),
                    signatures.at(bytes), {.releaseNotes = "Notes"});
    };
    // Gives the bucket a feed and a fixed-name copy from an earlier build, so a stale Demo.zip can
    // be told from a new one and an edit that loses other items has something to lose.
    release(direct, 44, "build 44's bytes");
    if (row.road != Road::release)
        release(direct, 45, "build 45's bytes");
    const std::vector<Release> before =
        AppcastReleaseRepository(app, direct, configuration.publicBaseURL).list();
    // Build 45 has to be in the list, since the iterator is dereferenced without a check. The
    // release road does not call this.
    const auto releaseOf45 = [&](const std::vector<Release>& releases) {
        return *std::find_if(releases.begin(), releases.end(),
                             [](const Release& r) { return r.bundleVersion == 45; });
    };

    Told told = Told::notApplied;
    std::string text;
    std::optional<UploadResult> uploaded;
    std::optional<PackageNotDeletedError> packageLeft;
    ReleaseRemoval removal;
    {
        // Installed after the preparation, so its counters start with the change under test.
        injector.emplace(proxy, row.step, row.kind);
        AppcastReleaseRepository repository(app, faulty, configuration.publicBaseURL);
        ReleaseEdit edit;
        edit.releaseNotes = "Edited";
        try {
            switch (row.road) {
            case Road::release:
                uploaded = release(faulty, 45, "build 45's bytes");
                break;
            case Road::remove:
                removal = repository.remove(releaseOf45(before));
                break;
            case Road::update:
                repository.applyEdit(releaseOf45(before), edit);
                break;
            }
            told = Told::applied;
        } catch (const PackageNotDeletedError& left) {
            // The build has left the feed and just its package remains, so the deletion counts as
            // applied. The exception is kept, because it also says whether the package's fate is
            // known.
            told = Told::applied;
            packageLeft = left;
            text = left.what();
        } catch (...) {
            // Held as a pointer because it is used twice: rethrown here for its text, then handed
            // to the settling.
            const std::exception_ptr failure = std::current_exception();
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                text = error.what();
            }
            // As both programs settle a failed change.
            const serviceOutcome::SettledChange settled =
                serviceOutcome::settleReleaseChange(repository, AppcastReleaseID::make(45, "1.2.3"), failure,
                                                    [](const Release*) { return false; });
            // The settling went through the faulty storage, so a feed that cannot be read is still
            // unreadable here. Any result other than unknown is taken as a claim that nothing
            // changed, which the checks of the feed put to the test.
            told = settled.settled == serviceOutcome::Settled::unknown ? Told::unknown : Told::notApplied;
        }
        // Held requests go on only after the user has been told the outcome. A late write can
        // therefore still contradict "not applied", which is what these rows are after.
        injector->finish();
    }
    SCOPED_TRACE(::testing::Message() << "told " << toldName(told) << ": " << text);

    // An answer lost after the server acted is settled by a look: the package's tag, the feed.
    if (row.kind == Kind::answerLost && row.step != Step::readBack) {
        EXPECT_EQ(told, Told::applied) << "a change whose answer was lost is told as " << toldName(told);
    }
    // Kept in a local because listed points into it.
    const std::vector<AppcastItem> items = bucket.items();
    const AppcastItem* listed = bucket.build(items, 45);
    // Holds whatever was told: even a failed or unknown change must not leave an item that names a
    // missing or different package.
    bucket.expectEveryItemDescribesItsPackage();
    switch (row.road) {
    case Road::release:
        if (told == Told::applied) {
            ASSERT_TRUE(listed) << "told as released, but the feed lacks it";
            EXPECT_EQ(listed->edSignature, signatures.at("build 45's bytes"));
            // A release counts as made even when the copy to the fixed name failed, provided the
            // result says so. Without such a note, Demo.zip has to hold the new bytes.
            if (!uploaded->latestCopyFailure) {
                EXPECT_EQ(server.object("releases/Demo.zip"), "build 45's bytes")
                    << "the fixed-name copy was told made";
            }
        }
        if (told == Told::notApplied) {
            EXPECT_FALSE(listed) << "told as failed, but the feed lists it";
        }
        if (told == Told::unknown) {
            EXPECT_THAT(text, HasSubstr("Look for build 45 in"));
            // Once the build is in the feed, its stable link stays on the build before.
            if (listed && server.object("releases/Demo.zip") != "build 45's bytes") {
                // The build is out but the stable link still serves the older one, so the message
                // must also give the command that repairs it.
                EXPECT_THAT(text, HasSubstr("aws s3 cp"));
            }
        }
        break;
    case Road::remove:
        if (told == Told::applied) {
            EXPECT_FALSE(listed) << "told as deleted, but the feed lists it";
            // A deletion can end with the package gone, kept on purpose or left behind by an
            // error. With neither of the last two reported, the object must be missing.
            if (!packageLeft && !removal.packageKept) {
                EXPECT_FALSE(server.object("releases/Demo-1.2.3-45.zip"))
                    << "told as deleted, but it is stored";
            }
            // Claims that the package is still there are checked; an error that calls the outcome
            // unknown makes no such claim.
            if (packageLeft && !packageLeft->outcomeIsUnknown()) {
                EXPECT_TRUE(server.object("releases/Demo-1.2.3-45.zip"))
                    << "told as still stored, but it is gone";
            }
        }
        if (told == Told::notApplied) {
            EXPECT_TRUE(listed) << "told as failed, but the feed lacks it";
        }
        if (told == Told::unknown) {
            EXPECT_THAT(text, HasSubstr("Look for build 45 in"));
        }
        break;
    case Road::update:
        // Required for each outcome: an update that failed halfway must not drop the item it was
        // editing.
        ASSERT_TRUE(listed);
        if (told == Told::applied) {
            EXPECT_THAT(listed->releaseNotes, HasSubstr("Edited")) << "told as made, but the feed lacks it";
        }
        if (told == Told::notApplied) {
            // Build 45 was released with the text "Notes", so "Edited" can come only from this
            // change.
            EXPECT_THAT(listed->releaseNotes, testing::Not(HasSubstr("Edited")))
                << "told as failed, but the feed holds it";
        }
        if (told == Told::unknown) {
            EXPECT_THAT(text, HasSubstr("Look at build 45 in"));
        }
        break;
    }

    // The change made again, as the user is told to: past a signal that ended the run.
    const interruptCleanup::InterruptionShield rerun;
    // A new repository on the direct storage, so neither the faults nor anything the first one
    // remembers affects the second attempt.
    AppcastReleaseRepository repository(app, direct, configuration.publicBaseURL);
    switch (row.road) {
    case Road::release:
        try {
            // Other bytes than in the first attempt, so the last check can see an item of one
            // attempt paired with the package of the other.
            release(direct, 45, "build 45 again");
        } catch (const AppcastStorageError& error) {
            // Refused only when the first run is out after all.
            ASSERT_TRUE(listed) << error.what();
            // A refusal is right when the first attempt did reach the feed; the assertion before
            // it rules out a refusal without a listed build.
            EXPECT_THAT(error.what(), HasSubstr("is already published"));
        }
        ASSERT_TRUE(bucket.build(bucket.items(), 45));
        break;
    case Road::remove:
        // When the first deletion already took the build out of the feed, nothing is left to
        // remove and releaseOf45 would find no entry.
        if (listed)
            repository.remove(releaseOf45(repository.list()));
        EXPECT_FALSE(bucket.build(bucket.items(), 45));
        break;
    case Road::update: {
        ReleaseEdit edit;
        edit.releaseNotes = "Edited";
        // Applying the same notes twice has to work, since after an unknown outcome the user
        // cannot tell whether the first edit is in.
        repository.applyEdit(releaseOf45(repository.list()), edit);
        EXPECT_THAT(bucket.build(bucket.items(), 45)->releaseNotes, HasSubstr("Edited"));
        break;
    }
    }
    bucket.expectEveryItemDescribesItsPackage();
}

namespace {

class TwoRunsOfOneBuild : public OnEachS3Peer {};
INSTANTIATE_TEST_SUITE_P(, TwoRunsOfOneBuild, eachS3Peer, s3PeerTestName);

/// One computer's view of the bucket: the runs of two of them share no lock.
struct Computer {
    // Each Computer in these tests gets a storage object of its own, so two of them meet only in
    // the bucket.
    std::shared_ptr<AppcastStorageProvider> storage;
    // Borrowed from the test, which declares them before the computers and so keeps them alive
    // longer.
    const App& app;
    const S3Configuration& configuration;
    TempDir& dir;

    // A new uploader for each call, so nothing learned in one release carries over to the next. A
    // test that needs a check and an upload to belong together has to keep the uploader itself.
    AppcastReleaseUploader uploader() const {
        return AppcastReleaseUploader(app, storage, configuration.publicBaseURL, true);
    }
    std::filesystem::path package(const std::string& bytes) const {
        return dir.write(bytes + "/Demo.zip", bytes);
    }
    // Version and build are fixed while the directory varies, so different bytes compete for one
    // package name in the bucket.
    BundleInfo bundle(const std::string& bytes) const { return demoBundle(dir.path() / bytes, 45, "1.2.3"); }
    /// Releases build 45 with these bytes: whether it was told as released.
    bool release(const std::string& bytes) const {
        try {
            uploader().upload(package(bytes), bundle(bytes), signatures.at(bytes), {});
            return true;
        } catch (const Error& error) {
            // The fragment stops after the r so that it fits both "another run" and "another
            // release".
            EXPECT_THAT(error.what(), HasSubstr("another r")) << "told otherwise than replaced or refused";
            return false;
        }
    }
};

} // namespace

// The other run is started from inside the proxy's hook on the first run's request. The first run
// stands still until the other has finished, which makes the overlap the same on each pass without
// sleeping.
TEST_P(TwoRunsOfOneBuild, ACleanUpNeverDeletesThePackageAnotherRunReleased) {
    // A run's clean-up that comes after another run of the same build (another computer) stored
    // its bytes under the same name and listed them: the abandon of a refused feed write, and a
    // deletion's package DELETE that the server answers slowly (a re-release publishes in
    // between).
    enum class CleanUp { abandonAfterRefusedFeedWrite, deletesPackageAfterReRelease };
    for (const CleanUp cleanUp :
         {CleanUp::abandonAfterRefusedFeedWrite, CleanUp::deletesPackageAfterReRelease}) {
        SCOPED_TRACE(static_cast<int>(cleanUp));
        S3Server server(GetParam());
        ForwardingProxy proxy(server.endpoint());
        const S3Configuration configuration = demoConfiguration(server.endpoint());
        S3Configuration viaProxy = configuration;
        viaProxy.endpoint = Url::parse(proxy.baseUrl());
        const App app = demoApp(configuration);
        TempDir dir;
        // The other computer goes straight to the server, so its own feed write does not enter the
        // hook that started it.
        const Computer other{std::make_shared<S3AppcastStorage>(configuration, demoCredentials()), app,
                             configuration, dir};
        const Computer first{std::make_shared<S3AppcastStorage>(viaProxy, demoCredentials()), app,
                             configuration, dir};
        std::atomic<bool> otherRan = false;
        bool otherReleased = false;
        const auto otherRunFirst = [&](const RecordedRequest&) {
            // The exchange lets the first matching request start the other run; retries of that
            // request pass straight through.
            if (!otherRan.exchange(true))
                otherReleased = other.release("build 45 again");
            return 0ms;
        };
        bool firstTold = false;
        if (cleanUp == CleanUp::abandonAfterRefusedFeedWrite) {
            proxy.setDelay([&](const RecordedRequest& request) {
                return request.method == "PUT" && request.path.ends_with("/appcast.xml")
                           ? otherRunFirst(request)
                           : 0ms;
            });
            // By the time the 403 is given, the other run has replaced the package and listed it.
            // The first run now cleans up after its refused write, and the object under its
            // package's name is no longer its own.
            proxy.fail(
                "PUT", "/test-bucket/releases/appcast.xml",
                {.kind = ForwardingProxy::Fault::Kind::status, .afterForwarding = false, .status = 403});
            try {
                first.uploader().upload(first.package("build 45's bytes"), first.bundle("build 45's bytes"),
                                        signatures.at("build 45's bytes"), {});
                firstTold = true;
            } catch (const std::exception& error) {
                EXPECT_THAT(error.what(), HasSubstr("403"));
            }
        } else {
            // Made before the hook and the fault exist, so the deletion starts from a normal
            // release of build 45.
            first.release("build 45's bytes");
            proxy.setDelay([&](const RecordedRequest& request) {
                return request.method == "DELETE" ? otherRunFirst(request) : 0ms;
            });
            // Two tries of the DELETE are refused without reaching the server, and the other run
            // publishes during the first of them. A third try sent without looking again would
            // delete the other run's package.
            proxy.fail(
                "DELETE", "/test-bucket/releases/Demo-1.2.3-45.zip",
                {.kind = ForwardingProxy::Fault::Kind::status, .afterForwarding = false, .status = 503}, 2);
            AppcastReleaseRepository repository(app, first.storage, configuration.publicBaseURL);
            // The server is new for each case and holds one build, so index 0 is build 45. The
            // deletion takes it out of the feed before the package, which is what allows the other
            // run to release it again meanwhile.
            const ReleaseRemoval removal = repository.remove(repository.list().at(0));
            firstTold = true;
            ASSERT_TRUE(removal.packageKept) << "told as deleted with its package";
            EXPECT_THAT(removal.packageKept->reason, HasSubstr("other"));
        }
        EXPECT_TRUE(otherRan);
        EXPECT_TRUE(otherReleased);
        // The two cases differ in what is told: the refused release must fail, while the deletion
        // succeeds and reports the package as kept.
        EXPECT_EQ(firstTold, cleanUp == CleanUp::deletesPackageAfterReRelease);
        const Bucket bucket{server, configuration};
        ASSERT_TRUE(bucket.build(bucket.items(), 45));
        bucket.expectEveryItemDescribesItsPackage();
        // The other run's bytes must survive in both cases, whichever clean-up came after them.
        EXPECT_EQ(server.object("releases/Demo-1.2.3-45.zip"), "build 45 again");
    }
}

// The order is forced by two flags: the first run stores its package, the second checks, the first
// writes its feed and ends, and then the second uploads. The check's finding is out of date by
// then, so the upload has to notice the change by itself.
TEST_P(TwoRunsOfOneBuild, AtMostOneIsToldReleasedWhenTheSecondLooksBetweenTheFirstsPackageAndFeed) {
    // The second run's check finds the first's package stored and named by nothing; the first
    // then writes its feed and is told released, and only then does the second come to store
    // its own bytes. On one computer, and on two (no shared lock).
    for (const bool twoComputers : {false, true}) {
        SCOPED_TRACE(twoComputers ? "two computers" : "one computer");
        S3Server server(GetParam());
        ForwardingProxy link(server.endpoint());
        const S3Configuration configuration = demoConfiguration(server.endpoint());
        S3Configuration viaLink = configuration;
        viaLink.endpoint = Url::parse(link.baseUrl());
        const App app = demoApp(configuration);
        TempDir dir;
        const Computer first{std::make_shared<S3AppcastStorage>(viaLink, demoCredentials()), app,
                             configuration, dir};
        // As one computer, both storages use the same endpoint; as two, the second takes its own
        // route to the server.
        const Computer second{
            std::make_shared<S3AppcastStorage>(twoComputers ? configuration : viaLink, demoCredentials()),
            app, configuration, dir};
        std::atomic<bool> secondChecked = false, firstStored = false;
        // Holds the first run between package and feed. In the one computer case the second run's
        // writes come through here too, but by then the flag is set and they are not delayed.
        link.setDelay([&](const RecordedRequest& request) {
            if (request.method == "PUT" && request.path.ends_with("/appcast.xml"))
                for (int i = 0; i < 3000 && !secondChecked; ++i)
                    std::this_thread::sleep_for(10ms);
            return 0ms;
        });
        // Used just to observe: the hook runs once the server has answered, so the flag means that
        // the package is stored and not merely sent. The answer itself is passed on unchanged.
        link.setRewrite(
            [&](const RecordedRequest& request, const CannedResponse&) -> std::optional<CannedResponse> {
                if (request.method == "PUT" && request.path.ends_with("/Demo-1.2.3-45.zip"))
                    firstStored = true;
                return std::nullopt;
            });
        bool firstReleased = false;
        // Needs a thread of its own, since it blocks in the hook until the check below is done.
        // The plain bool is read only after the join.
        std::thread firstRun([&] { firstReleased = first.release("build 45's bytes"); });
        for (int i = 0; i < 3000 && !firstStored; ++i)
            std::this_thread::sleep_for(10ms);
        // The same uploader makes the check and the upload, so whatever it keeps from the check is
        // what the upload works with.
        AppcastReleaseUploader secondUploader = second.uploader();
        // Must pass: a stored package that no feed item names does not count as a published build.
        secondUploader.checkBeforePackaging(second.bundle("build 45 again"), "zip");
        secondChecked = true;
        // Waiting for the first run to end puts its feed write and its success before the second
        // run's upload.
        firstRun.join();
        bool secondReleased = false;
        try {
            secondUploader.upload(second.package("build 45 again"), second.bundle("build 45 again"),
                                  signatures.at("build 45 again"), {});
            secondReleased = true;
        } catch (const Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("released by another run"));
        }
        EXPECT_TRUE(firstReleased);
        EXPECT_FALSE(secondReleased) << "both runs were told released";
        const Bucket bucket{server, configuration};
        ASSERT_TRUE(bucket.build(bucket.items(), 45));
        bucket.expectEveryItemDescribesItsPackage();
        // The refused run must not have replaced the package, or the listed signature would
        // describe other bytes.
        EXPECT_EQ(server.object("releases/Demo-1.2.3-45.zip"), "build 45's bytes");
    }
}
