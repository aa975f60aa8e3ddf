/*
 * Builds the service's web addresses from values fixed in the build and from one user setting.
 * serverURL() chooses the base address anew on each call, and the download, webhook and checkout
 * addresses are appended to its result, so they follow a changed setting; the website, help and
 * contact addresses do not depend on it. serverURL() and ignoredServerURL() put the setting
 * through the same parse and token test, and a change to one must be made in the other or the user
 * is told the wrong thing.
 */
#include "TarvoCore/Extensions/ServiceURL.hpp"

#include "BuildConfig.hpp"
#include "Platform/HttpRedirects.hpp"
#include "Platform/Log.hpp"
#include "Platform/PreferencesSuite.hpp"

namespace tarvo {

namespace {

// Each built-in address is parsed once, at first use: one that does not parse is a build
// mistake and stops the program (Url::constant throws).
const Url& builtInApi() {
    static const Url url = Url::constant(build::apiBaseUrl);
    return url;
}
const Url& builtInWebsite() {
    static const Url url = Url::constant(build::websiteUrl);
    return url;
}
const Url& builtInHelp() {
    static const Url url = Url::constant(build::helpUrl);
    return url;
}
const Url& builtInContact() {
    static const Url url = Url::constant(std::string("mailto:") + build::supportEmail);
    return url;
}

/// The bearer token goes to this address: only over TLS, or to this computer.
bool isSafeForToken(const Url& url) {
    const std::optional<std::string> scheme = url.scheme();
    const std::optional<std::string> host = url.host();
    if (!scheme || !host || host->empty())
        return false;
    // With https the host does not matter, while http needs a loopback host. Another scheme is
    // refused even for this computer.
    return *scheme == "https" || (*scheme == "http" && isLoopbackHost(*host));
}

Url helpPageFor(std::string_view segment) { return ServiceURL::helpURL().appendingPathComponent(segment); }

} // namespace

Url ServiceURL::defaultServerURL() { return builtInApi(); }

namespace {

std::optional<std::string> serverURLSetting() {
    // Without a shared suite the standard preferences are read instead.
    std::optional<PreferencesSuite> suite = PreferencesSuite::named(PreferencesSuite::sharedSuiteName);
    const PreferencesSuite prefs = suite ? *suite : PreferencesSuite::standard();
    try {
        return prefs.string("serverURL");
    } catch (const PreferencesError& error) {
        // The default service then; every command that reads the settings says the file cannot
        // be read, and nothing is written over it.
        Log("settings").error("{}", error.what());
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> ServiceURL::ignoredServerURL() {
    // A setting that is unset or cannot be read gives nothing here, so it is not reported as
    // ignored.
    std::optional<std::string> text = serverURLSetting();
    if (!text)
        return std::nullopt;
    std::optional<Url> url = Url::parse(*text);
    if (url && isSafeForToken(*url))
        return std::nullopt;
    // The stored text is returned rather than a Url, because it may be text that did not parse.
    return text;
}

Url ServiceURL::serverURL() {
    // Unset, unreadable, unparsable and refused settings all end at the default below. Of these,
    // only the refused address is logged here; an unreadable one was already logged while reading.
    if (std::optional<std::string> text = serverURLSetting()) {
        if (std::optional<Url> url = Url::parse(*text)) {
            if (isSafeForToken(*url))
                return *url;
            Log("app").error(
                "Ignoring serverURL {}: the service is reached over https only (or http to this computer)",
                *text);
        }
    }
    return defaultServerURL();
}

Url ServiceURL::websiteURL() { return builtInWebsite(); }
Url ServiceURL::helpURL() { return builtInHelp(); }
Url ServiceURL::contactURL() { return builtInContact(); }

Url ServiceURL::appDownloadLink(const std::string& bundleIdentifier) {
    return serverURL().appendingPathComponent("v1/apps/" + bundleIdentifier + "/download");
}

Url ServiceURL::stripeWebhookURL(const std::string& bundleIdentifier) {
    return serverURL().appendingPathComponent("v1/webhooks/stripe/" + bundleIdentifier);
}

Url ServiceURL::productCheckoutURL(const Uuid& productId) {
    return serverURL().appendingPathComponent("/v1/checkout/" + productId.toString());
}

// Each expansion defines one accessor with its own static, so the page address is built at the
// first call and the returned reference stays valid afterwards. The member must also be declared
// in ServiceURL::help, and the segment is what is appended to the help address.
#define TARVO_HELP_PAGE(member, segment)                                                                     \
    const Url& ServiceURL::help::member() {                                                                  \
        static const Url page = helpPageFor(segment);                                                        \
        return page;                                                                                         \
    }
TARVO_HELP_PAGE(cli, "command-line")
TARVO_HELP_PAGE(codesigning, "codesigning")
TARVO_HELP_PAGE(customDomain, "custom-domain")
TARVO_HELP_PAGE(s3, "s3-bucket")
TARVO_HELP_PAGE(dmg, "dmg-creation")
TARVO_HELP_PAGE(keyManagement, "key-management")
TARVO_HELP_PAGE(sparkle, "sparkle")
TARVO_HELP_PAGE(licensing, "licensing")
TARVO_HELP_PAGE(licensingGuide, "licensing-guide")
TARVO_HELP_PAGE(postArchive, "xcode-post-archive-action")
TARVO_HELP_PAGE(productSettings, "products")
TARVO_HELP_PAGE(provisioningProfiles, "provisioning-profiles")
#undef TARVO_HELP_PAGE

} // namespace tarvo
