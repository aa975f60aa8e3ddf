/*
 * Runs the release uploader against a fake service and judges it by what the service holds
 * afterwards: release records, package bytes, icons and the requests it saw. Fixture registers one
 * app and builds an uploader that talks straight to that service. Proxied adds a second uploader
 * whose requests pass a proxy that can fail, cut or hold them, while the checks still read the
 * service directly. The later tests use this to lose answers, leave records without a package and
 * let two runs of one build meet. They hold the uploader to one complete record per build, or an
 * error that says what may be left.
 */
#include "TarvoCore/Services/ReleaseUploader/TarvoReleaseUploader.hpp"
#include "TarvoCore/Services/ReleasePublisher/ReleaseError.hpp"

#include "Platform/HttpError.hpp"
#include "Platform/TemporaryDirectory.hpp"
#include "PngHeader.hpp"
#include "ServiceFixture.hpp"
#include "TarvoAPI/ModelConversions.hpp"
#include "support/ForwardingProxy.hpp"
#include "support/TestPaths.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <set>
#include <thread>

#include <filesystem>

using namespace tarvo;
using namespace tarvo::test;
using testing::HasSubstr;

namespace {

// Members are initialised in the order they are declared, and each needs the one before: the app
// has to be on the service before it can be fetched, and the uploader is built from the fetched
// app.
struct Fixture : ServiceFixture {
    FakeService::Json appRecord = service.addApp(account.id, "Demo", "com.example.Demo");
    ServerApp app = toServerApp(client->fetchApp("com.example.Demo"));
    TarvoReleaseUploader uploader{client, app, iconWriter()};

    // The identifier differs from the registered app's, so an uploader that looked the app up by
    // the bundle would ask for the wrong one. Only paths are filled in here; nothing creates the
    // bundle or the icon file.
    BundleInfo bundle(std::int64_t version, bool withIcon = true) {
        BundleInfo info{.url = Url::fromFilePath((dir.path() / "Demo.app").string(), true),
                        .name = "Demo",
                        .identifier = "com.example.Other",
                        .minimumSystemVersion = "13.0",
                        .version = version,
                        .versionString = "1.2.3"};
        if (withIcon)
            info.appIcon = Url::fromFilePath((dir.path() / "AppIcon.icns").string());
        return info;
    }
    // Makes the record only, through the direct client; no package is uploaded for it. Title and
    // version text are the same string.
    void addRelease(std::int64_t version, const std::string& versionString) {
        client->createRelease({.title = versionString,
                               .bundleVersion = version,
                               .bundleVersionString = versionString,
                               .minimumSystemVersion = "13.0",
                               .fileSize = 1,
                               .signature = "c2ln",
                               .appID = app.id});
    }
};

} // namespace

// Goes from an app with no releases, to a taken build, to a free one, and last to a service that
// does not answer properly.
TEST(TarvoReleaseUploader, PreflightRefusesABuildNumberTheServiceHas) {
    Fixture f;
    EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(45))) << "an app without releases";

    f.addRelease(44, "1.0");
    // The record has no package, so its version text matters: one that held the same fields as the
    // bundle, with 1.2.3 instead of 9.9, would pass preflight as a replaceable leftover.
    f.addRelease(45, "9.9");
    try {
        f.uploader.preflightCheck(f.bundle(45));
        ADD_FAILURE() << "no error";
    } catch (const ReleaseError& error) {
        EXPECT_EQ(error.kind(), ReleaseError::Kind::duplicateVersion);
        EXPECT_EQ(error.bundleVersion(), 45);
    }
    // The count of four below is one read by the fixture's own fetchApp and one for each of the
    // three preflight checks: 45 on the empty app, 45 again, and 46.
    EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(46)));
    // The app is looked up by its own bundle identifier, not the bundle's.
    EXPECT_EQ(f.requestsTo("GET", "/v1/apps/com.example.Demo/details").size(), 4u);

    // Build 46 was free a moment ago, yet a failed read has to surface as an error. Taking it for
    // an empty list would let a duplicate through.
    f.service.failWith("GET", "/v1/apps/com.example.Demo/details", 500, R"({"error":true,"reason":"down"})");
    EXPECT_THROW(f.uploader.preflightCheck(f.bundle(46)), APIError);
}

