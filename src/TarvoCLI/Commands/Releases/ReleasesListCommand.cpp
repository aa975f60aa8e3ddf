/*
 * Prints an app's releases as a table, whether they come from a stored appcast or from the
 * service. The shared services are opened, the list is fetched through the repository resolution,
 * and each readable release becomes one row. Entries that could not be read are reported after the
 * table, so one bad entry does not hide the others. Only a failed fetch gives status 1; an empty
 * list is a note with status 0.
 */
#include "TarvoCLI/Commands/Releases/ReleasesListCommand.hpp"

#include "TarvoCLI/Commands/Releases/ReleaseRepositoryResolution.hpp"
#include "TarvoCLI/Commands/Releases/ReleasesCommandSupport.hpp"
#include "TarvoCLI/Support/ByteCountText.hpp"
#include "TarvoCLI/Support/CommandEnvironment.hpp"
#include "TarvoCLI/Support/ServiceCommandSupport.hpp"
#include "TarvoCLI/Support/Terminal.hpp"

#include <cctype>

namespace tarvo {

using namespace ServiceCommandSupport;

namespace {

/// Each word's first letter upper-case, the rest lower-case; words end at anything but a letter
/// or digit ("nightly-build" reads "Nightly-Build").
std::string capitalized(const std::string& text) {
    std::string out;
    bool wordStart = true;
    for (char c : text) {
        // The character functions take unsigned char values; a negative `char`, as in UTF-8 text
        // where `char` is signed, would be undefined behaviour.
        const auto byte = static_cast<unsigned char>(c);
        const bool inWord = std::isalnum(byte) != 0;
        out.push_back(static_cast<char>(inWord && wordStart ? std::toupper(byte) : std::tolower(byte)));
        // A digit also uses up the start of a word: "2FAST" reads "2fast", since the F no longer
        // comes first.
        wordStart = !inWord;
    }
    return out;
}

} // namespace

void ReleasesListCommand::configure(CLI::App& app) { addBundleIdOption(app, bundleId_); }

std::string ReleasesListCommand::releaseStatus(const Release& release) {
    // A published, critical release on channel "beta" reads "Published, Beta, Critical". A release
    // without a channel gets no word for it.
    std::string status = release.isPublished ? "Published" : "Draft";
    if (release.channel)
        status += ", " + capitalized(*release.channel);
    if (release.isCritical)
        status += ", Critical";
    if (release.isPhasedRollout)
        status += ", Phased";
    return status;
}

int ReleasesListCommand::run(CommandEnvironment& environment) {
    Terminal terminal(environment.streams, environment.variables);
    auto services = ReleasesCommandSupport::open(environment);
    json::PartialList<Release> listed;
    try {
        listed = fetchReleases(bundleId_, services.settings, services.keychain, services.apiClient);
    } catch (const std::exception& failure) {
        printFailure(terminal, "Failed to fetch releases: ", failure);
        return 1;
    }
    // Both parts must be empty: a list of nothing but unreadable entries is not the same as having
    // no releases.
    if (listed.readable.empty() && listed.unreadable.empty()) {
        printNote(terminal, "No releases found for " + bundleId_ + ".");
        return 0;
    }
    std::vector<std::vector<std::string>> rows;
    // Cells follow the order of the headings below. A size under 1 shows as "-" instead of as a
    // real size.
    for (const Release& release : sortedByBundleVersion(listed.readable))
        rows.push_back({release.id.toString(), release.bundleVersionString,
                        std::to_string(release.bundleVersion), releaseStatus(release),
                        release.fileSize < 1 ? "-" : fileSizeText(release.fileSize)});
    // With only unreadable entries there is no table, just the report that follows.
    if (!rows.empty())
        terminal.table({"ID", "Version", "Build", "Status", "Size"}, rows);
    printUnreadable(terminal, listed.unreadable, entryNoun::release);
    return 0;
}

} // namespace tarvo
