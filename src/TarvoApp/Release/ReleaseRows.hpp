#pragma once

// What the three checking rows of the release window show: the build's feed URL and public key
// against the app's, and what becomes of notarization. Pure functions, so the rows' rules are
// checked without widgets.

#include "Models/App.hpp"
#include "Models/NotarizationAssessment.hpp"
#include "Platform/Url.hpp"

#include <optional>
#include <string>

namespace tarvo {

/// The value of a row that compares what the build declares with what it should declare.
struct CheckedValue {
    enum class Look {
        /// The comparison cannot be made yet: a spinner.
        pending,
        /// The declared value (when there is one) and a red cross that opens the right value.
        mismatch,
        /// The declared value and a green check mark.
        match,
    };
    Look look = Look::pending;
    /// The build's value, verbatim; none when it declares nothing (or while pending).
    std::optional<std::string> declared;

    bool operator==(const CheckedValue&) const = default;
};

/// "Update Feed URL": pending without an app; otherwise the feed URL's text compared with the
/// app's appcast URL exactly (case, a trailing slash or a written-out port all count).
CheckedValue feedURLRow(const std::optional<Url>& sparkleFeedURL, const std::optional<App>& app);

/// "Public Key": the declared key compared with the app's exactly, whitespace included; only
/// canonically equivalent Unicode spellings count as equal.
CheckedValue publicKeyRow(const std::optional<std::string>& sparklePublicEDKey, const std::string& publicKey);

/// "Notarization": its value text, symbol, colour and explanation; none while assessing.
struct NotarizationRowValue {
    std::string text;
    std::string symbol;
    /// "green" or "orange".
    std::string colour;
    std::string explanation;
    /// The explanation is Markdown (with a link to the code-signing help page).
    bool isMarkdown = false;
};
std::optional<NotarizationRowValue> notarizationRow(const std::optional<NotarizationAssessment>& assessment);

} // namespace tarvo
