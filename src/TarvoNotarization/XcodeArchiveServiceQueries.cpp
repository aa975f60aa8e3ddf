// The read-only questions XcodeArchiveService asks of a project: its schemes and the bundle
// identifier a scheme builds.

#include "TarvoNotarization/XcodeArchiveService.hpp"

#include "Platform/Unicode.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoNotarization/XcodeArchiveError.hpp"
#include "TarvoNotarization/XcodeQuery.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace tarvo {

namespace {

constexpr std::size_t buildSettingsLimit = 4194304;
constexpr std::size_t schemeListLimit = 262144;

void requireProject(const std::filesystem::path& projectURL) {
    std::error_code ignored;
    // Runs before xcodebuild is started, so a wrong path gets its own error kind instead of a tool
    // failure. The error_code overload does not throw: a path that cannot be examined counts as
    // missing.
    if (!std::filesystem::exists(projectURL, ignored))
        throw XcodeArchiveError::projectNotFound(projectURL);
}

/// Standard error, then standard output, leaving out what is absent or empty.
std::string failureMessage(const QueryOutcome& outcome, const std::string& fallback) {
    std::string message;
    for (const auto* stream : {&outcome.standardError, &outcome.standardOutput}) {
        // Tests that the optional holds a value before looking inside it; an absent stream and an
        // empty one are treated alike.
        if (!*stream || (*stream)->empty())
            continue;
        // The newline goes only between two texts: "a" and "b" give "a\nb", while "b" alone stays
        // "b".
        if (!message.empty())
            message += '\n';
        message += **stream;
    }
    return message.empty() ? fallback : message;
}

/// Runs `query`; an XcodeArchiveError passes through, any other failure becomes `wrap` of
/// "Failed to run xcodebuild: " and its text.
template <class Query, class Wrap> auto wrappingFailures(Query&& query, Wrap&& wrap) {
    try {
        return query();
    } catch (const XcodeArchiveError&) {
        // Handlers are tried in order, so this one has to come first. It lets an error thrown
        // inside the query, such as noSchemesFound, keep its kind instead of being wrapped.
        throw;
    } catch (const std::exception& error) {
        // `wrap` is one of the error factories and adds its own prefix, so listSchemes reports
        // "Failed to parse schemes: Failed to run xcodebuild: ..." followed by the cause.
        throw wrap(std::string("Failed to run xcodebuild: ") + error.what());
    }
}

} // namespace

std::string XcodeArchiveService::bundleIdentifier(const std::filesystem::path& projectURL,
                                                  ProjectType projectType, const std::string& scheme) {
    requireProject(projectURL);
    // Names the "archive" action so that the settings are those an archive of the scheme would
    // use; with -showBuildSettings, xcodebuild prints them instead of building.
    std::vector<std::string> arguments{projectOption(projectType),
                                       projectURL.string(),
                                       "-scheme",
                                       scheme,
                                       "archive",
                                       "-showBuildSettings",
                                       "-json"};
    // Uses the same package folder as an archive run. The strings can be moved because the
    // returned vector is a temporary, which the loop keeps alive to its end.
    for (auto& argument : clonedSourcePackagesArguments())
        arguments.push_back(std::move(argument));

    return wrappingFailures(
        [&] {
            const QueryOutcome outcome = XcodeQuery::run(arguments, buildSettingsLimit);
            if (!outcome.terminationStatus.succeeded())
                throw XcodeArchiveError::failedToReadBuildSettings(
                    failureMessage(outcome, "xcodebuild -showBuildSettings failed"));
            // Output that is absent and output without a usable identifier both fall through to
            // the error below, even though xcodebuild reported success.
            if (outcome.standardOutput)
                if (auto identifier = parseBundleIdentifier(*outcome.standardOutput))
                    return *identifier;
            throw XcodeArchiveError::failedToReadBuildSettings(
                "No PRODUCT_BUNDLE_IDENTIFIER in build settings for scheme '" + scheme + "'");
        },
        XcodeArchiveError::failedToReadBuildSettings);
}

