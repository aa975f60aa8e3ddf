/*
 * Drives an OnboardingController through the wizard's pages and checks the step, error, keychain
 * items, stored app list and service requests that come of it. The tests build Wizard fixtures,
 * which join the controller to a fake service, an in-memory keychain and the test's settings
 * suite. Work the controller starts is queued on a ManualDispatcher, so a test starts an action,
 * runs the queue with step() or drain(), and only then looks at the outcome; a check made before
 * that sees the loading state. Each fixture has its own service and keychain, but the suite is
 * shared within a test, so stored values other than the app list carry over from one fixture to
 * the next.
 */
#include "OnboardingFakes.hpp"

#include "Models/BundleInfoError.hpp"
#include "Onboarding/OnboardingController.hpp"
#include "Platform/Base64.hpp"
#include "TarvoCore/Services/AppRepository/PendingS3Credentials.hpp"
#include "support/FakeService.hpp"

#include <gmock/gmock.h>

#include <fstream>

using namespace tarvo;
using namespace tarvo::test;
using Kind = OnboardingStep::Kind;

namespace {

/// A wizard over the fake service behind the real client, the real self-hosted repository on the
/// test's own suite, and a keychain in memory.
struct Wizard {
    // The order of the members matters: the account is made by the service above it, and the
    // controller comes last so that it is destroyed before everything it was built from.
    FakeService service;
    FakeService::Account account = service.addUser("dev@example.com", "pw", "Dev");
    TempDir dir;
    std::filesystem::path bundlePath;
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    std::shared_ptr<WizardKeyChain> keyChain = std::make_shared<WizardKeyChain>();
    std::shared_ptr<SuiteStorage> storage = std::make_shared<SuiteStorage>();
    // Read at each icon write rather than at construction, so a test can turn it on between two
    // attempts.
    bool iconFails = false;
    std::unique_ptr<OnboardingController> controller;

    // With withBundle false the controller starts without bundle information, but the bundle is
    // still written to disk, so a test can pass bundlePath to selectApp later.
    explicit Wizard(bool withBundle = true, bool withIcon = true) {
        // Wizards of one test share the test's suite: each starts from an empty list.
        storage->deleteValue(LocalAppRepository::storageKey);
        bundlePath = writeBundle(dir, withIcon);
        // The client acts as the account created above, because its token is copied into the
        // provider before any request is made.
        auto token = std::make_shared<FixedToken>();
        token->token = account.token;
        auto client = std::make_shared<APIClient>(*Url::parse(service.baseUrl()), token);
        std::optional<BundleInfo> bundle;
        if (withBundle)
            bundle = BundleInfo::read(Url::fromFilePath(bundlePath.string(), true));
        // The writer captures this, so a Wizard has to stay at the address where it was built.
        // Each file gets a random name, so two attempts never write over one another's icon.
        IconPNGWriter writeIcon = [this](const Url&, int) {
            if (iconFails)
                throw std::runtime_error("no icon");
            return dir.write("icon-" + Uuid::random().toString() + ".png", "png bytes");
        };
        controller =
            std::make_unique<OnboardingController>(client, keyChain, storage, bundle, dispatcher, writeIcon);
    }
    OnboardingController& c() { return *controller; }
    // The raw key bytes in base64, the same form in which the backup page shows the private key.
    // It throws std::out_of_range when no key is stored, so call it only after a key is expected
    // to exist.
    std::string storedKey() const { return base64Encode(keyChain->keys.at("com.example.Example").reveal()); }
    // Derives the public key again from the private one, so the value a test expects does not come
    // from the controller it is checking.
    std::string publicKeyOf(const std::string& privateKeyBase64) const {
        return PrivateKey(base64Decode(privateKeyBase64)).publicKey().baseEncoding();
    }
    // Reads through a new repository over the same storage, so the result is what was really saved
    // and not a list the controller holds in memory.
    std::vector<LocalApp> storedLocalApps() const {
        return LocalAppRepository(storage, keyChain).listStored();
    }
    // The comparison adds 0 or 1 for each request, so only a POST to exactly /v1/apps counts.
    int createRequests() const {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.method == "POST" && request.path == "/v1/apps";
        return count;
    }
    void registerToEnd() {
        c().registerApp();
        dispatcher->drain();
    }
    // The outcome starts as a non-null exception holding the int 0, so a null result proves that
    // the completion ran and reported success; a completion that was never called cannot pass for
    // one. The callback writes to a local, which is why the queue is drained before returning.
    std::exception_ptr createToEnd() {
        std::exception_ptr outcome = std::make_exception_ptr(0);
        c().createS3App([&](std::exception_ptr error) { outcome = error; });
        dispatcher->drain();
        return outcome;
    }
};

std::string message(const std::exception_ptr& error) { return errorMessage(error); }

// The random default id makes every call a different app. Passing the same id twice gives two
// values that stand for one app, even under different names.
ServerApp serverApp(const std::string& name, Uuid id = Uuid::random(),
                    std::string bundle = "com.example.Example") {
    ServerApp app = ServerApp::mock();
    app.id = id;
    app.name = name;
    app.bundleIdentifier = std::move(bundle);
    return app;
}

TEST(OnboardingController, StartsAtHostingWithTheBundleAndTheDefaultStorage) {
    Wizard w;
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::chooseHosting());
    ASSERT_TRUE(w.c().bundleInfo());
    EXPECT_EQ(w.c().bundleInfo()->identifier, "com.example.Example");
    EXPECT_FALSE(w.c().isLoading());
    const S3Configuration& s3 = w.c().s3Configuration();
    EXPECT_EQ(s3.bucket, "");
    EXPECT_EQ(s3.region, "us-east-1");
    EXPECT_FALSE(s3.endpoint);
    EXPECT_FALSE(s3.pathPrefix);
    EXPECT_EQ(s3.appcastPath, "appcast.xml");

