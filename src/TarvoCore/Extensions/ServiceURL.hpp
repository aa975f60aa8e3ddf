#pragma once

// Every address of the service outside the API client's REST paths: the API base URL (with
// the per-user "serverURL" override), the website, the help pages, the support contact, and
// the licensing and download addresses derived from the base URL.

#include "Platform/Url.hpp"
#include "Platform/Uuid.hpp"

#include <optional>
#include <string>

namespace tarvo {

struct ServiceURL {
    /// The "serverURL" text of the shared suite when it is set, parses and is safe to send the
    /// token to (https, or http to this computer); the built-in API base URL otherwise. Read anew
    /// on every call.
    static Url serverURL();
    /// The "serverURL" text when it is set but serverURL() does not take it (it does not parse,
    /// or the token would travel in clear); nothing otherwise. For telling the user once.
    static std::optional<std::string> ignoredServerURL();
    /// The built-in API base URL.
    static Url defaultServerURL();
    static Url websiteURL();
    static Url helpURL();
    /// "mailto:" and the support address.
    static Url contactURL();

    static Url appDownloadLink(const std::string& bundleIdentifier);
    /// The endpoint a user enters in Stripe as the webhook of an app.
    static Url stripeWebhookURL(const std::string& bundleIdentifier);
    /// The page where the user's customers buy a licence for the product.
    static Url productCheckoutURL(const Uuid& productId);

    /// The help pages by topic, each made once.
    struct help {
        static const Url& cli();
        static const Url& codesigning();
        static const Url& customDomain();
        static const Url& s3();
        static const Url& dmg();
        static const Url& keyManagement();
        static const Url& sparkle();
        static const Url& licensing();
        static const Url& licensingGuide();
        static const Url& postArchive();
        static const Url& productSettings();
        static const Url& provisioningProfiles();
    };
};

} // namespace tarvo
