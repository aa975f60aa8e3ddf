/*
 * Declares the command line of the release command and keeps what was parsed. configure binds the
 * parser to this object's members, parsing fills them, and finishParsing must then run on the same
 * parser to settle the watermark choice, which depends on flag order. textValues afterwards
 * exposes the text options by name for checks such as checkOptionText. Rules that depend on the
 * kind of input or on several options together are left to later steps, because the parser sees
 * one option at a time.
 */
#include "TarvoCLI/Commands/Release/ReleaseOptions.hpp"

#include <CLI/CLI.hpp>

namespace tarvo {

const char* ReleaseOptions::abstract() { return "Build, sign, notarize, and publish an app release"; }

// The adjacent literals join into one string, so each line needs its own "\n"; the last has none.
// The examples repeat option names as plain text, so a renamed option has to be changed here as
// well as in configure.
std::string ReleaseOptions::discussion() {
    return "EXAMPLES:\n"
           "  # App bundle or DMG\n"
           "  tarvo release /path/to/App.app\n"
           "  tarvo release /path/to/App.dmg\n"
           "\n"
           "  # Xcode project or workspace (requires --scheme)\n"
           "  tarvo release /path/to/App.xcodeproj --scheme MyApp\n"
           "  tarvo release /path/to/App.xcworkspace --scheme MyApp\n"
           "\n"
           "  # Auto-discover project in current directory\n"
           "  tarvo release --scheme MyApp\n"
           "\n"
           "  # Xcode archive\n"
           "  tarvo release /path/to/App.xcarchive\n"
           "\n"
           "  # With release notes\n"
           "  tarvo release /path/to/App.app --release-notes \"Bug fixes and improvements\"\n"
           "\n"
           "  # Publish to a named channel (e.g. beta)\n"
           "  tarvo release /path/to/App.app --channel beta\n"
           "\n"
           "  # Build artifact locally without uploading\n"
           "  tarvo release /path/to/App.app --output .\n"
           "\n"
           "  # Machine-readable output for CI\n"
           "  tarvo release /path/to/App.app --format json\n"
           "\n"
           "The release command handles the complete app distribution workflow:\n"
           "\n"
           "1. Import - Accepts .app bundles, .dmg files, .zip archives, Xcode archives,\n"
           "   or builds directly from Xcode projects/workspaces\n"
           "2. Code Sign - Signs the app with your Developer ID certificate\n"
           "3. Create DMG - Packages the app into a DMG with a custom background\n"
           "4. Notarize - Submits to Apple for notarization and staples the ticket\n"
           "5. Upload - Uploads and distributes the release via Tarvo\n"
           "\n"
           "When no path is provided, auto-discovers .xcodeproj in the current directory.\n"
           "\n"
           "Release types:\n"
           "- Standard releases are published immediately to all users\n"
           "- Channel releases (--channel beta) are distributed to that channel's subscribers only\n"
           "- Critical releases (--critical) prompt users to update immediately\n"
           "- Phased rollout (--phased-rollout) gradually releases to users\n"
           "- Draft releases (--draft) are uploaded but not published";
}

// The parser keeps references to the members and the callbacks capture this, so the object must
// stay at the same address, alive, until parsing is over. Copying it after this call would leave
// the parser writing to the first object.
void ReleaseOptions::configure(CLI::App& app) {
    // Without this argument the optional stays empty, which is what sends
    // ReleaseInput::resolveInputURL looking for a project in the working directory.
    app.add_option("path", path,
                   "Path to app bundle, DMG, ZIP, Xcode archive, Xcode project, or Xcode workspace");
    // Parsing accepts a project without a scheme, because the kind of input is not known until the
    // path has been resolved.
    app.add_option("--scheme", scheme, "Scheme to build (required for Xcode projects/workspaces)");
    app.add_option("--release-notes", releaseNotes, "Release notes");
    app.add_option("--channel", channel,
                   "Publish to a named channel (e.g. beta). Omit for the stable channel.");
    // Kept apart from channel here; ReleaseInput::resolveChannel merges the two and refuses a
    // contradiction.
    app.add_flag("--beta", beta, "[Deprecated] Shorthand for --channel beta. Mark as a beta release.");
    app.add_flag("--phased-rollout", phasedRollout, "Enable phased rollout");
    app.add_flag("--critical", critical, "Mark as a critical update");
    app.add_flag("--draft", draft, "Create as draft (not published)");
    app.add_option("--codesign-identity", codesignIdentity,
                   "Codesign identity name (e.g., 'Developer ID Application: Company (TeamID)')");
    app.add_option("--keychain-profile", keychainProfile, "Keychain profile for notarization");
    app.add_flag("--no-dmg", noDmg, "Output as ZIP instead of DMG (skips codesigning and notarization)");
    // Two flags; which of them came last on the command line is read from the parse order.
    watermarkFlag_ =
        app.add_flag("--watermark", watermarkGiven_, std::string("Keep the watermark on the DMG background"));
    noWatermarkFlag_ = app.add_flag(
        "--no-watermark", noWatermarkGiven_,
        std::string("Leave the watermark off the DMG background (without either flag, the stored "
                    "show-watermark setting decides)"));
    app.add_option(
        "--dmg-background", dmgBackground,
        "Custom DMG background image (PNG, JPG, or TIFF). Overrides the stored dmg-background config.");
    // Read by confirmUnnotarizedRelease, where it answers the question in text mode and lifts the
    // refusal in JSON mode.
    app.add_flag("--skip-notarization", skipNotarization,
                 "Skip notarization (not recommended for public distribution)");
    app.add_option("-o,--output", output, "Output directory for the built artifact (skips upload)");
    // This and the secret are stored just as given. The environment and keychain fallbacks that
    // the help mentions belong to resolveS3Credentials, so an empty optional here means "look
    // further", not "no key".
    app.add_option("--s3-access-key-id", s3AccessKeyId,
                   "S3 access key ID (overrides keychain; or set AWS_ACCESS_KEY_ID)");
    app.add_option("--s3-secret-access-key", s3SecretAccessKey,
                   "S3 secret access key (overrides keychain; or set AWS_SECRET_ACCESS_KEY)");
    // Adds its own options to the same parser and keeps their values in its own fields. textValues
    // reads those fields one by one, so a text option added there needs a row in that table too.
    s3Destination.configure(app);
    // The IsMember check runs before the callback, so text outside the two names ends parsing with
    // an error and never reaches the fallback to text.
    app.add_option_function<std::string>(
           "--format",
           [this](const std::string& text) {
               format = outputFormatFromString(text).value_or(OutputFormat::text);
           },
           "Output format (text, json)")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_option("--sparkle-private-key", sparklePrivateKey,
                   "Sparkle EdDSA private key, base64 (or set SPARKLE_PRIVATE_KEY)");
    app.add_option("--asc-api-key-id", ascApiKeyId,
                   "App Store Connect API key ID for notarization and provisioning (or ASC_API_KEY_ID)");
    app.add_option("--asc-api-issuer", ascApiIssuer,
                   "App Store Connect API issuer ID for notarization and provisioning (or ASC_API_ISSUER)");
    app.add_option(
        "--asc-api-key", ascApiKey,
        "App Store Connect API key, base64 .p8, for notarization and provisioning (or ASC_API_KEY)");
    app.add_option(
        "--provisioning-profile", provisioningProfile,
        "Provisioning profile (.provisionprofile) for offline signing when entitlements require one, "
        "e.g. Associated Domains (or set TARVO_PROVISIONING_PROFILE, base64). Requires an Xcode "
        "project, workspace, or archive.");
    // Converted while parsing, so a bad value is refused before any work begins. For "abc",
    // fromArgument gives nothing and the ValidationError ends the parse; the member is therefore
    // left empty after a successful parse just when the option was not given.
    app.add_option_function<std::string>(
        "--build-number",
        [this](const std::string& text) {
            buildNumber = BuildNumber::fromArgument(text);
            if (!buildNumber)
                throw CLI::ValidationError("--build-number",
                                           "must be a positive integer, 'timestamp' or 'auto': " + text);
        },
        "Build number: a positive integer, 'timestamp' for yyyyMMddHHmmss in UTC, or 'auto' for one past the "
        "highest released build number. Requires building from an Xcode project or workspace.");
    app.add_option(
        "--marketing-version", marketingVersion,
        "Marketing version (CFBundleShortVersionString), e.g. 1.2.3. Requires building from an Xcode "
        "project or workspace.");
    app.add_option(
        "--bundle-id", bundleId,
        "App bundle identifier, e.g. com.example.app. Skips the xcodebuild query that otherwise reads "
        "it from the scheme when resolving --build-number auto. Requires building from an Xcode "
        "project or workspace.");
    app.add_flag("--non-interactive", nonInteractive,
                 "Fail instead of prompting; auto-enabled when CI is set");
}

// Must run after parsing, with the App that configure was given: the two stored option pointers
// are compared by address with that parser's own options.
void ReleaseOptions::finishParsing(const CLI::App& app) {
    // Cleared first so that a repeated call does not keep an earlier answer. With neither flag it
    // stays empty, which leaves the decision to the stored setting.
    watermark.reset();
    // The parse order has an entry for each occurrence, and later ones overwrite earlier ones:
    // "--watermark --no-watermark" ends as false, and a further "--watermark" makes it true again.
    for (const CLI::Option* option : app.parse_order()) {
        if (option == watermarkFlag_)
            watermark = true;
        else if (option == noWatermarkFlag_)
            watermark = false;
    }
}

// The pointers lead into this object, so the list must not outlive it. Unset options are listed
// too, and a reader has to test each optional before using its text.
std::vector<std::pair<std::string, const std::optional<std::string>*>> ReleaseOptions::textValues() const {
    // A new text option needs a row here, or checkOptionText will not see it. The order matters as
    // well, since that check stops at the first invalid value. The name "path" is compared
    // literally there to word its message. --format and --build-number are absent because they are
    // stored as converted values, not as text.
    return {
        {"path", &path},
        {"--scheme", &scheme},
        {"--release-notes", &releaseNotes},
        {"--channel", &channel},
        {"--codesign-identity", &codesignIdentity},
        {"--keychain-profile", &keychainProfile},
        {"--dmg-background", &dmgBackground},
        {"--output", &output},
        {"--s3-access-key-id", &s3AccessKeyId},
        {"--s3-secret-access-key", &s3SecretAccessKey},
        {"--s3-bucket", &s3Destination.s3Bucket},
        {"--s3-region", &s3Destination.s3Region},
        {"--s3-public-url", &s3Destination.s3PublicUrl},
        {"--s3-endpoint", &s3Destination.s3Endpoint},
        {"--s3-path-prefix", &s3Destination.s3PathPrefix},
        {"--s3-appcast-path", &s3Destination.s3AppcastPath},
        {"--sparkle-private-key", &sparklePrivateKey},
        {"--asc-api-key-id", &ascApiKeyId},
        {"--asc-api-issuer", &ascApiIssuer},
        {"--asc-api-key", &ascApiKey},
        {"--provisioning-profile", &provisioningProfile},
        {"--marketing-version", &marketingVersion},
        {"--bundle-id", &bundleId},
    };
}

} // namespace tarvo