    w.c().selectHosting(AppType::tarvo);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::registerApp());
    // A second wizard, because the first has already left the hosting page and each choice is to
    // be checked from the start.
    Wizard other;
    other.c().selectHosting(AppType::s3);
    EXPECT_EQ(other.c().currentStep(), OnboardingStep::configureS3());
}

TEST(OnboardingController, SelectingABundleReadsItOrThrowsAndChangesNothing) {
    // Starts without a bundle, so that anything a failed read left behind would show in
    // bundleInfo().
    Wizard w(false);
    // Hosting is chosen first so that the last check can show that selecting a bundle does not
    // move the wizard to another page.
    w.c().selectHosting(AppType::s3);
    TempDir broken;
    broken.write("Broken.app/Contents/MacOS/Broken", "binary");
    TempDir incomplete;
    const std::filesystem::path partial = writeBundle(incomplete, false, false);
    // A bundle without an Info.plist and a path where nothing exists give the same text; a plist
    // that lacks a required key names that key.
    const struct {
        std::filesystem::path path;
        std::string text;
    } failures[] = {
        {broken / "Broken.app", "Bundle does not contain an Info.plist"},
        {broken / "Missing.app", "Bundle does not contain an Info.plist"},
        {partial, "Missing LSMinimumSystemVersion in Info.plist"},
    };
    for (const auto& failure : failures) {
        try {
            w.c().selectApp(Url::fromFilePath(failure.path.string(), true));
            // Reached only when selectApp returned without throwing. An exception of another type
            // passes the handler below and fails the test by itself.
            ADD_FAILURE() << failure.path;
        } catch (const BundleInfoError& error) {
            EXPECT_EQ(std::string(error.what()), failure.text);
        }
        EXPECT_FALSE(w.c().bundleInfo());
    }
    w.c().selectApp(Url::fromFilePath(w.bundlePath.string(), true));
    ASSERT_TRUE(w.c().bundleInfo());
    EXPECT_EQ(w.c().bundleInfo()->versionDescription(), "1.2 (42)");
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::configureS3());
}

TEST(OnboardingController, WithoutABundleRegisteringAndCreatingDoNothing) {
    Wizard w(false);
    w.c().selectHosting(AppType::tarvo);
    bool ended = false;
    w.c().registerApp([&] { ended = true; });
    // Nothing has been drained yet, so the completion was called before registerApp returned. A
    // caller waiting on it is not left hanging when there is no bundle.
    EXPECT_TRUE(ended);
    // Creation is asked for although the other hosting was chosen: with no bundle it ends without
    // an error, and the page is still registerApp afterwards.
    EXPECT_EQ(w.createToEnd(), nullptr);
    EXPECT_FALSE(w.c().isLoading());
    EXPECT_FALSE(w.c().error());
    EXPECT_EQ(w.dispatcher->pending(), 0u);
    EXPECT_EQ(w.keyChain->stores, 0);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::registerApp());
}

TEST(OnboardingController, RegistersWithANewKeyUploadsTheIconAndShowsTheKeyForBackup) {
    Wizard w;
    w.c().selectHosting(AppType::tarvo);
    w.c().registerApp();
    // The loading state is set as the work is queued, before any of it has run.
    EXPECT_TRUE(w.c().isLoading());
    w.dispatcher->drain();
    EXPECT_FALSE(w.c().isLoading());
    EXPECT_EQ(w.keyChain->stores, 1);
    ASSERT_TRUE(w.c().registeredApp());
    const ServerApp& app = *w.c().registeredApp();
    EXPECT_EQ(app.bundleIdentifier, "com.example.Example");
    EXPECT_EQ(app.name, "Example");
    ASSERT_TRUE(w.service.icon(app.id.toString()));
    EXPECT_EQ(w.service.icon(app.id.toString())->bytes, "png bytes");

    const OnboardingStep& step = w.c().currentStep();
    ASSERT_EQ(step.kind(), Kind::backupKey);
    EXPECT_EQ(step.app()->id(), app.id);
    // The page holds the key as it was read back from the keychain, so it is compared with the
    // stored item, and the public key below with one derived from that item.
    EXPECT_EQ(step.privateKey().reveal(), w.storedKey());
    EXPECT_EQ(step.publicKey(), w.publicKeyOf(w.storedKey()));
    EXPECT_EQ(app.edDSAPublicKey, step.publicKey()); // as the service recorded it
}

