/*
 * Decides what each checking row says, without touching a widget; ReleaseParts.cpp draws the
 * result. A missing input has its own meaning in each function: no app means pending, no declared
 * value means mismatch, and no assessment gives no row value at all. The build's own value is
 * passed on unchanged whether or not it matches.
 */
#include "TarvoApp/Release/ReleaseRows.hpp"

#include "Platform/Unicode.hpp"
#include "TarvoCore/Extensions/ServiceURL.hpp"

namespace tarvo {

CheckedValue feedURLRow(const std::optional<Url>& sparkleFeedURL, const std::optional<App>& app) {
    if (!app)
        return {};
    if (!sparkleFeedURL)
        return {CheckedValue::Look::mismatch, std::nullopt};
    const bool equal = sparkleFeedURL->text() == app->appcastURL().text();
    return {equal ? CheckedValue::Look::match : CheckedValue::Look::mismatch, sparkleFeedURL->text()};
}

CheckedValue publicKeyRow(const std::optional<std::string>& sparklePublicEDKey,
                          const std::string& publicKey) {
    if (!sparklePublicEDKey)
        return {CheckedValue::Look::mismatch, std::nullopt};
    // Both sides are normalised for the comparison alone: é as one code point equals e followed by
    // a combining accent, while the row still shows the build's spelling.
    const bool equal = toNfc(*sparklePublicEDKey) == toNfc(publicKey);
    return {equal ? CheckedValue::Look::match : CheckedValue::Look::mismatch, *sparklePublicEDKey};
}

std::optional<NotarizationRowValue> notarizationRow(const std::optional<NotarizationAssessment>& assessment) {
    if (!assessment)
        return std::nullopt;
    switch (*assessment) {
    case NotarizationAssessment::willNotarize:
        return NotarizationRowValue{"Will be notarized", "checkmark.circle.fill", "green",
                                    "This app will be notarized with Apple during the release process.",
                                    false};
    case NotarizationAssessment::alreadyNotarized:
        return NotarizationRowValue{"Notarized", "checkmark.circle.fill", "green",
                                    "This binary already has a valid notarization ticket stapled.", false};
    case NotarizationAssessment::notNotarized:
        break;
    }
    // The link's bracket opened at the end of this literal is closed after the help page's address
    // has been added, so the three pieces must stay in this order.
    std::string explanation =
        "This binary is not notarized. Users will see a Gatekeeper warning when opening this "
        "app.\n\nTo enable automatic notarization, set up a **Notarization Keychain "
        "Profile** in your release settings. [Learn more](";
    explanation += ServiceURL::help::codesigning().text();
    explanation += ")";
    return NotarizationRowValue{"Not notarized", "exclamationmark.triangle.fill", "orange", explanation,
                                true};
}

} // namespace tarvo
