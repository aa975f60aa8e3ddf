/*
 * Checks how a release run settles its packaging, signing and notarization before anything is
 * built, and what it shows the user about them. Harness supplies a mock settings store, one
 * installed identity and in-memory streams. A test adjusts options, variables or stored settings,
 * takes a run from run() and passes it to the resolution functions. Outcomes are mostly compared
 * as text through failureOf, which some tests also use to carry a successful value out by throwing
 * it.
 */
#include "TarvoCLI/Commands/Release/ReleaseSettingsResolution.hpp"

#include "Platform/Base64.hpp"
#include "TarvoCLI/Commands/Release/ReleaseCredentials.hpp"
#include "TarvoCLI/Commands/Release/ReleasePreparation.hpp"
#include "TarvoCLI/Output/CLIError.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCore/Services/Storage/MockStorageController.hpp"
#include "TarvoNotarization/CodesigningError.hpp"
#include "support/TempDir.hpp"

#include <gmock/gmock.h>

#include <sstream>

using namespace tarvo;
using testing::HasSubstr;

namespace {

const CodesignIdentity installed{"AAAA", "Developer ID Application: Example (TEAM1)", "TEAM1"};
// The environment never reports this identity as installed, so it plays the part of one that
// stored settings still name after it has gone from the machine.
const CodesignIdentity stale{"BBBB", "Developer ID Application: Old (TEAM2)", "TEAM2"};
const std::string id = "com.example.demo";

/// One release run over settings and identities of the test's choosing; text mode, nothing a
/// terminal, interactive only when asked.
struct Harness {
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream error;
    MockStorageController store;
    ReleaseOptions options;
    CommandEnvironment environment;
    bool interactive = false;