// The release list holds an entry that cannot be decoded as a whole. Its build number alone
// decides: 44 rules the entry out, while 45 or an unreadable number has to stop the check, because
// a duplicate cannot be excluded.
TEST(TarvoReleaseUploader, PreflightNeverTakesAReleaseItCannotReadForAnotherBuild) {
    struct Case {
        const char* name;
        FakeService::Json bundleVersion;
        bool refused;
    };
    // The last case holds the build as text instead of a number. Although it spells 45, it counts
    // as unreadable, not as a match.
    const Case cases[] = {
        {"of the same build", 45, true},
        {"of another build", 44, false},
        {"whose build cannot be read", "45", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Gives the list a readable release to copy from at index 0. Its build, 40, does not clash
        // with the 45 being checked.
        f.addRelease(40, "0.9");
        // The genuine answer has to be fetched before the canned one is installed further down,
        // since both use the same path.
        FakeService::Json details =
            json::encode(f.client->fetchApp("com.example.Demo"), json::DateCoding::iso8601);
        // A release the service lists that this version cannot read: its size is missing.
        FakeService::Json unreadable = details["releases"][0];
        unreadable["id"] = Uuid::random().toString();
        unreadable["title"] = "Odd";
        unreadable["bundleVersion"] = c.bundleVersion;
        // Without this the copy would decode like its neighbour and the test would only repeat the
        // ordinary duplicate check.
        unreadable.erase("fileSize");
        details["releases"].push_back(unreadable);
        // With status 200 this is no failure but a canned answer: the uploader receives the edited
        // list as if the service had sent it.
        f.service.failWith("GET", "/v1/apps/com.example.Demo/details", 200, details.dump());
        if (!c.refused) {
            EXPECT_NO_THROW(f.uploader.preflightCheck(f.bundle(45)));
            continue;
        }
        try {
            f.uploader.preflightCheck(f.bundle(45));
            ADD_FAILURE() << "no error";
        } catch (const UnreadableEntriesError& error) {
            // The expected text stops after "ID " because the identifier is random for each case.
            EXPECT_THAT(error.what(), HasSubstr("Could not tell whether the service holds another release of "
                                                "build 45 of com.example.Demo: 1 release that the service "
                                                "listed could not be read (\"Odd\", ID "));
        }
    }
}

// Follows one upload from start to end, without and with a channel: the fields of the creation
// request, the stored package, the returned result and the icon.
TEST(TarvoReleaseUploader, CreatesTheReleaseStreamsThePackageAndUploadsTheIcon) {
    struct Case {
        std::optional<std::string> channel;
    };
    for (const Case& c : {Case{std::nullopt}, Case{"beta"}}) {
        Fixture f;
        // 300 * 1024 + 3 is 307203 bytes. The three odd bytes make the size no multiple of 1024,
        // so a short last block has to arrive as well.
        const std::string bytes(300 * 1024 + 3, 'x');
        auto package = f.dir.write("Demo.dmg", bytes);
        ReleaseConfiguration configuration{
            .releaseNotes = "Fixes", .channel = c.channel, .isPhasedRollout = true, .isCritical = true};

        UploadResult result = f.uploader.upload(package, f.bundle(45), "c2lnbmF0dXJl", configuration);

        auto created = f.requestsTo("POST", "/v1/releases");
        ASSERT_EQ(created.size(), 1u);
        auto body = FakeService::Json::parse(created[0].body);
        // The title is put together from the version text and the build number, 1.2.3 and 45; the
        // bundle's name has no part in it.
        EXPECT_EQ(body["title"], "1.2.3 (45)");
        EXPECT_EQ(body["bundleVersion"], 45);
        EXPECT_EQ(body["bundleVersionString"], "1.2.3");
        EXPECT_EQ(body["releaseNotes"], "Fixes");
        EXPECT_EQ(body["minimumSystemVersion"], "13.0");
        EXPECT_EQ(body["fileSize"], bytes.size());
        EXPECT_EQ(body["signature"], "c2lnbmF0dXJl");
        // The configuration above does not mention publishing, so this pins its default: a release
        // goes out published unless told otherwise.
        EXPECT_EQ(body["isPublished"], true);
        EXPECT_EQ(body["isPhasedRollout"], true);
        EXPECT_EQ(body["isCritical"], true);
        EXPECT_EQ(body["appID"], f.app.id.toString());
        // Being critical without naming a release below which that holds leaves the key out
        // altogether. The same goes for an unset channel, which is omitted, not sent as null.
        EXPECT_FALSE(body.contains("criticalUpdateBelowReleaseID"));
        if (c.channel)
            EXPECT_EQ(body["channel"], *c.channel);
        else
            EXPECT_FALSE(body.contains("channel"));

        auto stored = f.service.binary(result.release.id.toString());
        ASSERT_TRUE(stored.has_value());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 307203-byte strings on a
        // mismatch.
        EXPECT_TRUE(stored->bytes == bytes);
        EXPECT_EQ(result.fileSize, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(result.downloadURL->text(),
                  "https://downloads.tarvo.example/releases/" + result.release.id.toString());
        EXPECT_EQ(result.release.downloadURL, result.downloadURL);
        EXPECT_EQ(result.release.channel, c.channel);
        // The result's app may be of a kind without a server side, for which server() gives null,
        // so this has to hold before the next line dereferences it.
        ASSERT_NE(result.app.server(), nullptr);
        EXPECT_EQ(result.app.server()->id, f.app.id);

        // These three bytes are no real picture. They come from the icon writer the fixture
        // injects, so this test covers the sending and the cleanup, not the conversion.
        EXPECT_EQ(f.service.icon(f.app.id.toString())->bytes, "PNG");
        ASSERT_EQ(f.pngs.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(f.pngs[0])) << "the temporary PNG is removed";
    }
}

TEST(TarvoReleaseUploader, TheStandardIconWriterSendsTheBundlesIconAs256PixelPng) {
    Fixture f;
    // Built without a third argument, so the uploader falls back on its standard icon writer; the
    // fixture's own uploader uses the injected one.
    TarvoReleaseUploader uploader(f.client, f.app);
    BundleInfo bundle = f.bundle(45, false);
    bundle.appIcon = Url::fromFilePath((test::fixturesDir() / "TarvoCore" / "AppIcon.icns").string());

    // The temporary folder is the whole process's: other tests of this executable may have left
    // pictures of their own in it, so only what this upload added counts.
    auto entries = [] {
        std::set<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(TemporaryDirectory::path()))
            found.insert(entry.path());
        return found;
    };
    const auto before = entries();
    uploader.upload(f.dir.write("Demo.dmg", "dmg"), bundle, "c2ln", ReleaseConfiguration{});

    const auto icon = f.service.icon(f.app.id.toString());
    ASSERT_TRUE(icon.has_value());
    // The size is read from the PNG header: 8 bytes of signature, 4 of chunk length, 4 of chunk
    // type, then 4 each for width and height, which makes 24. A shorter answer has to end the test
    // before the header is read.
    ASSERT_GT(icon->bytes.size(), 24u);
    EXPECT_EQ(icon->bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(test::pngSize(icon->bytes), std::make_pair(256u, 256u));
    // Looks only for additions. An entry that was there before and has since vanished is no
    // concern of this upload.
    for (const auto& path : entries())
        EXPECT_TRUE(before.contains(path)) << "left behind: " << path;
}

// The icon is an extra: whether it is missing, cannot be converted or is turned down by the
// service, upload() has to return normally with the package stored.
TEST(TarvoReleaseUploader, IconTroubleNeverFailsTheUpload) {
    enum class Trouble { noIcon, unreadableIcon, iconRequestFails };
    for (Trouble trouble : {Trouble::noIcon, Trouble::unreadableIcon, Trouble::iconRequestFails}) {
        Fixture f;
        f.iconConverts = trouble != Trouble::unreadableIcon;
        const std::string iconPath = "/v1/apps/" + f.app.id.toString() + "/icon";
        if (trouble == Trouble::iconRequestFails)
            f.service.failWith("POST", iconPath, 500, R"({"error":true,"reason":"no"})");
        auto package = f.dir.write("Demo.zip", "zip");

        UploadResult result = f.uploader.upload(package, f.bundle(45, trouble != Trouble::noIcon), "c2ln",
                                                ReleaseConfiguration{});

        EXPECT_TRUE(f.service.binary(result.release.id.toString()).has_value());
        // Only the last kind of trouble gets as far as a request. The other two end before
        // anything is sent, and a request answered with 500 is not repeated.
        EXPECT_EQ(f.requestsTo("POST", "/icon").size(), trouble == Trouble::iconRequestFails ? 1u : 0u);
        for (const auto& png : f.pngs)
            EXPECT_FALSE(std::filesystem::exists(png));
    }
}

TEST(TarvoReleaseUploader, WithoutAServiceDownloadURLTheResultTakesTheAppsLinkOrNone) {
    Fixture f;
    // Edits the service's answer to the package upload on its way back, so the uploader sees a
    // stored release without a link. The hook stays in place for both uploads of this test.
    f.http->hook = [](const HttpRequest& request, HttpResponse& response) {
        if (endsWith(request.url, "/upload")) {
            auto body = FakeService::Json::parse(response.body);
            body.erase("downloadURL");
            response.body = body.dump();
        }
    };
    // The local package is never the link: the publisher deletes it once the upload is done.
    UploadResult result = f.uploader.upload(f.dir.write("Demo 1.dmg", "dmg"), f.bundle(45, false), "c2ln",
                                            ReleaseConfiguration{});
    // Without this the next comparison could pass with both sides empty and prove nothing about
    // the fallback.
    ASSERT_TRUE(f.app.downloadURL().has_value());
    EXPECT_EQ(result.downloadURL, f.app.downloadURL());
    // The app's link is filled into the result only; the release inside it stays as the service
    // described it.
    EXPECT_EQ(result.release.downloadURL, std::nullopt);

    f.service.addApp(f.account.id, "Demo", "com.example.Demo with spaces");
    // An identifier with spaces yields an app without a link of its own, as the assertion below
    // confirms. With the service's link removed too, no source is left and the result must be
    // empty.
    const ServerApp linkless = toServerApp(f.client->fetchApp("com.example.Demo with spaces"));
    ASSERT_EQ(linkless.downloadURL(), std::nullopt);
    TarvoReleaseUploader uploader(f.client, linkless, f.iconWriter());
    result = uploader.upload(f.dir.write("Demo 2.dmg", "dmg"), f.bundle(46, false), "c2ln",
                             ReleaseConfiguration{});
    EXPECT_EQ(result.downloadURL, std::nullopt);
}

namespace {

using Fault = ForwardingProxy::Fault;

/// The uploader's requests go through a proxy that fails some of them on the way.
struct Proxied : Fixture {
    // Declared first because the client below takes its address. The inherited client and uploader
    // bypass it, so faults set here touch neither the checks nor a rerun made with them.
    ForwardingProxy proxy{service.baseUrl()};
    std::shared_ptr<APIClient> proxied =
        std::make_shared<APIClient>(makeClient(proxy.baseUrl(), account.token));
    TarvoReleaseUploader through{proxied, app, iconWriter()};

    // Reads through the direct client, so it shows what the service really holds even while the
    // proxy fails reads of the same path.
    std::vector<ReleaseResponse> releases() { return client->fetchApp("com.example.Demo").releases; }
    /// The upload's error text, or nothing when it succeeded.
    std::optional<std::string> upload(TarvoReleaseUploader& uploader, std::int64_t version = 45) {
        try {
            // The package is 3 bytes long and signed "c2ln"; tests that plant a matching record
            // rely on these values. The bundle has no icon, which keeps icon requests out of the
            // traffic.
            uploader.upload(dir.write("Demo.dmg", "dmg"), bundle(version, false), "c2ln",
                            ReleaseConfiguration{});
            return std::nullopt;
        } catch (const std::exception& error) {
            // An error with empty text still counts as a failure, since callers look at whether
            // there is a value and not at its length.
            return error.what();
        }
    }
};

// Both the uploader's looks at the existing releases and the fixture's own fetchApp read this
// path. Only those made by `through` pass the proxy and can be failed there.
const std::string details = "/v1/apps/com.example.Demo/details";

} // namespace

// Each case breaks one request, sometimes a second, then checks three things: what the service
// holds, whether the error says so, and whether a plain rerun ends with one complete record.
TEST(TarvoReleaseUploader, ALostAnswerIsSettledByReadingTheAppsReleases) {
    // complete means one record with its package, nothing means no record at all, and recordKept
    // means one record whose package never arrived.
    enum class Left { complete, nothing, recordKept };
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        Fault fault;
        /// A second fault, after `skip` such requests went through: the read that settles the
        /// step, or the removal, fails too.
        struct Also {
            std::string method;
            std::string path;
            int skip;
        };
        std::optional<Also> alsoFailing;
        Left left;
        // Pieces the error has to contain. Left empty for a case that ends complete, it means the
        // upload must succeed without an error.
        std::vector<std::string> told;
    };
    // Here afterForwarding keeps its default: the request takes effect on the service and only the
    // answer is spoilt, which is why these cases find a record although the creation seemed to
    // fail.
    const Fault after500{.kind = Fault::Kind::status, .status = 500};
    const Fault after503{.kind = Fault::Kind::status, .status = 503};
    const Fault cutAfter{.kind = Fault::Kind::cut};
    // With afterForwarding off the request never reaches the service, so nothing can have been
    // made. Reading the releases is what tells this 500 from the one above.
    const Fault before500{.kind = Fault::Kind::status, .afterForwarding = false, .status = 500};
    const Fault before403{.kind = Fault::Kind::status, .afterForwarding = false, .status = 403};
    // Matches requests below a single release: the package upload when paired with POST, the
    // removal when paired with DELETE. The creation, at /v1/releases itself, is not matched.
    const std::string upload = "/v1/releases/*";
    // Without the creation's answer the record found is not provably this run's (another run of the
    // build may have made it): it is kept, named, and the outcome told as unknown.
    const std::vector<std::string> recordNamed = {"may or may not have been made",
                                                  "running this release again replaces the one without a "
                                                  "package, or remove it with `tarvo releases delete "};
    // The skip values count reads let through. After a lost creation, 1 passes the look made
    // before creating and fails the one that would settle it. The package step comes one read
    // later, so there 2 is needed to hit the read after the upload.
    const std::vector<Case> cases = {
        {"creation answered 500 after it was made",
         "POST",
         "/v1/releases",
         after500,
         {},
         Left::recordKept,
         recordNamed},
        {"creation answered 503 after it was made",
         "POST",
         "/v1/releases",
         after503,
         {},
         Left::recordKept,
         recordNamed},
        {"creation's answer cut", "POST", "/v1/releases", cutAfter, {}, Left::recordKept, recordNamed},
        {"creation's answer hangs past the limit",
         "POST",
         "/v1/releases",
         Fault{.kind = Fault::Kind::hold},
         {},
         Left::recordKept,
         recordNamed},
        {"creation failed before the service", "POST", "/v1/releases", before500, {}, Left::nothing, {}},
        {"creation refused", "POST", "/v1/releases", before403, {}, Left::nothing, {}},
        {"creation's answer cut, releases unreadable",
         "POST",
         "/v1/releases",
         cutAfter,
         Case::Also{"GET", details, 1},
         Left::recordKept,
         {"may be left on the service without its package", "tarvo releases list -b com.example.Demo"}},
        {"package arrived, answer cut", "POST", upload, cutAfter, {}, Left::complete, {}},
        {"package refused", "POST", upload, before500, {}, Left::nothing, {}},
        {"package refused, removal fails",
         "POST",
         upload,
         before500,
         Case::Also{"DELETE", upload, 0},
         Left::recordKept,
         {"could not be removed", "tarvo releases delete "}},
        {"package's answer cut, releases unreadable",
         "POST",
         upload,
         cutAfter,
         Case::Also{"GET", details, 2},
         Left::complete,
         {"may be live", "tarvo releases delete "}},
    };
    // A request that makes no progress for a second has timed out.
    setenv("TARVO_TRANSFER_STALL_TIMEOUT", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Proxied f;
        f.proxy.fail(c.method, c.path, c.fault);
        // The second fault also strikes before forwarding, so a failed removal leaves the record
        // in place instead of removing it and losing the answer.
        if (c.alsoFailing)
            f.proxy.fail(c.alsoFailing->method, c.alsoFailing->path,
                         Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503}, 5,
                         c.alsoFailing->skip);
        const auto error = f.upload(f.through);
        const auto releases = f.releases();
        switch (c.left) {
        case Left::complete:
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_TRUE(f.service.binary(releases[0].id.toString())) << "the one record has its package";
            break;
        case Left::nothing:
            EXPECT_TRUE(releases.empty());
            EXPECT_TRUE(error.has_value());
            break;
        case Left::recordKept:
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_FALSE(f.service.binary(releases[0].id.toString()));
            break;
        }
        // Success is expected only when the release is complete and there is nothing to tell. A
        // package that arrived but could not be confirmed is complete and still has to end in an
        // error.
        EXPECT_EQ(error.has_value(), c.left != Left::complete || !c.told.empty()) << error.value_or("");
        for (const std::string& text : c.told)
            EXPECT_THAT(error.value_or(""), HasSubstr(text));

        // Whatever the first run left, a rerun of the same release ends with the build's one
        // complete record: a record without its package is replaced, never left to block it.
        f.proxy.releaseHeld();
        // The case with a hanging answer still has a request in the proxy. It has to be over
        // before the rerun starts, or the two would overlap.
        ASSERT_TRUE(f.proxy.waitUntilIdle());
        // Goes through the fixture's direct uploader, so faults still armed in the proxy cannot
        // reach it.
        const auto rerun = f.upload(f.uploader);
        const auto after = f.releases();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(f.service.binary(after[0].id.toString())) << "the rerun leaves the one record complete";
        if (c.left == Left::complete)
            EXPECT_THAT(rerun.value_or(""), HasSubstr("already exists"));
        else
            EXPECT_EQ(rerun, std::nullopt);
        // A new identifier shows that the rerun made its own record and removed the old one,
        // instead of adding the package to the record it found.
        if (c.left == Left::recordKept) {
            EXPECT_NE(after[0].id, releases[0].id) << "the record without its package was replaced";
        }
    }
    // The variable belongs to the whole process; left set, it would put later tests under the
    // one-second limit too.
    unsetenv("TARVO_TRANSFER_STALL_TIMEOUT");
}