TEST(OnboardingController, AStoredKeyIsUsedAndAFailedRegistrationKeepsItForTheRetry) {
    Wizard w;
    const PrivateKey existing;
    // Written straight into the map and not through setSparklePrivateKey, so the stores counter
    // stays at 0 and any later store would show.
    w.keyChain->keys["com.example.Example"] = SecretBytes(existing.rawRepresentation());
    // The fault stays in force until clearFaults(), so the test decides when the retry can
    // succeed.
    w.service.failWith("POST", "/v1/apps", 500, R"({"error":"down"})");
    w.c().selectHosting(AppType::tarvo);
    w.registerToEnd();
    EXPECT_TRUE(w.c().error());
    EXPECT_FALSE(w.c().isLoading());
    EXPECT_FALSE(w.c().registeredApp());
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::registerApp());

    w.service.clearFaults();
    w.iconFails = true; // the registration ends all the same
    w.registerToEnd();
    // Still zero after a failed and a successful attempt: both used the key that was already
    // there.
    EXPECT_EQ(w.keyChain->stores, 0);
    ASSERT_TRUE(w.c().registeredApp());
    EXPECT_EQ(w.c().registeredApp()->edDSAPublicKey, existing.publicKey().baseEncoding());
    EXPECT_FALSE(w.service.icon(w.c().registeredApp()->id.toString()));
    EXPECT_EQ(w.c().currentStep().kind(), Kind::backupKey);
    EXPECT_EQ(w.c().currentStep().privateKey().reveal(), existing.baseEncoding());

    // This wizard has no key at first. The failed attempt makes and stores one before the service
    // refuses, and the retry must find that one: a second key would bring stores to 2 and change
    // storedKey(). No hosting is chosen, as registerApp does not depend on the current page.
    Wizard fresh;
    fresh.service.failWith("POST", "/v1/apps", 500, R"({"error":"down"})");
    fresh.registerToEnd();
    const std::string madeFirst = fresh.storedKey();
    fresh.service.clearFaults();
    fresh.registerToEnd();
    EXPECT_EQ(fresh.keyChain->stores, 1);
    EXPECT_EQ(fresh.storedKey(), madeFirst);
}

TEST(OnboardingController, AKeyThatCannotBeReadBackSkipsTheBackupPage) {
    Wizard w;
    // This failure applies only once stores is above 0. The first lookup therefore still answers
    // that no key exists, a new key is made and stored, and only the read for the backup page
    // fails.
    w.keyChain->readFailureAfterStore = KeychainError::interactionNotAllowed();
    w.c().selectHosting(AppType::tarvo);
    w.registerToEnd();
    ASSERT_EQ(w.c().currentStep().kind(), Kind::configureSparkle);
    EXPECT_EQ(w.c().currentStep().app()->id(), w.c().registeredApp()->id);

    Wizard s3;
    s3.keyChain->readFailureAfterStore = KeychainError::interactionNotAllowed();
    s3.c().selectHosting(AppType::s3);
    // The configuration still has its empty default bucket. The bucket rule belongs to
    // canCreateS3App, which createS3App does not apply, so tests that are not about the form can
    // leave it unfilled.
    EXPECT_EQ(s3.createToEnd(), nullptr);
    ASSERT_EQ(s3.c().currentStep().kind(), Kind::configureSparkle);
    EXPECT_TRUE(s3.c().currentStep().app()->local());

    Wizard imported; // the same after the choice of the legacy key
    imported.keyChain->legacyKey = SecretBytes(PrivateKey().rawRepresentation());
    imported.keyChain->readFailureAfterStore = KeychainError::interactionNotAllowed();
    // This run stops at the question about the legacy key, so the choice below has a page to
    // answer.
    imported.createToEnd();
    imported.c().confirmImportLegacyKey();
    imported.dispatcher->drain();
    ASSERT_EQ(imported.c().currentStep().kind(), Kind::configureSparkle);
    // The copy in the app's own item cannot be read at this point, so the public key on the page
    // has to come from the legacy bytes that were imported.
    EXPECT_EQ(imported.c().currentStep().publicKey(),
              PrivateKey(imported.keyChain->legacyKey->reveal()).publicKey().baseEncoding());
}

TEST(OnboardingController, AnUnreadableKeyStopsWithItsErrorAndNoKeyIsMadeOverIt) {
    // Only an item that is not found means there is no key. A refused prompt says nothing about
    // whether one exists, and making a new key then could replace the one that installed copies of
    // the app check updates against.
    for (bool serviceHosted : {true, false}) {
        Wizard w;
        w.keyChain->appKeyReadFailure = KeychainError::userCanceled();
        w.c().selectHosting(serviceHosted ? AppType::tarvo : AppType::s3);
        std::exception_ptr failure;
        if (serviceHosted) {
            w.registerToEnd();
            failure = w.c().error();
        } else {
            failure = w.createToEnd();
            EXPECT_FALSE(w.c().error()); // the page stores it
        }
        ASSERT_TRUE(failure);
        // The pointer is thrown again to get at the concrete type: the error must arrive as the
        // keychain raised it, not wrapped or replaced.
        try {
            std::rethrow_exception(failure);
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.kind(), KeychainError::Kind::userCanceled);
        } catch (...) {
            ADD_FAILURE() << "another error";
        }
        // Nothing was written on either route: no key, no request to the service and no
        // self-hosted app, so the user can try again from the same page.
        EXPECT_EQ(w.keyChain->stores, 0);
        EXPECT_EQ(w.createRequests(), 0);
        EXPECT_TRUE(w.storedLocalApps().empty());
        EXPECT_EQ(w.c().currentStep().kind(), serviceHosted ? Kind::registerApp : Kind::configureS3);
    }
}

