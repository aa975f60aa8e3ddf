/*
 * Builds the longer user-facing errors and the JSON form of any CLIError. For a missing
 * provisioning profile it splits the tool's output into trimmed lines, picks a short excerpt and
 * appends it to fixed advice. For an ignored version override it collects a paragraph and a fix
 * for each mismatch, then joins them into one message. Both results carry a code that scripts can
 * match.
 */
#include "TarvoCLI/Output/CLIError.hpp"

#include "TarvoCore/Extensions/ServiceURL.hpp"
#include "Models/ReleaseVersionOverride.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tarvo {

namespace {

constexpr const char* profilesPage = "https://developer.apple.com/account/resources/profiles/list";

// Trims in two passes, ASCII blanks first and then no-break spaces; text made up only of blanks
// comes back empty, which lets the caller drop the line.
std::string trimmedSpaces(const std::string& text) {
    // Space separators only; line breaks were split off already.
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isSpace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // U+00A0 and the other Unicode space separators are rare in tool output; strip the
    // no-break space, which xcodebuild's localized messages do use.
    std::string result = text.substr(begin, end - begin);
    // A no-break space is the two bytes C2 A0 in UTF-8, so both go together; removing one alone
    // would leave invalid text.
    while (result.rfind("\xc2\xa0", 0) == 0)
        result.erase(0, 2);
    // The size check comes first because size() - 2 would wrap around on a shorter string.
    while (result.size() >= 2 && result.compare(result.size() - 2, 2, "\xc2\xa0") == 0)
        result.erase(result.size() - 2);
    return result;
}

// Matches "error" anywhere in the line and in any ASCII case, so "Error:" and "errors" both count.
bool mentionsError(const std::string& line) {
    std::string lower;
    for (char c : line)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower.find("error") != std::string::npos;
}

} // namespace

CLIError CLIError::provisioningProfileRequired(const std::string& details) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The last line needs no newline, since a failed search ends it at the end of the text. For
    // "a\n\nb" the start moves 0, 2, 3, 5 and stops past size 4, leaving the pieces "a" and "b".
    // Empty details give one blank piece, which is dropped.
    while (start <= details.size()) {
        auto end = details.find('\n', start);
        if (end == std::string::npos)
            end = details.size();
        auto piece = trimmedSpaces(details.substr(start, end - start));
        if (!piece.empty())
            pieces.push_back(piece);
        start = end + 1;
    }
    std::vector<std::string> kept;
    std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(kept), mentionsError);
    // When no line mentions an error, all of them stay candidates, so the user still sees the end
    // of the output.
    if (kept.empty())
        kept = pieces;
    std::string excerpt;
    // Keeps the last three lines in their order: five lines start at index 2. The comparison
    // avoids an unsigned wrap-around when there are fewer than three.
    for (std::size_t i = kept.size() > 3 ? kept.size() - 3 : 0; i < kept.size(); ++i)
        excerpt += (excerpt.empty() ? "" : "\n") + kept[i];

    std::string message =
        std::string(
            "The app's entitlements require a provisioning profile. Create a Developer ID Application "
            "provisioning profile at ") +
        profilesPage +
        " and pass it with --provisioning-profile (or TARVO_PROVISIONING_PROFILE, base64); Tarvo then signs "
        "fully offline. App Store Connect API keys cannot fetch Developer ID profiles (a known Apple "
        "limitation), so a profile is the reliable path on CI. Guide: " +
        ServiceURL::help::provisioningProfiles().text();
    if (!excerpt.empty())
        message += "\n\nxcodebuild reported:\n" + excerpt;
    return CLIError("provisioning_profile_required", message);
}

// Expects at least one of the two mismatches in the error, because the closing "Fix:" sentence is
// made from them.
CLIError CLIError::buildVersionOverrideIgnored(const ReleaseVersionOverrideError& error) {
    std::vector<std::string> paragraphs;
    std::vector<std::string> fixes;
    if (const auto& build = error.buildNumber()) {
        paragraphs.push_back(
            "Requested build number " + build->requested + " but the archived app has " + build->actual +
            ".\nxcodebuild ignored CURRENT_PROJECT_VERSION, which means your target hardcodes "
            "CFBundleVersion in a checked-in Info.plist instead of referencing the build setting.");
        fixes.push_back("set CFBundleVersion to $(CURRENT_PROJECT_VERSION)");
    }
    if (const auto& marketing = error.marketingVersion()) {
        paragraphs.push_back(
            "Requested marketing version " + marketing->requested + " but the archived app has " +
            marketing->actual +
            ".\nxcodebuild ignored MARKETING_VERSION, which means your target hardcodes "
            "CFBundleShortVersionString in a checked-in Info.plist instead of referencing the build "
            "setting.");
        fixes.push_back("set CFBundleShortVersionString to $(MARKETING_VERSION)");
    }
    // With both mismatches the fixes are joined by "and", so one sentence covers both Info.plist
    // keys.
    std::string fix;
    for (const auto& item : fixes)
        fix += (fix.empty() ? "" : " and ") + item;
    paragraphs.push_back(
        "Fix: " + fix +
        " in your Info.plist, or enable \"Generate Info.plist File\" (GENERATE_INFOPLIST_FILE = "
        "YES) in the target's build settings.");
    std::string message;
    for (const auto& paragraph : paragraphs)
        message += (message.empty() ? "" : "\n\n") + paragraph;
    return CLIError("build_version_override_ignored", message);
}

// The JSON library finds this by argument-dependent lookup, which is how a CLIError can be handed
// directly to writeJSONLine. The two keys are what scripts read, so renaming one breaks them.
void to_json(nlohmann::json& json, const CLIError& error) {
    json = nlohmann::json{{"code", error.code()}, {"message", error.message()}};
}

} // namespace tarvo
