/*
 * Checks how the S3 settings form turns typed text into a configuration and a keychain entry, and
 * how it reports the outcome of a bucket check. The model gets its check, and optionally the
 * runner of its keychain calls, as functions, so many tests hold these back and end them in an
 * order of their choice. Others run the real uploader check against a local S3 server, and the
 * last ones drive the view through its fields. In the model tests `appeared()` comes before the
 * edits, because it reads the credentials and starts the first check.
 */
#include "KeyChain/KeychainError.hpp"
#include "Platform/Log.hpp"
#include "Settings/S3/S3SettingsModel.hpp"
#include "Settings/S3/S3SettingsView.hpp"
#include "TarvoCLI/MemoryKeyChain.hpp"
#include "TarvoCore/ControllerTestSupport.hpp"
#include "TarvoUI/Support/FinishBeforeQuit.hpp"
#include "TarvoUI/Support/TaskRunner.hpp"
#include "TarvoUI/UiTestSupport.hpp"
#include "support/S3Server.hpp"
#include "support/S3SettingValues.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include <gmock/gmock.h>

namespace tarvo {
namespace {

using test::MemoryKeyChain;
using test::messageOf;
using Kind = S3SettingsModel::VerificationState::Kind;

const std::string app = "com.example.Local";

// Each call builds an equal value, so tests compare with `configuration()` to say "unchanged". The
// default endpoint has a scheme, which keeps `appeared()` from altering it.
S3Configuration configuration(std::optional<std::string> endpoint = "http://127.0.0.1:1") {
    return S3Configuration{.bucket = "releases",
                           .region = "us-east-1",
                           .endpoint = endpoint ? Url::parse(*endpoint) : std::nullopt,
                           .pathPrefix = std::nullopt,
                           .publicBaseURL = Url::constant("https://downloads.example.com"),
                           .appcastPath = "appcast.xml"};
}

/// A form whose checks wait until the test ends them.
struct Form {
    // One check the model asked for, kept with what it was given. Calling `done` ends it: a null
    // pointer means success, an exception means failure with that message.
    struct Check {
        S3Configuration configuration;
        S3Credentials credentials;
        std::function<void(std::exception_ptr)> done;
    };
    MemoryKeyChain keyChain;
    std::vector<Check> checks;
    // What the model reported as changed, in order. It stays empty when an edit is refused or
    // touches only credentials.
    std::vector<S3Configuration> saved;
    // Declared last because it is built on `keyChain` and its callbacks write to `checks` and
    // `saved`; it is also destroyed before them.
    S3SettingsModel model;