TEST(OnboardingController, ServiceHostingWithALegacyKeyAsksFirstThenRegistersWithTheChosenKey) {
    const PrivateKey legacy;
    for (bool importIt : {true, false}) {
        Wizard w;
        w.keyChain->legacyKey = SecretBytes(legacy.rawRepresentation());
        w.c().selectHosting(AppType::tarvo);
        w.registerToEnd();
        EXPECT_EQ(w.c().currentStep(), OnboardingStep::importLegacyKey("com.example.Example"));
        // The service records the public key at registration, so the request has to wait until the
        // user has chosen the key.
        EXPECT_EQ(w.createRequests(), 0);
        EXPECT_FALSE(w.c().error());
        EXPECT_FALSE(w.c().isLoading());

        if (importIt)
            w.c().confirmImportLegacyKey();
        else
            w.c().generateNewKey();
        EXPECT_TRUE(w.c().isLoading()); // while the key is stored
        // Two steps and not a drain, in order to stop between storing the key and registering the
        // app. A drain would run through both, and the return to registerApp with loading still on
        // would never be seen.
        w.dispatcher->step();
        w.dispatcher->step();
        EXPECT_EQ(w.c().currentStep(), OnboardingStep::registerApp());
        EXPECT_TRUE(w.c().isLoading()); // while the app is registered
        w.dispatcher->drain();
        ASSERT_TRUE(w.c().registeredApp());
        const std::string chosen = w.publicKeyOf(w.storedKey());
        // One check covers both passes: the stored key equals the legacy key exactly when import
        // was chosen, so a generated key that happened to be the legacy one would fail too.
        EXPECT_EQ(chosen == legacy.publicKey().baseEncoding(), importIt);
        EXPECT_EQ(w.c().registeredApp()->edDSAPublicKey, chosen);
        EXPECT_EQ(w.c().currentStep().kind(), Kind::backupKey);
        EXPECT_EQ(w.c().currentStep().publicKey(), chosen);
        EXPECT_EQ(w.keyChain->legacyKey->reveal(), legacy.rawRepresentation()); // untouched
    }
}

TEST(OnboardingController, CreatesTheSelfHostedAppInTheStoredList) {
    Wizard w;
    w.c().selectHosting(AppType::s3);
    S3Configuration s3 = w.c().s3Configuration();
    s3.bucket = "releases";
    s3.publicBaseURL = Url::constant("https://downloads.example.com");
    // The edits so far are in a copy; the controller sees them only after setS3Configuration.
    EXPECT_FALSE(w.c().canCreateS3App()) << "no bucket yet";
    w.c().setS3Configuration(s3);
    EXPECT_TRUE(w.c().canCreateS3App());
    int ended = 0;
    w.c().createS3App([&](std::exception_ptr) { ++ended; });
    EXPECT_TRUE(w.c().isCreatingS3App());
    EXPECT_FALSE(w.c().canCreateS3App());
    w.c().createS3App([&](std::exception_ptr) { ++ended; }); // a second press while it runs
    w.dispatcher->drain();
    // The second press is dropped together with its completion. Had it been queued or answered,
    // ended would be 2.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(w.c().isCreatingS3App());

    const std::vector<LocalApp> stored = w.storedLocalApps();
    ASSERT_EQ(stored.size(), 1u);
    // The app the controller reports must equal the one read back from storage in every compared
    // field, so the next pages work on what was really saved.
    EXPECT_EQ(stored[0], *w.c().createdLocalApp());
    EXPECT_EQ(stored[0].name, "Example");
    EXPECT_EQ(stored[0].storage.s3, s3);
    EXPECT_EQ(stored[0].iconURL, w.c().bundleInfo()->appIcon);
    EXPECT_EQ(stored[0].edDSAPublicKey, w.publicKeyOf(w.storedKey()));
    ASSERT_EQ(w.c().currentStep().kind(), Kind::backupKey);
    EXPECT_EQ(w.c().currentStep().app()->id(), stored[0].id);

    // Building this wizard also clears the app stored above. failWrites is set only afterwards and
    // makes setData throw, so the list cannot be saved and creation must report that text and stay
    // on its page.
    Wizard failing;
    failing.c().selectHosting(AppType::s3);
    failing.storage->failWrites = true;
    EXPECT_EQ(message(failing.createToEnd()), "The settings file cannot be written.");
    EXPECT_FALSE(failing.c().createdLocalApp());
    EXPECT_EQ(failing.c().currentStep(), OnboardingStep::configureS3());
}

TEST(OnboardingController, AnAppStoredInAFormItCannotReadIsNotCreatedAgainNorAreItsKeysWritten) {
    Wizard w;
    // The storage entry has a kind the repository does not know, so this item cannot be turned
    // into a LocalApp although its bundle identifier is readable.
    const std::string newer =
        R"([{"name": "Example", "storage": {"coldStore": {"bucket": "b"}}, "bundleIdentifier": "com.example.Example"}])";
    // Set after the fixture is built, because its constructor deletes this very key.
    w.storage->setData(LocalAppRepository::storageKey, newer);
    const S3Credentials theirs{"THEIRS", SecretText("their-secret")};
    w.keyChain->s3.insert_or_assign("com.example.Example", theirs);
    w.c().selectHosting(AppType::s3);
    S3Configuration s3 = w.c().s3Configuration();
    s3.bucket = "releases";
    s3.publicBaseURL = Url::constant("https://downloads.example.com");
    w.c().setS3Configuration(s3);
    w.c().s3FormKeyChain()->setS3Credentials({"AKIA", SecretText("typed")}, "com.example.Example");

    EXPECT_THAT(message(w.createToEnd()),
                testing::StartsWith("The stored self-hosted app com.example.Example cannot be read (it was "
                                    "written by a newer version of Tarvo, or is damaged)"));
    // The raw text is compared, not a parsed list: saving again without the unreadable entry would
    // lose data that another version can still read.
    EXPECT_EQ(w.storage->data(LocalAppRepository::storageKey), newer);
    // The access key typed in the form must not replace the one that belongs to the existing app,
    // and the check below shows that no signing key was made either.
    EXPECT_EQ(w.keyChain->s3.at("com.example.Example"), theirs);
    EXPECT_TRUE(w.keyChain->keys.empty());
    EXPECT_FALSE(w.c().createdLocalApp());
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::configureS3());
}

