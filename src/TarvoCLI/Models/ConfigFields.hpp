#pragma once

// The words that name configuration sections and fields on the command line, and the hosting
// choice of `setup`. Each is accepted only as its exact raw value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

enum class ConfigSection { release, s3, app };
enum class ReleaseField { codesignIdentity, keychainProfile, dmgEnabled, showWatermark, dmgBackground };
enum class S3Field { bucket, region, endpoint, pathPrefix, publicBaseURL, appcastPath };
enum class AppField {
    customDomain,
    releaseNotesURL,
    stripeSecretKey,
    stripeWebhookSecret,
    stripeManagedPayments
};
enum class HostingType { tarvo, s3 };

std::string toString(ConfigSection value);
std::string toString(ReleaseField value);
std::string toString(S3Field value);
std::string toString(AppField value);
std::string toString(HostingType value);

/// Every case in declaration order (also the order of help texts).
template <typename Field> const std::vector<Field>& allCases();

/// The case whose raw value is exactly `text`.
template <typename Field> std::optional<Field> fieldFromString(std::string_view text) {
    for (auto value : allCases<Field>())
        if (toString(value) == text)
            return value;
    return std::nullopt;
}

/// The raw values in order, for the parser's list of accepted values.
template <typename Field> std::vector<std::string> rawValues() {
    std::vector<std::string> values;
    for (auto value : allCases<Field>())
        values.push_back(toString(value));
    return values;
}

} // namespace tarvo

namespace tarvo {

/// A boolean word typed by the user, after Unicode lower-casing and without trimming: "true",
/// "yes" and "1" are true, "false", "no" and "0" false; anything else is absent.
std::optional<bool> parseBool(std::string_view text);

} // namespace tarvo