    // Both callbacks capture `this`, so a Form must stay where it was built. No runner for
    // keychain calls is passed, and the tests rely on reads and writes being over when
    // `appeared()` or a setter returns.
    explicit Form(S3Configuration start = configuration())
        : model(app, keyChain, std::move(start),
                [this](S3Configuration c, S3Credentials k, std::function<void(std::exception_ptr)> done) {
                    checks.push_back({std::move(c), std::move(k), std::move(done)});
                }) {
        model.onConfigurationChange = [this](const S3Configuration& c) { saved.push_back(c); };
    }
};

TEST(S3Settings, EndpointTextsBecomeWebAddresses) {
    // A text without a scheme gets https, surrounding white space is dropped, and a text of spaces
    // alone removes the endpoint.
    const struct {
        const char* typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"s3.example.com", "https://s3.example.com"},
        {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
        {"  https://r2.example.net\n", "https://r2.example.net"},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Form form;
        form.model.appeared();
        form.model.setEndpoint(c.typed);
        const auto& endpoint = form.model.configuration().endpoint;
        EXPECT_EQ(endpoint ? std::optional(endpoint->text()) : std::nullopt, c.stored);
        // The field keeps the text exactly as typed, spaces included, while only the configuration
        // holds the cleaned address. Otherwise the text would change under the user's cursor.
        EXPECT_EQ(form.model.endpoint(), c.typed);
        // The new check is held in `form.checks` and never ended here, so the state has to stay at
        // loading.
        EXPECT_EQ(form.model.verificationState().kind, Kind::loading);
    }
}

TEST(S3Settings, AddressesThatAreNotWebAddressesKeepTheStoredOneAndSaySo) {
    const struct {
        const char* name;
        // A pointer to the setter lets one loop cover both address fields.
        void (S3SettingsModel::*set)(const std::string&);
        const char* typed;
        const char* message;
    } cases[] = {
        {"endpoint of another scheme", &S3SettingsModel::setEndpoint, "ftp://files.example.com",
         "Endpoint must be an absolute http or https URL with a host."},
        {"public base URL without a scheme", &S3SettingsModel::setPublicBaseURL, "downloads.example.com",
         "Public Base URL must be an absolute http or https URL with a host."},
        {"public base URL that does not parse", &S3SettingsModel::setPublicBaseURL, "https://bad host",
         "Public Base URL must be an absolute http or https URL with a host."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Form form;
        form.model.appeared();
        // `appeared()` has already started a check, so the count is taken after it; a refused
        // address must add none.
        const std::size_t checks = form.checks.size();
        (form.model.*c.set)(c.typed);
        EXPECT_EQ(form.model.configuration(), configuration());
        EXPECT_TRUE(form.saved.empty());
        // The first check is still open at this point, so this failure comes from the setter
        // itself and not from a check that ended.
        EXPECT_EQ(form.model.verificationState().kind, Kind::failure);
        EXPECT_EQ(form.model.verificationState().message, c.message);
        EXPECT_EQ(form.checks.size(), checks);
    }
}

TEST(S3Settings, BucketAndRegionAreTrimmedAndThePrefixIsStoredAsTyped) {
    Form form;
    form.model.appeared();
    form.model.setBucket(" my-bucket\t");
    form.model.setRegion("eu-west-1 ");
    EXPECT_EQ(form.model.configuration().bucket, "my-bucket");
    EXPECT_EQ(form.model.configuration().region, "eu-west-1");
    form.model.setBucket("my-bucket\n");
    EXPECT_EQ(form.model.configuration().bucket, "my-bucket") << "a line break is refused, not stored";
    // Typing the good value again replaces the refused text. The configuration held "my-bucket"
    // all along, so nothing is reported as changed.
    form.model.setBucket("my-bucket");

    form.model.setPathPrefix(" builds ");
    // Unlike bucket and region, the prefix keeps its spaces.
    EXPECT_EQ(form.model.configuration().pathPrefix, " builds ");
    form.model.setPathPrefix("");
    // An emptied prefix is stored as absent, not as an empty string.
    EXPECT_EQ(form.model.configuration().pathPrefix, std::nullopt);
    EXPECT_EQ(form.saved.back(), form.model.configuration());
    // The four are the bucket, the region, the prefix " builds " and its removal. The refused
    // bucket and its repeat add nothing.
    EXPECT_EQ(form.saved.size(), 4u);
}

TEST(S3Settings, EachTypedValueIsCheckedByTheOneRuleOfTheSetting) {
    // The keys are the field names used by the shared rows. Lookup is by at(), so a row for a
    // field that is not listed here throws and fails the test instead of being passed over.
    const std::map<std::string, void (S3SettingsModel::*)(const std::string&)> setters = {
        {"bucket", &S3SettingsModel::setBucket},
        {"region", &S3SettingsModel::setRegion},
        {"path-prefix", &S3SettingsModel::setPathPrefix},
        {"appcast-path", &S3SettingsModel::setAppcastPath}};
    const std::map<std::string, S3Setting> settings = {{"bucket", S3Setting::bucket},
                                                       {"region", S3Setting::region},
                                                       {"path-prefix", S3Setting::pathPrefix},
                                                       {"appcast-path", S3Setting::appcastPath}};
    // Reads the field a row is about. An absent prefix counts as an empty string, so that it can
    // be compared with the row's text.
    auto member = [](const S3Configuration& c, const std::string& field) {
        return field == "bucket"        ? c.bucket
               : field == "region"      ? c.region
               : field == "path-prefix" ? c.pathPrefix.value_or("")
                                        : c.appcastPath;
    };
    for (const test::S3SettingValue& row : test::s3SettingValues()) {
        SCOPED_TRACE(row.what);
        // Every row gets a fresh form, so a value refused or stored by one row cannot influence
        // the next.
        Form form;
        form.model.appeared();
        const std::size_t checks = form.checks.size();
        (form.model.*setters.at(row.field))(row.value);
        // This refers to the model's own state, not to a copy. The reads after `done` further down
        // depend on that to see the new outcome.
        const auto& state = form.model.verificationState();
        if (row.outcome == test::S3SettingValue::refused) {
            EXPECT_EQ(state.kind, Kind::failure);
            EXPECT_NE(state.message.find(row.told), std::string::npos) << state.message;
            EXPECT_EQ(form.checks.size(), checks) << "no check with a refused value";
            EXPECT_EQ(form.model.shownText(settings.at(row.field)), row.value) << "the field keeps the text";
            if (row.value.empty()) {
                // An emptied field is stored as it shows; the release refuses it.
                EXPECT_EQ(member(form.model.configuration(), row.field), "");
            } else {
                // A refused text that is not empty leaves the whole configuration as it was, and
                // the host hears of no change.
                EXPECT_EQ(form.model.configuration(), configuration());
                EXPECT_TRUE(form.saved.empty());
            }
            continue;
        }
        EXPECT_EQ(member(form.model.configuration(), row.field), row.value);
        // A row may type the very value the form started with. That is no change, so no further
        // check is started and there is nothing to end below.
        if (form.model.configuration() == configuration()) {
            EXPECT_EQ(form.checks.size(), checks) << "the value it held already";
            continue;
        }
        ASSERT_EQ(form.checks.size(), checks + 1);
        // The check is made to fail because the advice on bucket names is looked for in the
        // failure message. A row marked as warned must bring it, and any other accepted row must
        // not.
        form.checks.back().done(std::make_exception_ptr(std::runtime_error("The bucket does not exist.")));
        EXPECT_EQ(state.kind, Kind::failure);
        const bool warned =
            state.message.find("Amazon S3 does not accept this bucket name") != std::string::npos;
        EXPECT_EQ(warned, row.outcome == test::S3SettingValue::warned) << state.message;
        if (warned) {
            EXPECT_NE(state.message.find(row.told), std::string::npos) << state.message;
        }
    }

    // A refused text typed over is forgotten: the next good value is stored and checked.
    Form form;
    form.model.appeared();
    form.model.setRegion("eu-west-1\r");
    form.model.setRegion("eu-west-1");
    EXPECT_EQ(form.model.configuration().region, "eu-west-1");
    // Loading shows that a new check has begun, so the failure of the refused text no longer
    // stands.
    EXPECT_EQ(form.model.verificationState().kind, Kind::loading);
    // A value stored empty by an older version is told as soon as the form shows.
    S3Configuration stored = configuration();
    stored.region = "";
    Form old(stored);
    old.model.appeared();
    // No setter is called and no check is ended here, so the message has to come from `appeared()`
    // alone.
    EXPECT_EQ(old.model.verificationState().message, "The S3 region must not be empty.");
}

TEST(S3Settings, CredentialsAreStoredOnlyAsAPairAndNeverDeleted) {
    Form form;
    form.model.appeared();
    form.model.setAccessKeyID("AKIA");
    EXPECT_TRUE(form.keyChain.credentials.empty());
    // The check runs with what is typed, even half of it.
    EXPECT_EQ(form.checks.back().credentials.accessKeyID, "AKIA");
    form.model.setSecretAccessKey("secret");
    // The second half completes the pair, and only now is it written, under the app's identifier.
    EXPECT_EQ(form.keyChain.credentials.at(app), (S3Credentials{"AKIA", SecretText("secret")}));
    // Emptying the fields one after the other passes through a half pair and ends with none.
    // Neither step may write, so the pair stored before stays.
    form.model.setSecretAccessKey("");
    form.model.setAccessKeyID("");
    EXPECT_EQ(form.keyChain.credentials.at(app), (S3Credentials{"AKIA", SecretText("secret")}));
    // Credential edits are not configuration changes.
    EXPECT_TRUE(form.saved.empty());

    Form again;
    // Set before `appeared()`, which is when the model reads the keychain.
    again.keyChain.credentials[app] = {"AKIA", SecretText("secret")};
    again.model.appeared();
    EXPECT_EQ(again.model.accessKeyID(), "AKIA");
    EXPECT_EQ(again.model.secretAccessKey(), "secret");
    EXPECT_EQ(again.checks.back().credentials.secretAccessKey.reveal(), "secret");
}

TEST(S3Settings, AFailedCredentialsWriteIsReportedAndTheSamePairTypedAgainIsStored) {
    Form form;
    form.model.appeared();
    // Set after `appeared()`, so that the failure concerns only the write of the pair typed next.
    form.keyChain.writeFailure = KeychainError::unableToStoreItem(-61);
    form.model.setAccessKeyID("AKIA");
    form.model.setSecretAccessKey("secret");
    ASSERT_TRUE(form.model.credentialsError());
    EXPECT_TRUE(form.keyChain.credentials.empty());
    // Cleared so that the check for no error at the end speaks of the second attempt only.
    form.model.clearCredentialsError();

    // The keychain answers again; the user clears the secret and pastes the same one.
    form.keyChain.writeFailure.reset();
    // The empty secret makes a half pair, which is not written. Typing "secret" then gives the
    // same pair as the failed attempt, so the model must not have noted that attempt as stored: it
    // would see no change and leave the keychain empty.
    form.model.setSecretAccessKey("");
    form.model.setSecretAccessKey("secret");
    EXPECT_FALSE(form.model.credentialsError());
    EXPECT_EQ(form.keyChain.credentials.at(app), (S3Credentials{"AKIA", SecretText("secret")}));
}

TEST(S3Settings, AnAccessKeyTheKeychainCannotGiveIsSaidSoAndNeverWrittenOver) {
    // Taken as "no key", the empty fields invite a pair that would replace the stored one unasked.
    const std::string unreadable = "The S3 access key of com.example.Local in the keychain (the item "
                                   "\"tarvo.s3.com.example.Local\") cannot be read";
    // Two ways for a read to fail: the item is there but cannot be understood, or the keychain
    // gives no answer at all. Both must block writing in the same way.
    const struct {
        const char* name;
        std::function<void(MemoryKeyChain&)> arrange;
        std::string told;
    } cases[] = {
        {"an item that cannot be read",
         [](MemoryKeyChain& keyChain) { keyChain.unreadableCredentials[app] = "syntax error at byte 1"; },
         unreadable},
        {"a keychain that does not answer",
         [](MemoryKeyChain& keyChain) { keyChain.readFailure = KeychainError::timedOut(); },
         "The keychain did not answer within"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Typed before the keychain answers, and after.
        std::vector<std::function<void()>> reads;
        // Only the keychain and the list of checks of this form are used. The model under test is
        // the second one below, which gets a runner.
        Form form;
        c.arrange(form.keyChain);
        S3SettingsModel model(
            app, form.keyChain, configuration(),
            [&](S3Configuration c, S3Credentials k, std::function<void(std::exception_ptr)> done) {
                form.checks.push_back({std::move(c), std::move(k), std::move(done)});
            },
            [&](std::function<void()> work, std::function<void()> done, bool write) {
                // Writes run at once while reads are held back. A write made too early would thus
                // show up in the keychain's counter right away instead of sitting unseen in a
                // queue.
                if (write) {
                    work();
                    done();
                } else {
                    reads.push_back([work, done] {
                        work();
                        done();
                    });
                }
            });
        model.appeared();
        model.setAccessKeyID("AKIANEW");
        model.setSecretAccessKey("new-secret");
        EXPECT_EQ(form.keyChain.writes, 0) << "written before the keychain said what it holds";
        ASSERT_EQ(reads.size(), 1u);
        // The held read runs now and fails, after a complete pair has already been typed. That
        // pair must not be written afterwards either.
        reads[0]();
        ASSERT_TRUE(model.credentialsUnreadable());
        EXPECT_THAT(*model.credentialsUnreadable(), testing::HasSubstr(c.told));
        ASSERT_TRUE(model.credentialsError());
        EXPECT_THAT(messageOf(model.credentialsError()), testing::HasSubstr(c.told));
        // This only dismisses the message. The keychain entry is still unreadable, so the next
        // edit has to raise the same error again.
        model.clearCredentialsError();
        model.setSecretAccessKey("another-secret");
        EXPECT_THAT(messageOf(model.credentialsError()), testing::HasSubstr(c.told));
        EXPECT_EQ(form.keyChain.writes, 0);
        EXPECT_EQ(model.verificationState().kind, Kind::failure);
        EXPECT_THAT(model.verificationState().message, testing::HasSubstr(c.told));
        const std::size_t checks = form.checks.size();
        // A changed bucket would normally start a check. Here the count must stay as it was.
        model.setBucket("elsewhere");
        EXPECT_EQ(form.checks.size(), checks) << "no bucket check without a key";

        // Once the item can be read (removed, say), the page takes a pair again.
        form.keyChain.unreadableCredentials.clear();
        form.keyChain.readFailure.reset();
        // Appearing again asks the keychain anew. The new read is the last in `reads`, since the
        // first one has already been run.
        model.appeared();
        reads.back()();
        EXPECT_FALSE(model.credentialsUnreadable());
        model.setAccessKeyID("AKIAMEND");
        model.setSecretAccessKey("mended");
        EXPECT_EQ(form.keyChain.credentials.at(app), (S3Credentials{"AKIAMEND", SecretText("mended")}));
    }
}

TEST(S3Settings, AppearingChangesTheConfigurationOnlyForAnEndpointWithoutScheme) {
    Form withScheme;
    withScheme.model.appeared();
    EXPECT_TRUE(withScheme.saved.empty());
    EXPECT_EQ(withScheme.model.endpoint(), "http://127.0.0.1:1");

    S3Configuration bare = configuration();
    bare.endpoint = Url::parse("minio.example.com:9000");
    // If the text did not parse, the form would start without an endpoint and there would be
    // nothing to complete.
    ASSERT_TRUE(bare.endpoint);
    Form withoutScheme(bare);
    withoutScheme.model.appeared();
    // Exactly one change is reported: the same host and port, now with https in front.
    ASSERT_EQ(withoutScheme.saved.size(), 1u);
    EXPECT_EQ(withoutScheme.saved[0].endpoint->text(), "https://minio.example.com:9000");
}

TEST(S3Settings, OnlyTheNewestCheckSetsTheState) {
    Form form;
    form.model.appeared();
    form.model.setBucket("second");
    // The first check comes from `appeared()`, the second from the new bucket.
    ASSERT_EQ(form.checks.size(), 2u);
    form.checks[1].done(nullptr);
    EXPECT_EQ(form.model.verificationState().kind, Kind::success);
    // The older check ends after the newer one, and with a failure. Its result belongs to a bucket
    // that is no longer in the form, so the success must stand.
    form.checks[0].done(std::make_exception_ptr(Error("late")));
    EXPECT_EQ(form.model.verificationState().kind, Kind::success);
}

/// The form over the real bucket check against a local S3 server.
struct Served {
    test::S3Server server{{"releases"}};
    MemoryKeyChain keyChain;
    TaskRunner runner;
    // Initialised last, because it needs the server's address, the keychain and the runner. Being
    // destroyed first, it also goes before any of them.
    S3SettingsModel model{app, keyChain, configuration(server.endpoint()),
                          S3SettingsModel::uploaderCheck(runner)};

    // The credentials have to be in the keychain before `appeared()` reads them. Once the
    // constructor returns, the first check is under way.
    Served() {
        keyChain.credentials[app] = {test::S3Server::accessKeyId,
                                     SecretText(test::S3Server::secretAccessKey)};
        model.appeared();
    }
    // Turns the event loop until the state leaves loading, then returns what it became. This
    // relies on an edit setting the state to loading before its setter returns; otherwise the
    // outcome of the previous check would be returned. If the wait runs out, the result is
    // loading, which the callers' comparisons reject.
    Kind settled() {
        test::processEventsUntil([&] { return model.verificationState().kind != Kind::loading; });
        return model.verificationState().kind;
    }
};

TEST(S3Settings, ChecksTheBucketOnTheServer) {
    test::application();
    Served served;
    EXPECT_EQ(served.settled(), Kind::success);
    served.model.setBucket("releases");

    // The check runs through the TaskRunner, so log messages may come from another thread while
    // the test is waiting.
    std::mutex mutex;
    std::vector<std::string> lines;
    Log::setSink([&](std::string_view, std::string_view, std::string_view message) {
        const std::lock_guard lock(mutex);
        lines.emplace_back(message);
    });
    served.model.setSecretAccessKey("not-the-secret-8f3a");
    ASSERT_EQ(served.settled(), Kind::failure);
    // The sink writes to local variables of this test, so logging is cut off before `lines` is
    // examined.
    Log::setSink(nullptr);
    EXPECT_TRUE(served.model.verificationState().message.starts_with("S3 upload failed: "))
        << served.model.verificationState().message;
    // With no line logged at all, the loop below would pass without having proved anything.
    ASSERT_FALSE(lines.empty());
    // Neither the secret nor the signed request header may reach the log. In the AWS signature
    // scheme, `Signature=` is part of the Authorization header's value.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("not-the-secret-8f3a"), std::string::npos) << line;
        EXPECT_EQ(line.find("Authorization"), std::string::npos) << line;
        EXPECT_EQ(line.find("Signature="), std::string::npos) << line;
    }

    // The right secret is put back first, so that the failure awaited next is due to the bucket
    // and not to the key.
    served.model.setSecretAccessKey(test::S3Server::secretAccessKey);
    served.model.setBucket("missing-bucket");
    ASSERT_EQ(served.settled(), Kind::failure);
    EXPECT_TRUE(served.model.verificationState().message.starts_with("S3 upload failed: "));
}

TEST(S3Settings, OverlappingChecksShowTheNewestOutcome) {
    test::application();
    Served served;
    // Each edit starts a check of its own, so the one with the wrong secret may still be running
    // when the right one starts. Its failure must not be shown, whichever ends first.
    served.model.setSecretAccessKey("wrong");
    served.model.setSecretAccessKey(test::S3Server::secretAccessKey);
    EXPECT_EQ(served.settled(), Kind::success);
    // Give the superseded check every chance to arrive late.
    QElapsedTimer timer;
    timer.start();
    test::processEventsUntil([&] { return timer.elapsed() > 1000; });
    EXPECT_EQ(served.model.verificationState().kind, Kind::success);
}

TEST(S3Settings, ChecksSupersededBeforeTheyStartSendNoRequest) {
    test::application();
    test::S3Server server{{"releases"}};
    MemoryKeyChain keyChain;
    keyChain.credentials[app] = {test::S3Server::accessKeyId, SecretText(test::S3Server::secretAccessKey)};
    QThreadPool pool;
    // With a single thread, the blocked job below keeps every later check waiting in the queue.
    pool.setMaxThreadCount(1);
    std::promise<void> gate;
    // The future is shared because a shared_future can be copied, and so can a lambda holding it,
    // as std::function requires.
    pool.start([opened = gate.get_future().share()] { opened.wait(); });
    TaskRunner runner(&pool);
    S3SettingsModel model(app, keyChain, configuration(server.endpoint()),
                          S3SettingsModel::uploaderCheck(runner));
    model.appeared();
    // Three checks are asked for before the gate opens: one by `appeared()` and one by each
    // region. The last region equals the first, but it differs from the one in between, so it
    // counts as a change.
    model.setRegion("eu-west-1");
    model.setRegion("us-east-1");
    gate.set_value();
    ASSERT_TRUE(test::processEventsUntil([&] { return model.verificationState().kind != Kind::loading; }));
    EXPECT_EQ(model.verificationState().kind, Kind::success);
    // Waits for the whole queue, not only for the newest result. A request sent by a superseded
    // check would then be in the server's list too, and the count below would exceed one.
    pool.waitForDone();
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& r) { return r.starts_with("HEAD"); }),
              1)
        << requests.size();
}