TEST(OnboardingController, AnotherAppsFeedIsRefusedByNameHoweverSpelled) {
    Wizard w;
    S3Configuration theirs = w.c().s3Configuration();
    theirs.bucket = "releases";
    theirs.endpoint = Url::parse("http://127.0.0.1:9000");
    theirs.publicBaseURL = Url::constant("https://downloads.example.com/other");
    // Created directly in the repository, so the controller meets an app that it did not make
    // itself.
    LocalAppRepository(w.storage, w.keyChain)
        .create(LocalApp{.bundleIdentifier = "com.example.Other",
                         .id = Uuid::random(),
                         .name = "Other",
                         .storage = StorageConfiguration{theirs}});
    w.c().selectHosting(AppType::s3);
    S3Configuration mine = theirs;
    mine.endpoint = Url::parse("HTTP://localhost:9000/");
    mine.appcastPath = "./appcast.xml";
    mine.publicBaseURL = Url::constant("https://downloads.example.com/example");
    w.c().setS3Configuration(mine);
    EXPECT_THAT(message(w.createToEnd()),
                testing::HasSubstr("is already the feed of \"Other\" (com.example.Other)"));
    EXPECT_FALSE(w.c().createdLocalApp());
    EXPECT_EQ(w.storedLocalApps().size(), 1u);
}

TEST(OnboardingController, TheTypedAccessKeyIsStoredWithTheAppAndARefusedAppLeavesNone) {
    Wizard w;
    w.c().selectHosting(AppType::s3);
    const S3Credentials typed{"AKIA", SecretText("typed secret")};
    // The form's keychain keeps the typed key to itself until the app is created, which is why the
    // real keychain is still empty on the next line.
    w.c().s3FormKeyChain()->setS3Credentials(typed, "com.example.Example");
    EXPECT_FALSE(w.keyChain->holdsS3("com.example.Example")) << "stored before the app";
    // The form reads back what was typed.
    EXPECT_EQ(w.c().s3FormKeyChain()->getS3Credentials("com.example.Example"), typed);

    // Refused: another app has the feed. The key written for it goes again.
    S3Configuration s3 = w.c().s3Configuration();
    s3.bucket = "releases";
    LocalAppRepository(w.storage, w.keyChain)
        .create(LocalApp{.bundleIdentifier = "com.example.Other",
                         .id = Uuid::random(),
                         .name = "Other",
                         .storage = StorageConfiguration{s3}});
    // Bucket, region and appcast path are now all those of the other app, so both would write to
    // one feed.
    w.c().setS3Configuration(s3);
    EXPECT_TRUE(w.createToEnd());
    EXPECT_FALSE(w.keyChain->holdsS3("com.example.Example"));

    // A prefix puts the feed elsewhere in the same bucket, which ends the conflict. The access key
    // is not typed again: the form still has it after the refusal.
    s3.pathPrefix = "example";
    w.c().setS3Configuration(s3);
    EXPECT_FALSE(w.createToEnd());
    ASSERT_EQ(w.storedLocalApps().size(), 2u);
    ASSERT_TRUE(w.keyChain->holdsS3("com.example.Example"));
    EXPECT_EQ(w.keyChain->getS3Credentials("com.example.Example"), typed);
    // The pending record covers only the time between writing the access key and saving the app,
    // so a finished creation leaves none.
    EXPECT_FALSE(w.storage->data(PendingS3Credentials::storageKey));
}

