/*
 * Runs Apple's codesign and security tools to check a signature, to sign an app and to list
 * signing identities. The listing goes through stages: the tool's output is collected, cut into
 * lines, parsed line by line and, for Developer ID, filtered. Lines that do not have the expected
 * form are dropped without an error, so an empty list may simply mean that nothing matched.
 * Failures of signing and listing are thrown, whereas the signature check answers false.
 */
#include "TarvoNotarization/Codesigner.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessError.hpp"
#include "TarvoNotarization/CodesigningError.hpp"
#include "TarvoNotarization/ToolRun.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace tarvo {

namespace {

constexpr OutputLimits codesignLimits{65536, 65536};
// A keychain may hold thousands of identities, about a hundred bytes a line; the bound only
// keeps a runaway tool from filling memory.
constexpr OutputLimits identityListingLimits{std::size_t(8) << 20, 65536};

// These plain comparisons accept any char value. The <cctype> functions are undefined for negative
// ones, which the bytes of accented names can be.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isTeamCharacter(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }

/// Skips characters while `accept` holds; returns how many were skipped.
template <class Predicate> std::size_t skip(std::string_view line, std::size_t& at, Predicate accept) {
    const std::size_t from = at;
    while (at < line.size() && accept(line[at]))
        ++at;
    return at - from;
}

/// One line of the form `  1) <hex> "<name> (<TEAMID>)"`, where the name may hold anything and
/// the team identifier is capital letters and digits just before the closing quote at the end.
std::optional<CodesignIdentity> parseIdentityLine(std::string_view line) {
    std::size_t at = 0;
    skip(line, at, isBlank);
    // A closing line such as "2 valid identities found" fails here, because a blank and not ")"
    // follows its number.
    if (skip(line, at, isDigit) == 0 || at >= line.size() || line[at++] != ')')
        return std::nullopt;
    if (skip(line, at, isBlank) == 0)
        return std::nullopt;
    const std::size_t hashStart = at;
    const std::size_t hashLength = skip(line, at, isHexDigit);
    if (hashLength == 0 || skip(line, at, isBlank) == 0 || at >= line.size() || line[at++] != '"')
        return std::nullopt;
    // At least four characters must follow: "(", one team character, ")" and the closing quote.
    // That also keeps the index arithmetic below from reaching back before the name.
    const std::size_t nameStart = at;
    // The quoted name ends the line with "(TEAMID)" directly before its closing quote.
    if (line.size() < nameStart + 4 || line.back() != '"' || line[line.size() - 2] != ')')
        return std::nullopt;
    const std::size_t teamEnd = line.size() - 2;
    // Walking backwards lets the name hold parentheses of its own: `Example (Labs) (AB12)` gives
    // the team AB12. A small letter stops the walk short of "(", and the line is refused.
    std::size_t teamStart = teamEnd;
    while (teamStart > nameStart && isTeamCharacter(line[teamStart - 1]))
        --teamStart;
    if (teamStart == teamEnd || teamStart == nameStart || line[teamStart - 1] != '(')
        return std::nullopt;
    // The name keeps its team suffix and loses only the quotes, so the example above stays
    // `Example (Labs) (AB12)`.
    return CodesignIdentity{std::string(line.substr(hashStart, hashLength)),
                            std::string(line.substr(nameStart, line.size() - 1 - nameStart)),
                            std::string(line.substr(teamStart, teamEnd - teamStart))};
}

// Built on first use, so it does not depend on the order in which static objects are initialized.
const Log& log() {
    static const Log instance("codesign");
    return instance;
}

} // namespace

bool Codesigner::isSignedForDistribution(const std::filesystem::path& app) {
    try {
        // codesign writes this description to standard error, hence the search there. The exit
        // status is not consulted: an unsigned app lacks the authority line and yields false
        // anyway.
        const CollectedRun run =
            runDeveloperTool(DeveloperTool::codesign, {"-dvv", app.string()}, codesignLimits);
        return run.standardError.value_or("").find("Authority=Developer ID Application:") !=
               std::string::npos;
    } catch (const ProcessError&) {
        return false;
    }
}

// The order matters in two places: the identity must directly follow "--sign", and "runtime" must
// follow "--options". The latter turns on the hardened runtime, which notarization requires.
// "--force" replaces an existing signature, and the last flag carries that signature's
// entitlements over.
std::vector<std::string> Codesigner::signArguments(const std::filesystem::path& app,
                                                   const std::string& identity) {
    return {"--deep",    "--force",   "--verify", "--verbose",   "--sign",
            identity,    "--options", "runtime",  "--timestamp", "--preserve-metadata=entitlements",
            app.string()};
}

void Codesigner::sign(const std::filesystem::path& app, const std::string& identity) {
    std::error_code ignored;
    // Checking first gives a missing app an error of its own instead of a general signing failure.
    if (!std::filesystem::exists(std::filesystem::symlink_status(app, ignored)))
        throw CodesigningError::appNotFound(app);
    const CollectedRun run =
        runDeveloperTool(DeveloperTool::codesign, signArguments(app, identity), codesignLimits);
    if (!run.termination.succeeded())
        throw CodesigningError::signingFailed(firstCollected({&run.standardError, &run.standardOutput}));
}

std::vector<CodesignIdentity> Codesigner::availableIdentities() {
    // A keychain that waits for an unlock nobody gives would hold the caller for ever.
    const CollectedRun run = runDeveloperTool(
        DeveloperTool::security, {"find-identity", "-v", "-p", "codesigning"}, identityListingLimits,
        std::nullopt,
        clockDuration(environmentSeconds(identityLookupTimeoutVariable, std::chrono::seconds(60))));
    const std::string output = run.standardOutput.value_or("");
    // Logged before the status is judged, so the output of a failed listing is on record too.
    log().info("security find-identity output: {}", output);
    if (!run.termination.succeeded())
        throw CodesigningError::discoveryFailed(firstCollected({&run.standardError}));
    return parseIdentities(output);
}

std::vector<CodesignIdentity> Codesigner::developerIDIdentities() {
    std::vector<CodesignIdentity> identities = availableIdentities();
    std::erase_if(identities, [](const CodesignIdentity& identity) { return !identity.isDeveloperID(); });
    return identities;
}

// Either line-break character ends a line. "\r\n" therefore produces an empty line in between,
// which the parser refuses, and a last line without a break is still read.
std::vector<CodesignIdentity> Codesigner::parseIdentities(std::string_view output) {
    std::vector<CodesignIdentity> identities;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = output.size();
        if (auto identity = parseIdentityLine(output.substr(start, end - start)))
            identities.push_back(std::move(*identity));
        start = end + 1;
    }
    return identities;
}

} // namespace tarvo