TEST(S3SettingsModel, WritesOnlyChangedCredentialsAndAHangingKeychainGetsOneWriteForTheNewestPair) {
    MemoryKeyChain keyChain;
    keyChain.credentials[app] = {"AKIA", SecretText("secret")};
    // The keychain answers only when the test says so.
    std::vector<std::function<void()>> reads, writes;
    S3SettingsModel model(
        app, keyChain, configuration(),
        [](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)>) {},
        [&](std::function<void()> work, std::function<void()> done, bool write) {
            (write ? writes : reads).push_back([work, done] {
                // The write itself happens in `work`, and `done` tells the model that it is over.
                // `done` may be empty, so it is tested before the call.
                work();
                if (done)
                    done();
            });
        });
    model.appeared();
    EXPECT_EQ(model.accessKeyID(), ""); // not yet answered
    ASSERT_EQ(reads.size(), 1u);
    reads[0]();
    EXPECT_EQ(model.accessKeyID(), "AKIA");
    EXPECT_TRUE(writes.empty()); // the pair read is not written back

    // The first edit queues a write that stays unanswered. The two that follow must not queue
    // more, so a slow keychain never has a pile of outdated pairs to work through.
    model.setAccessKeyID("AKIB");
    model.setAccessKeyID("AKIBC");
    model.setSecretAccessKey("secret2");
    ASSERT_EQ(writes.size(), 1u);
    // The queued work takes the pair as it is when it runs, not as it was when queued. It stores
    // "AKIBC" with "secret2", and the intermediate "AKIB" with "secret" never reaches the
    // keychain.
    writes[0]();
    EXPECT_EQ(keyChain.credentials.at(app), (S3Credentials{"AKIBC", SecretText("secret2")}));
    EXPECT_EQ(keyChain.writes, 1);
}