TEST(OnboardingController, ACutWhileCreatingTheSelfHostedAppLeavesItsAccessKeyOnlyWithTheApp) {
    enum class Cut { atTheKey, atTheList, afterTheList };
    const std::string bundle = "com.example.Example";
    // Six runs: each of the three cuts is followed once by settling before the app is set up
    // again, and once by setting it up again with the leftovers still in place.
    for (Cut cut : {Cut::atTheKey, Cut::atTheList, Cut::afterTheList})
        for (bool settledFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "cut " << static_cast<int>(cut)
                                            << (settledFirst ? ", settled first" : ", set up again first"));
            Wizard w;
            // The suite outlives each pass and the fixture clears only the app list, so a record
            // left by an earlier pass would otherwise leak into this one.
            w.storage->deleteValue(PendingS3Credentials::storageKey);
            w.c().selectHosting(AppType::s3);
            S3Configuration s3 = w.c().s3Configuration();
            s3.bucket = "releases";
            w.c().setS3Configuration(s3);
            w.c().s3FormKeyChain()->setS3Credentials({"AKIA", SecretText("secret")}, bundle);
            // The run ends at the cut: nothing it asks for afterwards takes effect.
            bool ended = false;
            // Once ended is set, each later write through the hooks throws as well. That stops the
            // controller's own clean-up from taking effect, just as it could not run in a process
            // that was killed.
            auto end = [&] {
                ended = true;
                throw std::runtime_error("killed");
            };
            w.keyChain->onS3Write = [&] {
                if (ended || cut == Cut::atTheKey)
                    end();
            };
            // The pending record is written before the list and removed after it. For afterTheList
            // the first write passes, because no app is stored yet; the removal finds the app in
            // the list and is cut. The hook runs before the change, so the record stays behind.
            w.storage->onWrite = [&](const std::string& key) {
                if (ended || (cut == Cut::atTheList && key == LocalAppRepository::storageKey) ||
                    (cut == Cut::afterTheList && key == PendingS3Credentials::storageKey &&
                     !w.storedLocalApps().empty()))
                    end();
            };
            const std::exception_ptr outcome = w.createToEnd();
            // Makes sure the cut was reached. Otherwise an ordinary complete creation would pass
            // the checks below and prove nothing.
            ASSERT_TRUE(ended) << (outcome ? message(outcome) : "created");
            // Both hooks would go on throwing, as ended is still true, so settling and the second
            // creation need them gone.
            w.keyChain->onS3Write = nullptr;
            w.storage->onWrite = nullptr;

            // The access key and the app must both be there or both be missing. A key without its
            // app gives true == false and fails, and so does an app without its key.
            auto leftEither = [&] { return w.keyChain->holdsS3(bundle) == !w.storedLocalApps().empty(); };
            auto settle = [&] {
                PendingS3Credentials::settle(*w.storage, *w.keyChain);
                EXPECT_TRUE(leftEither());
                EXPECT_FALSE(w.storage->data(PendingS3Credentials::storageKey));
            };
            if (settledFirst)
                settle(); // the next start
            // The same app created again by a new wizard.
            OnboardingController again(std::make_shared<APIClient>(Url::constant("http://127.0.0.1:9"),
                                                                   std::make_shared<FixedToken>()),
                                       w.keyChain, w.storage, w.c().bundleInfo(), w.dispatcher);
            // The new controller shares the keychain, storage and dispatcher of the first, so it
            // meets what the cut left. Only the form starts empty, hence the configuration and key
            // are entered again.
            again.selectHosting(AppType::s3);
            again.setS3Configuration(s3);
            again.s3FormKeyChain()->setS3Credentials({"AKIA", SecretText("secret")}, bundle);
            // The outcome is ignored, since the app may already be in the list from before the
            // cut. What counts is that the key is held afterwards, whatever this attempt answers.
            again.createS3App([](std::exception_ptr) {});
            w.dispatcher->drain();
            EXPECT_TRUE(w.keyChain->holdsS3(bundle));
            // Settling once more must not take the key away from an app that is now stored, even
            // when the first leftovers were never settled on their own.
            settle();
        }
}

TEST(OnboardingController, SelfHostingWithALegacyKeyStoresTheChosenPublicKeyInTheApp) {
    const PrivateKey legacy;
    for (bool importIt : {true, false}) {
        Wizard w;
        w.keyChain->legacyKey = SecretBytes(legacy.rawRepresentation());
        w.c().selectHosting(AppType::s3);
        // Creation counts as successful although the wizard still has a question to ask: unlike
        // service hosting, the app is saved first, without a public key, and the key is added
        // after the choice.
        EXPECT_EQ(w.createToEnd(), nullptr);
        EXPECT_EQ(w.c().currentStep(), OnboardingStep::importLegacyKey("com.example.Example"));
        ASSERT_EQ(w.storedLocalApps().size(), 1u);
        EXPECT_FALSE(w.storedLocalApps()[0].edDSAPublicKey);

        // Changed by another program while the wizard asks: the key's save keeps it.
        LocalAppRepository(w.storage, w.keyChain).change(w.storedLocalApps()[0].id, [](LocalApp& app) {
            app.storage.s3.region = "eu-central-1";
        });
        if (importIt)
            w.c().confirmImportLegacyKey();
        else
            w.c().generateNewKey();
        w.dispatcher->drain();
        const std::string chosen = w.publicKeyOf(w.storedKey());
        EXPECT_EQ(chosen == legacy.publicKey().baseEncoding(), importIt);
        ASSERT_EQ(w.storedLocalApps().size(), 1u);
        EXPECT_EQ(w.storedLocalApps()[0].edDSAPublicKey, chosen);
        // Shows that saving the key changes the stored app as it is now. Writing back the copy
        // from creation would have returned the region to us-east-1.
        EXPECT_EQ(w.storedLocalApps()[0].storage.s3.region, "eu-central-1");
        ASSERT_EQ(w.c().currentStep().kind(), Kind::backupKey);
        EXPECT_EQ(w.c().currentStep().app()->edDSAPublicKey(), chosen);
    }
}