// Plants a record without a package, lets a varying field differ from what the rerun sends, then
// runs preflight and upload in turn. Only a leftover that matches may be removed.
TEST(TarvoReleaseUploader, ARerunReplacesOnlyRecordsWithoutAPackageThatHoldWhatItSends) {
    // refused passes preflight and stops in upload() before anything is made. refusedInPreflight
    // stops in both. withdrawn makes its own record, fails to remove the old one and takes its own
    // back.
    enum class Outcome { replaced, refused, refusedInPreflight, withdrawn };
    struct Case {
        const char* name;
        /// What the record left on the service differs in from what the rerun sends.
        std::function<void(CreateReleaseRequest&)> leftBehind;
        bool alsoComplete = false;
        std::optional<Fault> deleteFault;
        Outcome outcome;
        std::vector<std::string> told;
    };
    const auto same = [](CreateReleaseRequest&) {};
    // Preflight is given only the bundle, so it can compare the version text and minimum system
    // but not notes, channel, draft or critical state. Those come with the configuration, so such
    // differences are refused later, in upload().
    const std::vector<Case> cases = {
        {"same fields, other size and signature",
         [](CreateReleaseRequest& r) {
             // The rerun sends 3 bytes and another signature, yet the record is still replaced:
             // both belong to the package file, which may differ from one build run to the next,
             // and are not compared.
             r.fileSize = 999;
             r.signature = "b3RoZXI=";
         },
         false,
         {},
         Outcome::replaced,
         {}},
        {"other release notes",
         [](CreateReleaseRequest& r) { r.releaseNotes = "Other notes"; },
         false,
         {},
         Outcome::refused,
         {"has no package", "tarvo releases delete "}},
        {"other channel",
         [](CreateReleaseRequest& r) { r.channel = "beta"; },
         false,
         {},
         Outcome::refused,
         {"has no package"}},
        {"a draft",
         [](CreateReleaseRequest& r) { r.isPublished = false; },
         false,
         {},
         Outcome::refused,
         {"has no package"}},
        {"critical",
         [](CreateReleaseRequest& r) { r.isCritical = true; },
         false,
         {},
         Outcome::refused,
         {"has no package"}},
        {"other version text",
         [](CreateReleaseRequest& r) { r.bundleVersionString = "1.2.4"; },
         false,
         {},
         Outcome::refusedInPreflight,
         {"has no package"}},
        {"other minimum system",
         [](CreateReleaseRequest& r) { r.minimumSystemVersion = "12.0"; },
         false,
         {},
         Outcome::refusedInPreflight,
         {"has no package"}},
        {"another record of the build has its package",
         same,
         true,
         {},
         Outcome::refusedInPreflight,
         {"already exists"}},
        {"the removal's answer is cut", same, false, Fault{.kind = Fault::Kind::cut}, Outcome::replaced, {}},
        {"the removal fails before the service",
         same,
         false,
         Fault{.kind = Fault::Kind::status, .afterForwarding = false, .status = 503},
         Outcome::withdrawn,
         {"could not be removed", "This run withdrew its own release of build 45"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Proxied f;
        // Holds what Proxied::upload() sends for build 45, down to the 3 bytes of "dmg" and its
        // signature, so that each case differs only by what leftBehind changes.
        CreateReleaseRequest left{.title = "1.2.3 (45)",
                                  .bundleVersion = 45,
                                  .bundleVersionString = "1.2.3",
                                  .releaseNotes = "",
                                  .minimumSystemVersion = "13.0",
                                  .fileSize = 3,
                                  .signature = "c2ln",
                                  .isPublished = true,
                                  .appID = f.app.id};
        c.leftBehind(left);
        const Uuid old = f.client->createRelease(left).id;
        std::optional<Uuid> complete;
        if (c.alsoComplete) {
            // The service accepts a second record for the same build, so keeping it to one is the
            // uploader's task. This one gets its package, which makes the build taken whatever the
            // other record looks like.
            complete = f.client->createRelease(left).id;
            f.client->uploadBinary(f.dir.write("earlier.dmg", "dmg"), *complete);
        }
        // The path names the old record alone. The run's own record can still be removed, which is
        // what lets the withdrawn case clean up after itself.
        if (c.deleteFault)
            f.proxy.fail("DELETE", "/v1/releases/" + old.toString(), *c.deleteFault, 5);
        std::vector<std::string> notices;
        f.through.setReplacementNotice([&](const std::string& line) { notices.push_back(line); });

        std::optional<std::string> preflight;
        try {
            f.through.preflightCheck(f.bundle(45, false));
        } catch (const std::exception& error) {
            preflight = error.what();
        }
        EXPECT_EQ(preflight.has_value(), c.outcome == Outcome::refusedInPreflight) << preflight.value_or("");
        const auto error = f.upload(f.through);
        const auto releases = f.releases();
        const auto has = [&](const Uuid& id) {
            return std::any_of(releases.begin(), releases.end(),
                               [&](const ReleaseResponse& r) { return r.id == id; });
        };
        switch (c.outcome) {
        // Includes the removal whose answer was cut: the old record is gone all the same, so the
        // run counts it as replaced and gives its notice.
        case Outcome::replaced:
            EXPECT_EQ(error, std::nullopt);
            ASSERT_EQ(releases.size(), 1u);
            EXPECT_NE(releases[0].id, old);
            EXPECT_TRUE(f.service.binary(releases[0].id.toString()));
            EXPECT_EQ((*f.service.release(releases[0].id.toString()))["signature"], "c2ln");
            EXPECT_THAT(notices, testing::ElementsAre("Replaced release " + old.toString() +
                                                      " of build 45, which had no package."));
            break;
        case Outcome::refused:
        case Outcome::refusedInPreflight:
        case Outcome::withdrawn:
            ASSERT_TRUE(error);
            EXPECT_EQ(releases.size(), c.alsoComplete ? 2u : 1u) << "nothing made, nothing removed";
            EXPECT_TRUE(has(old));
            if (complete) {
                EXPECT_TRUE(has(*complete));
            }
            EXPECT_TRUE(notices.empty());
            // One request planted the old record, one more planted the complete one where there is
            // one, and a withdrawn run adds its own. This count is the only trace of that last
            // record, as it is gone from the list.
            EXPECT_EQ(f.requestsTo("POST", "/v1/releases").size(),
                      (c.outcome == Outcome::withdrawn ? 1u : 0u) + (c.alsoComplete ? 1u : 0u) + 1u);
            break;
        }
        for (const std::string& text : c.told) {
            EXPECT_THAT(error.value_or(""), HasSubstr(text));
            // upload() has to repeat the refusal by itself, so the same words are expected from
            // both calls.
            if (c.outcome == Outcome::refusedInPreflight) {
                EXPECT_THAT(preflight.value_or(""), HasSubstr(text));
            }
        }
    }
}

// Held before the service, the first creation lands only after the second run is done, so the
// first run finds a finished release and gives way. Held after it, the second run meets a record
// without a package and replaces it.
TEST(TarvoReleaseUploader, TwoUploadsOfOneBuildAtOnceLeaveOneRecord) {
    // The first run's creation is held before or after it reaches the service while a second run
    // of the same build goes all the way.
    for (bool heldAfterCreation : {false, true}) {
        SCOPED_TRACE(heldAfterCreation ? "held after creation" : "held before creation");
        Proxied f;
        f.proxy.fail("POST", "/v1/releases",
                     Fault{.kind = Fault::Kind::hold, .afterForwarding = heldAfterCreation});
        std::optional<std::string> first;
        std::thread run([&] { first = f.upload(f.through); });
        // The second run may start only once the first is known to be stuck at the chosen point;
        // otherwise the order of the two would be left to chance.
        ASSERT_TRUE(f.proxy.waitForHeld(1));
        // Talks to the service directly, so the hold on the first run's creation cannot catch this
        // one.
        TarvoReleaseUploader second(
            std::make_shared<APIClient>(makeClient(f.service.baseUrl(), f.account.token)), f.app,
            f.iconWriter());
        const auto secondError = f.upload(second);
        f.proxy.releaseHeld();
        run.join();

        const auto releases = f.releases();
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_TRUE(f.service.binary(releases[0].id.toString()));
        EXPECT_NE(first.has_value(), secondError.has_value()) << "exactly one run succeeds";
        // Takes the first run's error if it has one, otherwise the second's. The check above has
        // made sure that just one of them is set.
        const std::string loser = first.value_or(secondError.value_or(""));
        // Made but unanswered, the first run's record has no package yet: the second run replaces
        // it, and the first learns so once its answer comes.
        EXPECT_THAT(loser,
                    HasSubstr(heldAfterCreation ? "was removed from the service right after this run "
                                                  "created it: another run of the same build replaced it"
                                                : "was created at the same time"));
    }
}

TEST(TarvoReleaseUploader, ARunWhoseRecordIsReplacedWhileItUploadsNeverSucceeds) {
    // The first run has made its record; its package upload is held on the way (the record has
    // no package yet) while a second run of the same build replaces the record. The second run's
    // removal of it is held too, so that the first run's package can land in between: the point
    // where the second run has seen the record without its package but not yet removed it.
    for (bool packageLandsFirst : {false, true}) {
        SCOPED_TRACE(packageLandsFirst ? "package lands before the removal" : "removal before the package");
        Proxied f;
        f.proxy.fail("POST", "/v1/releases/*", Fault{.kind = Fault::Kind::hold, .afterForwarding = false});
        // A proxy of its own for the second run lets the test release the package and the removal
        // separately, in either order.
        ForwardingProxy secondProxy(f.service.baseUrl());
        secondProxy.fail("DELETE", "/v1/releases/*",
                         Fault{.kind = Fault::Kind::hold, .afterForwarding = false});
        TarvoReleaseUploader second(
            std::make_shared<APIClient>(makeClient(secondProxy.baseUrl(), f.account.token)), f.app,
            f.iconWriter());
        // Contents and signatures differ between the runs, so a record that ended up with the
        // other run's package would show in the checks at the end.
        const auto firstPackage = f.dir.write("a/Demo.dmg", "package-A");
        const auto secondPackage = f.dir.write("b/Demo.dmg", "package-B");
        const auto run = [&](TarvoReleaseUploader& uploader, const std::filesystem::path& package,
                             const std::string& signature) -> std::optional<std::string> {
            try {
                uploader.upload(package, f.bundle(45, false), signature, ReleaseConfiguration{});
                return std::nullopt;
            } catch (const std::exception& error) {
                return error.what();
            }
        };
        std::optional<std::string> firstError, secondError;
        std::thread firstRun([&] { firstError = run(f.through, firstPackage, "c2lnLUE="); });
        ASSERT_TRUE(f.proxy.waitForHeld(1));
        // The first run is held at its package upload, so its record already exists and is the
        // only one.
        const Uuid firstRecord = f.releases().at(0).id;
        std::thread secondRun([&] { secondError = run(second, secondPackage, "c2lnLUI="); });
        // The second run has now found the first record without a package and is about to remove
        // it. That judgement is out of date once the first package lands.
        ASSERT_TRUE(secondProxy.waitForHeld(1));
        if (packageLandsFirst) {
            f.proxy.releaseHeld();
            // The first run is done uploading and reads back until its record is the build's only one.
            const auto reads = [&] { return f.requestsTo("GET", details).size(); };
            // The test makes no reads of its own while it waits and the second run is held, so a
            // higher count has to come from the first run.
            const std::size_t before = reads();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Waits for both the stored package and a further read, so the removal is let go only
            // after the first run has begun checking. The time limit turns a run that never reads
            // back into a failed assertion instead of a hang.
            while ((!f.service.binary(firstRecord.toString()) || reads() < before + 1) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_GE(reads(), before + 1) << "the first run never read back after its upload";
            secondProxy.releaseHeld();
        } else {
            // The removal is let through and the proxy given time to settle before the package
            // moves, so the package arrives for a record that is gone.
            secondProxy.releaseHeld();
            ASSERT_TRUE(secondProxy.waitUntilIdle());
            f.proxy.releaseHeld();
        }
        // Both error variables are written by the threads and may be read only after these joins.
        firstRun.join();
        secondRun.join();

        const auto releases = f.releases();
        ASSERT_EQ(releases.size(), 1u);
        const std::string id = releases[0].id.toString();
        EXPECT_NE(releases[0].id, firstRecord);
        ASSERT_TRUE(f.service.binary(id));
        EXPECT_EQ(f.service.binary(id)->bytes, "package-B");
        EXPECT_EQ((*f.service.release(id))["signature"], "c2lnLUI=")
            << "the record's signature is its package's";
        EXPECT_EQ(secondError, std::nullopt);
        // Even when its upload was accepted, the first run must report failure, because the record
        // that package belonged to no longer exists.
        ASSERT_TRUE(firstError) << "both runs told their release as made";
        EXPECT_THAT(*firstError, HasSubstr("Release " + firstRecord.toString() +
                                           " of build 45 was removed from the service " +
                                           (packageLandsFirst ? "once its package was in"
                                                              : "while this run uploaded its package")));
        EXPECT_THAT(*firstError, HasSubstr("another run of the same build replaced it"));
        // The record is known to be gone, so telling the user to look for a leftover would be
        // wrong.
        EXPECT_THAT(*firstError, testing::Not(HasSubstr("may be left on the service")));
    }
}