TEST(S3SettingsView, FillsItsFieldsAndHandsEditsToTheHost) {
    test::application();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    keyChain->credentials[app] = {"AKIA", SecretText("secret")};
    // A keychain that is slow or locked must never hold the window: no call on the UI thread.
    std::atomic<int> callsOnUiThread = 0;
    keyChain->onCall = [&] {
        if (QThread::currentThread() == qApp->thread())
            ++callsOnUiThread;
    };
    std::vector<S3Configuration> saved;
    int checks = 0;
    S3SettingsView view(
        app, keyChain, configuration(), [&](const S3Configuration& c) { saved.push_back(c); }, nullptr,
        [&](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)>) { ++checks; });
    view.show();
    auto* accessKey = view.findChild<QLineEdit*>("accessKeyID");
    // The keychain is read on a worker, so the key appears only after the event loop has turned.
    ASSERT_TRUE(test::processEventsUntil([&] { return accessKey->text() == "AKIA"; }));
    EXPECT_EQ(view.findChild<QLineEdit*>("secretAccessKey")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.findChild<QLineEdit*>("endpoint")->text(), "http://127.0.0.1:1");
    EXPECT_EQ(view.findChild<QLineEdit*>("publicBaseURL")->text(), "https://downloads.example.com");
    EXPECT_EQ(checks, 1);

    auto* bucket = view.findChild<QLineEdit*>("bucket");
    // Only the signal carries the spaces; the field is not touched by the test. That it then reads
    // "nightly" shows that the view puts the trimmed value back.
    Q_EMIT bucket->textEdited(" nightly ");
    EXPECT_EQ(bucket->text(), "nightly");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].bucket, "nightly");
    EXPECT_EQ(checks, 2);

    // The credentials read are not written back; a changed pair is, once, and a later visit
    // writes nothing again.
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(10)));
    EXPECT_EQ(keyChain->writes, 0);
    // The secret read earlier is still in its field, so this one edit gives a complete and changed
    // pair.
    Q_EMIT accessKey->textEdited("AKIB");
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(10)));
    EXPECT_EQ(keyChain->writes, 1);
    EXPECT_EQ(keyChain->credentials.at(app).accessKeyID, "AKIB");
    // Counted before the visit: its read runs on a worker and may be over before show() returns.
    const int reads = keyChain->reads;
    view.hide();
    view.show();
    // The visit's check and its read of the keychain answer in either order.
    ASSERT_TRUE(test::processEventsUntil([&] { return checks == 4 && keyChain->reads == reads + 1; }));
    EXPECT_EQ(accessKey->text(), "AKIB");
    EXPECT_EQ(keyChain->writes, 1);
    EXPECT_EQ(callsOnUiThread, 0);
}