TEST(OnboardingController, TheLegacyKeyIsCopiedByteForByteWhateverItsForm) {
    std::vector<std::uint8_t> legacyForm(96);
    // Fills the buffer with 96 different values, so a shortened, reordered or converted copy would
    // show. Index 36 gives 255, and index 37 gives 262, which the cast wraps to 6.
    for (std::size_t i = 0; i < legacyForm.size(); ++i)
        legacyForm[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // A freshly made key and the 96-byte form go through the same import, and neither may be
    // rewritten into the form of the other.
    for (const std::vector<std::uint8_t>& bytes : {PrivateKey().rawRepresentation(), legacyForm}) {
        Wizard w;
        w.keyChain->legacyKey = SecretBytes(bytes);
        w.createToEnd();
        w.c().confirmImportLegacyKey();
        w.dispatcher->drain();
        EXPECT_EQ(w.keyChain->keys.at("com.example.Example").reveal(), bytes);
        EXPECT_EQ(w.c().currentStep().privateKey().reveal(), base64Encode(bytes));
        EXPECT_EQ(w.c().currentStep().publicKey(), PrivateKey(bytes).publicKey().baseEncoding());
    }
}

TEST(OnboardingController, AFailedImportOrGenerationKeepsThePageAndStoresNothing) {
    // Each case breaks one point: reading the legacy key, accepting its five bytes as a key, or
    // storing the result, the last both for an import and for a new key.
    const struct {
        const char* name;
        std::function<void(WizardKeyChain&)> arrange;
        bool generate;
    } cases[] = {
        {"legacy unreadable", [](WizardKeyChain& k) { k.legacyReadFailure = KeychainError::userCanceled(); },
         false},
        {"legacy not a key",
         [](WizardKeyChain& k) { k.legacyKey = SecretBytes(std::vector<std::uint8_t>(5)); }, false},
        {"import refused",
         [](WizardKeyChain& k) { k.storeFailure = KeychainError::unableToStoreItem(-25299); }, false},
        {"generation refused",
         [](WizardKeyChain& k) { k.storeFailure = KeychainError::unableToStoreItem(-25299); }, true},
    };
    for (const auto& c : cases) {
        Wizard w;
        w.keyChain->legacyKey = SecretBytes(PrivateKey().rawRepresentation());
        w.createToEnd();
        // A copy and not a reference, because it is compared with the current step after the
        // failed choice.
        const OnboardingStep before = w.c().currentStep();
        ASSERT_EQ(before.kind(), Kind::importLegacyKey) << c.name;
        // Applied only once the question is on screen, so the failure hits the choice and not the
        // creation that led to it.
        c.arrange(*w.keyChain);
        if (c.generate)
            w.c().generateNewKey();
        else
            w.c().confirmImportLegacyKey();
        w.dispatcher->drain();
        EXPECT_TRUE(w.c().error()) << c.name;
        EXPECT_FALSE(w.c().isLoading()) << c.name;
        EXPECT_EQ(w.c().currentStep(), before) << c.name;
        EXPECT_TRUE(w.keyChain->keys.empty()) << c.name;
        // The app itself was saved before the question, so the list is not empty; it must still
        // lack a public key, or it would name one whose private half was never stored.
        EXPECT_FALSE(w.storedLocalApps()[0].edDSAPublicKey) << c.name;
    }
}

TEST(OnboardingController, TheKeychainIsNeverCalledOnTheUIThread) {
    const struct {
        const char* name;
        AppType hosting;
        bool withLegacyKey;
        std::function<void(OnboardingController&)> choose;
    } cases[] = {
        {"service, new key", AppType::tarvo, false, {}},
        {"service, legacy key imported", AppType::tarvo, true,
         [](OnboardingController& c) { c.confirmImportLegacyKey(); }},
        {"self-hosted, new key", AppType::s3, false, {}},
        {"self-hosted, legacy key replaced", AppType::s3, true,
         [](OnboardingController& c) { c.generateNewKey(); }},
    };
    for (const auto& c : cases) {
        Wizard w;
        if (c.withLegacyKey)
            w.keyChain->legacyKey = SecretBytes(PrivateKey().rawRepresentation());
        int calls = 0;
        int onUIThread = 0;
        // The hook runs on reads and writes of the app's and Sparkle's key items, not on S3 access
        // keys. A call made outside the dispatcher's work adds 1 to onUIThread.
        w.keyChain->onCall = [&] {
            ++calls;
            onUIThread += !w.dispatcher->inWork();
        };
        w.c().selectHosting(c.hosting);
        if (c.hosting == AppType::tarvo)
            w.registerToEnd();
        else
            w.createToEnd();
        // Cases without a legacy key have an empty function here: no question is asked, and the
        // first run already went through to the backup page.
        if (c.choose) {
            c.choose(w.c());
            w.dispatcher->drain();
        }
        EXPECT_EQ(w.c().currentStep().kind(), Kind::backupKey) << c.name;
        // The lower bound gives the next check its meaning, since onUIThread would also be 0 if
        // the hook had never run.
        EXPECT_GE(calls, 2) << c.name; // the key stored, then read back for the backup page
        EXPECT_EQ(onUIThread, 0) << c.name;
    }
}

TEST(OnboardingController, MovesForwardPageByPageAndCountsTheSteps) {
    Wizard w;
    const auto counter = [&] {
        return std::to_string(w.c().stepNumber()) + "/" + std::to_string(w.c().totalSteps());
    };
    // The total is 6 until full setup is chosen. That route adds the signing and notarization
    // pages, so the last page is 6/6 on the quick route and 8/8 on the full one.
    EXPECT_EQ(counter(), "1/6");
    w.c().selectHosting(AppType::tarvo);
    EXPECT_EQ(counter(), "2/6");
    w.registerToEnd();
    EXPECT_EQ(counter(), "3/6");
    // Copied out of the step, because the step is replaced by the next call and the app is needed
    // until the end.
    const App app = *w.c().currentStep().app();
    w.c().confirmKeyBackup(app, "PUBLIC");
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::configureSparkle(app, "PUBLIC"));
    EXPECT_EQ(counter(), "4/6");
    w.c().continueFromInfoPlist(app);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::fork(app));
    EXPECT_EQ(counter(), "5/6");
    w.c().selectQuickSetup(app);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::finish(app, false));
    EXPECT_EQ(counter(), "6/6");

    // Called from the finish page: the choice sets the step directly and does not require the
    // wizard to be on the fork page.
    w.c().selectFullSetup(app);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::codesign(app));
    EXPECT_EQ(counter(), "6/8");
    w.c().continueFromCodesign(app);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::notarization(app));
    EXPECT_EQ(counter(), "7/8");
    w.c().continueFromNotarization(app, std::nullopt);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::finish(app, true));
    EXPECT_EQ(counter(), "8/8");
    // No signing identity was chosen on the way, so passing both pages stored no settings.
    EXPECT_FALSE(w.storage->data(StorageControllerProtocol::releaseSettingsKey("com.example.Example")));
}