    // The environment keeps pointers to the streams, and one callback captures this, so a Harness
    // must stay where it was constructed. Each opening of the settings receives a copy of store as
    // it is at that moment, so values have to be stored before the settings are resolved.
    Harness() {
        environment.streams = {.input = &input, .output = &output, .error = &error};
        environment.openSettings = [this] { return std::make_unique<MockStorageController>(store); };
        environment.codesignIdentities = [] { return std::vector<CodesignIdentity>{installed}; };
    }
    void storeSettings(ReleaseSettings settings) { store.setReleaseSettings(settings, id); }
    // The run keeps seeing later changes to options, which the merge test relies on. The
    // interactive flag is handed to the output context here, so changing it afterwards has no
    // effect on an existing run. The Harness must outlive the run.
    ReleaseRun run() {
        return ReleaseRun{.options = options,
                          .environment = environment,
                          .ctx =
                              OutputContext::make(OutputFormat::text, interactive, environment.streams, {})};
    }
    // Sets all three values, since a partial set is an error and not an absent key. The key itself
    // is expected in base64.
    void setAPIKey() {
        environment.variables["ASC_API_KEY_ID"] = "KEY1";
        environment.variables["ASC_API_ISSUER"] = "issuer";
        environment.variables["ASC_API_KEY"] = base64Encode(std::string("p8"));
    }
};

// Returns "ok" when the call completes and the exception's text when it throws. A caller that
// needs a value back throws it as a runtime_error, so success and failure end up in one comparable
// string.
template <class F> std::string failureOf(F call) {
    try {
        call();
        return "ok";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

const ReleaseSettings storedDMG{
    .codesignIdentity = installed, .keychainProfile = "notary", .dmgEnabled = true, .showWatermark = true};

} // namespace

TEST(ReleaseSettingsResolution, MergesStoredSettingsWithTheOptions) {
    {
        Harness h; // nothing stored, nothing asked: a ZIP, and a background that goes unused
        h.options.dmgBackground = "bg.png";
        auto run = h.run();
        const auto resolved = ReleaseSettingsResolution::resolveReleaseSettings(run, id);
        EXPECT_FALSE(resolved.settings);
        EXPECT_FALSE(resolved.watermark);
        EXPECT_THAT(h.output.str(), HasSubstr("--dmg-background was ignored because no DMG will be built"));
    }
    {
        Harness h;
        h.storeSettings(storedDMG);
        // Refusing the disk image yields no settings at all, rather than the stored ones with
        // dmgEnabled turned off.
        h.options.noDmg = true;
        auto run = h.run();
        EXPECT_FALSE(ReleaseSettingsResolution::resolveReleaseSettings(run, id).settings);
    }
    {
        Harness h;
        h.storeSettings(storedDMG);
        auto run = h.run();
        auto resolved = ReleaseSettingsResolution::resolveReleaseSettings(run, id);
        EXPECT_EQ(resolved.settings, storedDMG);
        EXPECT_TRUE(resolved.watermark);
        // These changes reach the existing run and add up. The watermark option overrides the
        // stored true; the profile option then replaces "notary" with "other" while the stored
        // identity stays, and showWatermark is false because the earlier option still applies.
        h.options.watermark = false;
        EXPECT_FALSE(ReleaseSettingsResolution::resolveReleaseSettings(run, id).watermark);
        h.options.keychainProfile = "other";
        resolved = ReleaseSettingsResolution::resolveReleaseSettings(run, id);
        EXPECT_EQ(resolved.settings->keychainProfile, "other");
        EXPECT_EQ(resolved.settings->codesignIdentity, installed);
        EXPECT_FALSE(resolved.settings->showWatermark);
    }
    {
        Harness h; // a stored ZIP release ignores the background and stays a ZIP
        // Stored ZIP settings are returned, unlike the case with nothing stored, but the
        // background option does not switch them to a disk image.
        ReleaseSettings zip = storedDMG;
        zip.dmgEnabled = false;
        h.storeSettings(zip);
        h.options.dmgBackground = "bg.png";
        auto run = h.run();
        const auto resolved = ReleaseSettingsResolution::resolveReleaseSettings(run, id);
        EXPECT_FALSE(resolved.background);
        EXPECT_FALSE(resolved.settings->dmgEnabled);
        EXPECT_TRUE(std::holds_alternative<PackageFormat::Zip>(
            ReleaseSettingsResolution::packageFormat(resolved).value));
        EXPECT_THAT(h.output.str(), HasSubstr("--dmg-background was ignored"));
    }
}

TEST(ReleaseSettingsResolution, ADiskImageNeedsAnInstalledIdentityAndNotarizationOrItsRefusal) {
    const std::string noNotarization =
        "No notarization configured for this DMG release. Provide --keychain-profile, ASC API-key "
        "credentials "
        "(--asc-api-key-id/--asc-api-issuer/--asc-api-key or ASC_API_KEY_ID/ASC_API_ISSUER/ASC_API_KEY), or "
        "--skip-notarization.";
    struct Case {
        std::optional<std::string> identity;
        std::optional<std::string> profile;
        bool skip;
        bool apiKey;
        std::string outcome; // "ok:<profile>" or the failure
    };
    // The first row fails although one identity is installed: it is not picked on the user's
    // behalf. Skipping notarization gives "ok:" even with "notary" passed, so the given profile is
    // dropped. An API key also gives "ok:", since it satisfies the notarization requirement
    // without any profile.
    const std::vector<Case> cases = {
        {std::nullopt, "notary", false, false, "--codesign-identity is required for DMG releases"},
        {installed.name, std::nullopt, false, false, noNotarization},
        {installed.name, std::nullopt, true, false, "ok:"},
        {installed.name, "notary", true, false, "ok:"},
        {installed.name, std::nullopt, false, true, "ok:"},
        {installed.name, "notary", false, false, "ok:notary"},
        {"Developer ID Application: Nobody (X)", "notary", false, false,
         CodesigningError::identityNotFound("Developer ID Application: Nobody (X)").what()},
        // The identity is settled before the notarization is asked for.
        {"Developer ID Application: Nobody (X)", std::nullopt, false, false,
         CodesigningError::identityNotFound("Developer ID Application: Nobody (X)").what()},
    };
    for (const Case& c : cases) {
        Harness h;
        h.options.codesignIdentity = c.identity;
        h.options.keychainProfile = c.profile;
        h.options.skipNotarization = c.skip;
        if (c.apiKey)
            h.setAPIKey();
        auto run = h.run();
        // The checks inside run after a successful resolution; a failing row leaves the lambda
        // earlier with its own message. The thrown "ok:" text carries the resolved profile, so
        // "ok:notary" means that the profile was kept.
        std::string outcome = failureOf([&] {
            const auto resolved = ReleaseSettingsResolution::resolveReleaseSettings(run, id);
            EXPECT_EQ(resolved.settings->codesignIdentity, installed);
            EXPECT_TRUE(resolved.settings->dmgEnabled);
            throw std::runtime_error("ok:" + resolved.settings->keychainProfile);
        });
        EXPECT_EQ(outcome, c.outcome) << c.identity.value_or("-") << " " << c.profile.value_or("-");
    }

    EXPECT_EQ(failureOf([] { ReleaseSettingsResolution::validate(storedDMG, {installed}); }), "ok");
    // The identity matters to validation when a disk image is built. The stale one is refused
    // while dmgEnabled is true, and the same settings pass once it is false.
    ReleaseSettings old = storedDMG;
    old.codesignIdentity = stale;
    EXPECT_EQ(failureOf([&] { ReleaseSettingsResolution::validate(old, {installed}); }),
              CodesigningError::identityNotFound(stale.name).what());
    old.dmgEnabled = false;
    EXPECT_EQ(failureOf([&] { ReleaseSettingsResolution::validate(old, {installed}); }), "ok");
}

TEST(ReleaseSettingsResolution, ABackgroundIsCheckedBeforeAnythingIsBuilt) {
    test::TempDir home;
    // The file exists but holds plain text, so the failure comes from looking at its content. The
    // error must name the full path, which shows that the tilde was expanded with HOME from the
    // run's variables.
    home.write("bg.png", "not a picture");
    Harness h;
    h.storeSettings(storedDMG);
    h.environment.variables["HOME"] = home.path().string();
    h.options.dmgBackground = "~/bg.png";
    auto run = h.run();
    EXPECT_THAT(failureOf([&] { ReleaseSettingsResolution::resolveReleaseSettings(run, id); }),
                HasSubstr((home / "bg.png").string()));
}

TEST(ReleaseSettingsResolution, NotarizationPolicyAndCredentials) {
    // Builds a fresh run for each question and throws the description, so a policy such as
    // "Skipped" and a credentials error can be compared in the same way.
    const auto describe = [](Harness& h, const std::optional<ReleaseSettings>& settings) {
        auto run = h.run();
        return failureOf([&] {
            throw std::runtime_error(ReleaseSettingsResolution::notarizationDescription(
                ReleaseSettingsResolution::resolvedNotarizationPolicy(run, settings)));
        });
    };
    ReleaseSettings emptyProfile = storedDMG;
    emptyProfile.keychainProfile.clear();
    {
        Harness h;
        // Skipping wins over an API key, and an API key wins over a keychain profile: the same
        // storedDMG reads "notary", then "ASC API key (KEY1)", then "Skipped". An empty profile
        // counts as none.
        EXPECT_EQ(describe(h, storedDMG), "notary");
        EXPECT_EQ(describe(h, emptyProfile), "Skipped");
        EXPECT_EQ(describe(h, std::nullopt), "Skipped");
        h.setAPIKey();
        EXPECT_EQ(describe(h, storedDMG), "ASC API key (KEY1)");
        h.options.skipNotarization = true;
        EXPECT_EQ(describe(h, storedDMG), "Skipped");
    }
    const std::string incomplete = "Incomplete ASC API key. Provide all of --asc-api-key-id/--asc-api-issuer/"
                                   "--asc-api-key (or ASC_API_KEY_ID/ASC_API_ISSUER/ASC_API_KEY).";
    {
        Harness h; // option and variables mix, value by value; an empty option counts as absent
        // The id comes from the option and the issuer from the variable, because the empty option
        // is passed over. The first check fails since the key is still missing, and adding it
        // completes the set as OPT1. In the last check a trailing line break is enough for the key
        // to be refused.
        h.options.ascApiKeyId = "OPT1";
        h.options.ascApiIssuer = "";
        h.environment.variables["ASC_API_ISSUER"] = "issuer";
        EXPECT_EQ(describe(h, std::nullopt), incomplete);
        h.environment.variables["ASC_API_KEY"] = base64Encode(std::string("p8"));
        EXPECT_EQ(describe(h, std::nullopt), "ASC API key (OPT1)");
        h.environment.variables["ASC_API_KEY"] = "cDg=\n";
        EXPECT_EQ(describe(h, std::nullopt),
                  "ASC_API_KEY is not valid base64. Encode your key with `base64 < "
                  "AuthKey_XXXXXXXXXX.p8 | pbcopy`.");
    }
}

TEST(ReleaseSettingsResolution, ExportSigningAndItsEscalation) {
    using Signing = ArchiveExporter::Signing;
    // Has the same id, issuer and bytes as the notarization credentials further down, so the
    // signing derived from those can be compared with it for equality.
    const ASCAuthenticationKey key("KEY1", "issuer", SecretBytes(std::vector<std::uint8_t>{1, 2}));
    Harness h;
    h.storeSettings(storedDMG);
    BundleInfo info{.url = Url::fromFilePath("/w/Demo.app", true), .name = "Demo", .identifier = id};
    // The interactive flag has to be set before h.run(), which builds the output context from it.
    const auto decide = [&](bool interactive, bool identityOption, bool withSettings) {
        h.interactive = interactive;
        h.options.codesignIdentity =
            identityOption ? std::optional<std::string>(installed.name) : std::nullopt;
        auto run = h.run();
        run.importedBundle = ImportedBundle{ImportedBundle::App{info}};
        if (withSettings)
            run.settings.settings = storedDMG;
        return ReleaseSettingsResolution::exportSigning(run);
    };
    const Signing manualStored{Signing::Manual{installed.name, {}}};
    // Settings in the run lead to manual signing with their identity, without a provisioning
    // profile. In an interactive run this happens when the identity was also given as an option;
    // otherwise no signing is decided. Without settings in the run there is none either.
    EXPECT_EQ(decide(false, false, true), manualStored);
    EXPECT_EQ(decide(true, true, true), manualStored);
    EXPECT_EQ(decide(true, false, true), std::nullopt);
    EXPECT_EQ(decide(false, false, false), std::nullopt);
    {
        auto run = h.run();
        run.importedBundle = ImportedBundle{ImportedBundle::App{info}};
        run.settings.settings = storedDMG;
        // A resolved profile replaces the identity from the settings with its own and maps the
        // bundle identifier to its UUID. An authentication key for the archive then outranks both
        // and makes the signing automatic.
        run.provisioningProfile = ResolvedProvisioningProfile{"Developer ID Application: P", "UUID-1", "T"};
        EXPECT_EQ(ReleaseSettingsResolution::exportSigning(run),
                  (Signing{Signing::Manual{"Developer ID Application: P", {{id, "UUID-1"}}}}));
        run.archiveAuthentication = key;
        EXPECT_EQ(ReleaseSettingsResolution::exportSigning(run), (Signing{Signing::Automatic{key}}));
    }

    const NotarizationCredentials apiKey{
        NotarizationCredentials::APIKey{"KEY1", "issuer", SecretBytes({1, 2})}};
    const NotarizationCredentials profile{NotarizationCredentials::KeychainProfile{"notary"}};
    const Signing escalated{Signing::Automatic{key}};
    // Here after is the signing of the export that failed, and an empty expected means that no
    // further attempt is made.
    struct Case {
        std::optional<Signing> after;
        std::optional<NotarizationCredentials> credentials;
        std::optional<Signing> expected;
    };
    // Escalation needs API-key credentials and a failed attempt that used neither an API key nor a
    // provisioning profile. Automatic signing without a key is therefore raised to signing with
    // it, while automatic signing that already had the key would just repeat itself. A keychain
    // profile cannot be turned into export authentication, so it gives no retry.
    const std::vector<Case> cases = {
        {std::nullopt, apiKey, escalated},
        {Signing{Signing::Automatic{}}, apiKey, escalated},
        {manualStored, apiKey, escalated},
        {Signing{Signing::Automatic{key}}, apiKey, std::nullopt},
        {Signing{Signing::Manual{"x", {{id, "UUID"}}}}, apiKey, std::nullopt},
        {manualStored, profile, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReleasePreparation::escalatedExportSigning(c.after, c.credentials), c.expected);
}

TEST(ReleaseSettingsResolution, SummaryTablesInTextModeOnly) {
    Harness h;
    auto run = h.run();
    const NotarizationPolicy apiKey{
        NotarizationPolicy::Notarize{{NotarizationCredentials::APIKey{"KEY1", "issuer", SecretBytes({1})}}}};
    ReleaseSettingsResolution::displayReleaseSettings(storedDMG, apiKey, ImportedBundle::Kind::app, run.ctx);
    // Values start two spaces after the longest label. "Codesign Identity" has 17 characters, so
    // the shorter labels are padded to column 19. A blank line surrounds the table on both sides.
    EXPECT_EQ(h.output.str(),
              "\nRelease Settings\nSetting            Value\nPackage Format     DMG\nCodesign Identity  " +
                  installed.name + "\nNotarization       ASC API key (KEY1)\n\n");
    // Empties the captured output so that the next comparison sees just what follows. An override
    // with no values prints nothing, not even a heading.
    h.output.str("");
    ReleaseSettingsResolution::displayVersionOverride({}, std::nullopt, run.ctx);
    EXPECT_EQ(h.output.str(), "");
    // The build number has 14 digits and does not fit in 32 bits.
    ReleaseSettingsResolution::displayVersionOverride({20261226183000, "2.0"}, BuildNumber::timestamp(),
                                                      run.ctx);
    EXPECT_EQ(h.output.str(),
              "\nVersion Override\nSetting            Value\nBuild Number       20261226183000 "
              "(timestamp)\nMarketing Version  2.0\n\n");

    std::istringstream input;
    std::ostringstream out, err;
    const auto json =
        OutputContext::make(OutputFormat::json, false, {.input = &input, .output = &out, .error = &err}, {});
    // In JSON mode both tables stay silent on both streams, so they cannot mix with the record a
    // caller parses.
    ReleaseSettingsResolution::displayReleaseSettings(std::nullopt, {NotarizationPolicy::Skip{}},
                                                      ImportedBundle::Kind::app, json);
    ReleaseSettingsResolution::displayVersionOverride({5, std::nullopt}, BuildNumber::automatic(), json);
    EXPECT_EQ(out.str() + err.str(), "");
}

TEST(ReleaseSettingsResolution, SettingsThatCannotBeReadStopTheRunInsteadOfReadingAsNone) {
    // A member of a newer version's kind, and a value that is no JSON at all.
    const std::string unreadable[] = {
        R"json({"codesignIdentity":{"hash":"AAAA","name":"Developer ID Application: Example (TEAM1)","teamID":"TEAM1"},"keychainProfile":"notary","dmgEnabled":"always"})json",
        "\x01 damaged",
    };
    for (const std::string& bytes : unreadable) {
        SCOPED_TRACE(bytes);
        Harness h;
        // Writes the raw bytes under the key that the settings are read from, since the typed
        // setter could not produce such a value.
        h.store.setData(StorageControllerProtocol::releaseSettingsKey(id), bytes);
        auto run = h.run();
        EXPECT_EQ(
            failureOf([&] { ReleaseSettingsResolution::resolveReleaseSettings(run, id); }),
            "The stored value releaseSettings.com.example.demo in the Tarvo settings cannot be read (it may "
            "come from a newer version of Tarvo, or be damaged); it is kept as it is.");
        // The failed read must leave the stored bytes untouched, as the message promises, and not
        // replace them with defaults.
        EXPECT_EQ(h.store.data(StorageControllerProtocol::releaseSettingsKey(id)), bytes);
        // A run that packages no disk image needs none of them.
        h.options.noDmg = true;
        auto zip = h.run();
        EXPECT_FALSE(ReleaseSettingsResolution::resolveReleaseSettings(zip, id).settings);
    }
}
