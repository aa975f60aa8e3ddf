#pragma once

#include "Models/Release.hpp"
#include "Models/Secret.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo {

/// A service-hosted app, as the service reports it. The two Stripe secrets stay in memory:
/// encoding never writes them; decoding still reads them from objects that carry them.
struct ServerApp {
    Uuid id;
    std::string name;
    std::string bundleIdentifier;
    std::optional<std::string> edDSAPublicKey;
    std::optional<Url> fullReleaseNotesURL;
    std::optional<Url> iconURL;
    Url appcastURL;
    std::optional<std::string> customDomain;
    std::optional<std::string> licensePublicKey;
    std::optional<SecretText> stripeSecretKey;
    std::optional<SecretText> stripeWebhookSecret;
    bool stripeManagedPayments = false;
    std::vector<Release> releases;
    /// The releases the service listed that could not be read: shown as a notice, never taken
    /// for absent. In memory only.
    std::vector<json::UnreadableEntry> unreadableReleases;

    /// "https://" + the appcast URL's host (the service's API host when it has none) +
    /// "/v1/apps/" + the bundle identifier + "/download"; absent when that text is no URL.
    std::optional<Url> downloadURL() const;

    static ServerApp mock();
    /// Reads the Stripe secrets when the object carries them.
    static ServerApp fromJson(const Json& in);

    bool operator==(const ServerApp&) const = default;
};

void to_json(Json& out, const ServerApp& app);

} // namespace tarvo