TEST(OnboardingController, SavesTheReleaseSettingsOnlyWithAnIdentityAndNeverEmptiesAStoredProfile) {
    const App app(serverApp("Example"));
    const std::string bundle = app.bundleIdentifier();
    const CodesignIdentity identity{
        .hash = "ABC", .name = "Developer ID Application: Dev (TEAM)", .teamID = "TEAM"};
    const ReleaseSettings stored{.codesignIdentity = {.hash = "OLD", .name = "old", .teamID = "OLD"},
                                 .keychainProfile = "stored-profile",
                                 .dmgEnabled = false,
                                 .showWatermark = true,
                                 .dmgBackgroundURL = Url::constant("file:///tmp/back.png")};

    Wizard w;
    w.storage->setReleaseSettings(stored, bundle);
    w.c().setSelectedCodesignIdentity(identity);
    w.c().continueFromCodesign(app);
    // Only the identity is replaced. The profile, the disk image choice, the watermark and the
    // background keep their stored values, and passing no profile on the next page leaves
    // stored-profile in place.
    ReleaseSettings expected = stored;
    expected.codesignIdentity = identity;
    EXPECT_EQ(w.storage->getReleaseSettings(bundle), expected); // the profile was not chosen yet
    w.c().continueFromNotarization(app, std::nullopt);
    EXPECT_EQ(w.storage->getReleaseSettings(bundle), expected);
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::finish(app, true));

    // Another bundle identifier, because settings are stored per bundle in the shared suite and
    // the ones saved above would otherwise be found here.
    const App second(serverApp("Second", Uuid::random(), "com.example.Second"));
    Wizard named;
    named.c().setSelectedCodesignIdentity(identity);
    named.c().continueFromCodesign(second);
    named.c().continueFromNotarization(second, "notary");
    EXPECT_EQ(named.c().notarizationProfileName(), "notary");
    // With nothing stored before, the settings are built from defaults: the disk image is on,
    // while watermark and background stay unset.
    EXPECT_EQ(named.storage->getReleaseSettings("com.example.Second"),
              (ReleaseSettings{.codesignIdentity = identity,
                               .keychainProfile = "notary",
                               .dmgEnabled = true,
                               .showWatermark = std::nullopt,
                               .dmgBackgroundURL = std::nullopt}));

    const App third(serverApp("Third", Uuid::random(), "com.example.Third"));
    Wizard skipped; // "Set up later": no identity, nothing written, even with a name
    skipped.c().continueFromCodesign(third);
    skipped.c().continueFromNotarization(third, "notary");
    EXPECT_FALSE(skipped.storage->getReleaseSettings("com.example.Third"));
    EXPECT_EQ(skipped.c().currentStep(), OnboardingStep::finish(third, true));
}

TEST(OnboardingController, AFailedSettingsWriteIsAnErrorAndThePageStays) {
    const App app(serverApp("Example"));
    Wizard w;
    w.c().selectFullSetup(app);
    w.c().setSelectedCodesignIdentity(
        CodesignIdentity{.hash = "A", .name = "Developer ID Application: A", .teamID = "T"});
    w.storage->failWrites = true;
    w.c().continueFromCodesign(app);
    EXPECT_EQ(message(w.c().error()), "The settings file cannot be written.");
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::codesign(app));

    // Writes work again for one call, so that the wizard reaches the notarization page before the
    // next failure.
    w.storage->failWrites = false;
    w.c().continueFromCodesign(app);
    w.storage->failWrites = true;
    // Clears the first error, so the check below can be met only by a new one.
    w.c().setError(nullptr);
    w.c().continueFromNotarization(app, "notary");
    EXPECT_TRUE(w.c().error());
    EXPECT_EQ(w.c().currentStep(), OnboardingStep::notarization(app));
}

TEST(OnboardingController, AnnouncesOnlyRealChangesAndEveryError) {
    Wizard w;
    std::vector<std::string> changes;
    auto connection = w.c().changed().connect([&](std::string_view name) { changes.emplace_back(name); });
    const Uuid id = Uuid::random();
    w.c().selectFullSetup(App(serverApp("One", id)));
    w.c().selectFullSetup(App(serverApp("Renamed", id))); // the same app: the same step
    // The name is empty already, so setting it again is not announced. The error is treated
    // differently: it is announced each time it is set, even from null to null.
    w.c().setNotarizationProfileName("");
    w.c().setError(nullptr);
    w.c().setError(nullptr);
    EXPECT_THAT(changes, testing::ElementsAre("currentStep", "error", "error"));
    // The handler writes into the local list, so it is detached before that list goes out of
    // scope.
    connection.disconnect();
}

TEST(OnboardingController, AnOutcomeAfterTheWizardClosedIsDropped) {
    Wizard w;
    w.c().registerApp();
    // The request is queued but has not run. Destroying the controller does not withdraw it: the
    // work still reaches the service, as the count of 1 shows, and only its outcome has nobody
    // left to receive it.
    w.controller.reset();
    w.dispatcher->drain(); // under ASan: nothing touches the closed wizard
    EXPECT_EQ(w.createRequests(), 1);
}

} // namespace