TEST(S3SettingsView, AnAccessKeyThatCannotBeReadIsShownAndTheFieldsTakeNothing) {
    test::application();
    auto keyChain = std::make_shared<MemoryKeyChain>();
    keyChain->unreadableCredentials[app] = "syntax error at byte 1";
    S3SettingsView view(
        app, keyChain, configuration(), [](const S3Configuration&) {}, nullptr,
        [](S3Configuration, S3Credentials, std::function<void(std::exception_ptr)>) {});
    view.show();
    auto* notice = view.findChild<QLabel*>("unreadableSettings");
    ASSERT_TRUE(notice);
    // The notice depends on the read that runs on a worker, so it cannot be expected right after
    // show().
    ASSERT_TRUE(test::processEventsUntil([&] { return notice->isVisible(); }));
    EXPECT_THAT(notice->text().toStdString(),
                testing::StartsWith("The S3 access key of com.example.Local in the keychain (the item "
                                    "\"tarvo.s3.com.example.Local\") cannot be read"));
    // Read-only fields keep the user from typing a pair that could replace an entry nobody has
    // been able to read.
    EXPECT_TRUE(view.findChild<QLineEdit*>("accessKeyID")->isReadOnly());
    EXPECT_TRUE(view.findChild<QLineEdit*>("secretAccessKey")->isReadOnly());
    ASSERT_TRUE(FinishBeforeQuit::drain(std::chrono::seconds(10)));
    EXPECT_EQ(keyChain->writes, 0);
}

} // namespace
} // namespace tarvo