std::vector<std::string> XcodeArchiveService::listSchemes(const std::filesystem::path& projectURL,
                                                          ProjectType projectType) {
    requireProject(projectURL);
    const std::vector<std::string> arguments{"-list", "-json", projectOption(projectType),
                                             projectURL.string()};
    return wrappingFailures(
        [&] {
            const QueryOutcome outcome = XcodeQuery::run(arguments, schemeListLimit);
            if (!outcome.terminationStatus.succeeded())
                throw XcodeArchiveError::failedToParseSchemes(
                    failureMessage(outcome, "Failed to list schemes"));
            // A successful run without collected output counts as a project without schemes, not
            // as a parse failure.
            if (!outcome.standardOutput)
                throw XcodeArchiveError::noSchemesFound();
            return parseSchemes(*outcome.standardOutput, projectType);
        },
        XcodeArchiveError::failedToParseSchemes);
}

std::optional<std::string> XcodeArchiveService::parseBundleIdentifier(const std::string& output) {
    // With exceptions turned off, text that is not JSON gives a discarded value. That is not an
    // array, so the test below also covers malformed input.
    const auto targets = nlohmann::json::parse(output, nullptr, false);
    if (!targets.is_array() ||
        !std::all_of(targets.begin(), targets.end(), [](const auto& target) { return target.is_object(); }))
        return std::nullopt;
    // Fallback for a list without an application. A framework "org.demo.kit" followed by an app
    // "org.demo.app" gives the app's identifier; without the app, the framework's is returned. An
    // empty list leaves this unset.
    std::optional<std::string> first;
    for (const auto& target : targets) {
        const auto settings = target.find("buildSettings");
        if (settings == target.end() || !settings->is_object())
            continue;
        const auto identifier = settings->find("PRODUCT_BUNDLE_IDENTIFIER");
        // A target without a text identifier is skipped entirely, so an application lacking one
        // does not end the search.
        if (identifier == settings->end() || !identifier->is_string())
            continue;
        const auto type = settings->find("PRODUCT_TYPE");
        // PRODUCT_TYPE may be absent or not a text; such a target can still serve as the fallback
        // but is not taken for an application.
        if (type != settings->end() && type->is_string() && *type == "com.apple.product-type.application")
            return identifier->get<std::string>();
        if (!first)
            first = identifier->get<std::string>();
    }
    return first;
}

std::vector<std::string> XcodeArchiveService::parseSchemes(const std::string& output,
                                                           ProjectType projectType) {
    // Checked before parsing so that bad encoding gets its own message; the parser would reject
    // such bytes too, but they would then be reported as invalid JSON.
    if (!utf8::isValid(output))
        throw XcodeArchiveError::failedToParseSchemes("Invalid output encoding");
    const auto listing = nlohmann::json::parse(output, nullptr, false);
    // Catches text that does not parse, which yields a discarded value, and also valid JSON whose
    // top level is not an object.
    if (!listing.is_object())
        throw XcodeArchiveError::failedToParseSchemes("Invalid JSON");
    // xcodebuild puts the list under a key named after what was queried, so the type passed here
    // must match the option used for the run.
    const auto container = listing.find(projectType == ProjectType::workspace ? "workspace" : "project");
    if (container == listing.end() || !container->is_object())
        throw XcodeArchiveError::noSchemesFound();
    const auto schemes = container->find("schemes");
    // A single entry that is not a string rejects the whole list. An empty array passes these
    // tests and gives an empty result.
    if (schemes == container->end() || !schemes->is_array() ||
        !std::all_of(schemes->begin(), schemes->end(), [](const auto& scheme) { return scheme.is_string(); }))
        throw XcodeArchiveError::noSchemesFound();

    // Compared by the code points of their composed forms: case-sensitive, without a locale.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& scheme : *schemes) {
        std::string name = scheme.get<std::string>();
        // std::move is only a cast here: the string is moved inside emplace_back, after toNfc has
        // read it, whichever argument is evaluated first.
        keyed.emplace_back(toNfc(name), std::move(name));
    }
    // Strings compare byte by byte as unsigned values, which for UTF-8 is code point order: "Zeta"
    // comes before "alpha", as Z is 0x5A and a is 0x61. Being stable, the sort leaves names with
    // equal composed forms in xcodebuild's order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    // The composed form serves only as the sort key; the result keeps each name as xcodebuild
    // spelled it.
    for (auto& [key, name] : keyed)
        names.push_back(std::move(name));
    return names;
}

} // namespace tarvo
