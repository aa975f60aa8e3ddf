/*
 * Holds the spelling of each configuration word and the list of cases for each enum. The header's
 * fieldFromString and rawValues combine the two: they walk allCases and call toString on each
 * entry, so parsing and help share one source. A new enumerator therefore needs both a spelling
 * and a list entry here. A separate function reads boolean words.
 */
#include "TarvoCLI/Models/ConfigFields.hpp"

namespace tarvo {

// The switches in these overloads have no default, so the compiler can warn about an enumerator
// without a spelling. The return after the switch is reached only by a value outside the enum and
// gives an empty string.
std::string toString(ConfigSection value) {
    switch (value) {
    case ConfigSection::release:
        return "release";
    case ConfigSection::s3:
        return "s3";
    case ConfigSection::app:
        return "app";
    }
    return {};
}

std::string toString(ReleaseField value) {
    switch (value) {
    case ReleaseField::codesignIdentity:
        return "codesign-identity";
    case ReleaseField::keychainProfile:
        return "keychain-profile";
    case ReleaseField::dmgEnabled:
        return "dmg-enabled";
    case ReleaseField::showWatermark:
        return "show-watermark";
    case ReleaseField::dmgBackground:
        return "dmg-background";
    }
    return {};
}

std::string toString(S3Field value) {
    switch (value) {
    case S3Field::bucket:
        return "bucket";
    case S3Field::region:
        return "region";
    case S3Field::endpoint:
        return "endpoint";
    case S3Field::pathPrefix:
        return "path-prefix";
    case S3Field::publicBaseURL:
        // The spelling differs from the enumerator's name; users type "public-url", so deriving
        // one from the other would break existing command lines.
        return "public-url";
    case S3Field::appcastPath:
        return "appcast-path";
    }
    return {};
}

std::string toString(AppField value) {
    switch (value) {
    case AppField::customDomain:
        return "custom-domain";
    case AppField::releaseNotesURL:
        return "release-notes-url";
    case AppField::stripeSecretKey:
        return "stripe-secret-key";
    case AppField::stripeWebhookSecret:
        return "stripe-webhook-secret";
    case AppField::stripeManagedPayments:
        return "stripe-managed-payments";
    }
    return {};
}

// Any value other than tarvo is spelled "s3", so a third hosting type would need its own branch.
std::string toString(HostingType value) { return value == HostingType::tarvo ? "tarvo" : "s3"; }

// The template argument is deduced from the return type. The header gives the template no body, so
// using allCases with an enum that has no specialization here compiles but does not link. The
// static vector is built on the first call and lives until the program ends, which keeps the
// returned reference valid.
template <> const std::vector<ConfigSection>& allCases() {
    static const std::vector<ConfigSection> cases = {ConfigSection::release, ConfigSection::s3,
                                                     ConfigSection::app};
    return cases;
}

// An enumerator left out of this list would still convert to text, but fieldFromString would not
// accept that text and rawValues would not offer it.
template <> const std::vector<ReleaseField>& allCases() {
    static const std::vector<ReleaseField> cases = {ReleaseField::codesignIdentity,
                                                    ReleaseField::keychainProfile, ReleaseField::dmgEnabled,
                                                    ReleaseField::showWatermark, ReleaseField::dmgBackground};
    return cases;
}

template <> const std::vector<S3Field>& allCases() {
    static const std::vector<S3Field> cases = {S3Field::bucket,        S3Field::region,
                                               S3Field::endpoint,      S3Field::pathPrefix,
                                               S3Field::publicBaseURL, S3Field::appcastPath};
    return cases;
}

template <> const std::vector<AppField>& allCases() {
    static const std::vector<AppField> cases = {AppField::customDomain, AppField::releaseNotesURL,
                                                AppField::stripeSecretKey, AppField::stripeWebhookSecret,
                                                AppField::stripeManagedPayments};
    return cases;
}

template <> const std::vector<HostingType>& allCases() {
    static const std::vector<HostingType> cases = {HostingType::tarvo, HostingType::s3};
    return cases;
}

} // namespace tarvo

#include "Platform/Unicode.hpp"

namespace tarvo {

// The result has three states, so callers must test for absence before using the value: "YES"
// gives true, "0" gives false, while "on" and an empty text give nothing.
std::optional<bool> parseBool(std::string_view text) {
    const std::string word = lowercased(text);
    if (word == "true" || word == "yes" || word == "1")
        return true;
    if (word == "false" || word == "no" || word == "0")
        return false;
    return std::nullopt;
}

} // namespace tarvo
