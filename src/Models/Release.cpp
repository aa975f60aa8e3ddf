/*
 * Holds the rules for an app's releases: what counts as beta, how lists are ordered, which build
 * number comes next, and how a release is written to and read from JSON. The channel is the only
 * record of beta status, so isBeta() and setBeta() both work on that one optional string. The list
 * functions compare bundleVersion alone and leave the caller's list as it was. to_json and
 * from_json must agree on key names and on which keys may be absent, so a new field has to be
 * added to both.
 */
#include "Models/Release.hpp"

#include <algorithm>
#include <limits>

namespace tarvo {

// An absent channel compares unequal to any string, so a release without one is not beta and needs
// no separate check.
bool Release::isBeta() const { return channel == "beta"; }

void Release::setBeta(bool beta) {
    if (beta)
        channel = "beta";
    else
        channel.reset();
}

std::string Release::versionDescription() const {
    return bundleVersionString + " (" + std::to_string(bundleVersion) + ")";
}

Release Release::mock() {
    Release release;
    // The parse result is dereferenced unchecked, so the literal must stay a well-formed UUID.
    release.id = *Uuid::parse("5C1B7E0A-3F7D-4E1B-9C52-0E8F6F1D2A01");
    release.title = "Version 1.2";
    release.bundleVersion = 12;
    release.bundleVersionString = "1.2";
    release.releaseNotes = "Faster start-up and a new icon.";
    release.minimumSystemVersion = "15.0";
    release.fileSize = 12'345'678;
    release.downloadURL = Url::parse("https://downloads.tarvo.example/SampleApp-1.2.dmg");
    release.isPublished = true;
    return release;
}

Release Release::mock2() {
    // Fields not set below come from mock(), including the notes, file size and published flag;
    // changing them there changes both samples.
    Release release = mock();
    release.id = *Uuid::parse("5C1B7E0A-3F7D-4E1B-9C52-0E8F6F1D2A02");
    release.title = "Version 1.3 beta";
    release.bundleVersion = 13;
    release.bundleVersionString = "1.3";
    release.channel = "beta";
    release.downloadURL = Url::parse("https://downloads.tarvo.example/SampleApp-1.3.dmg");
    return release;
}

std::vector<Release> sortedByBundleVersion(const std::vector<Release>& releases) {
    std::vector<Release> sorted = releases;
    // The comparison must stay strict: with >=, equal builds would each sort before the other,
    // which std::stable_sort does not allow. Builds 12, 13, 12 come out as 13, 12, 12, with the
    // two 12s in their first order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Release& a, const Release& b) { return a.bundleVersion > b.bundleVersion; });
    return sorted;
}

std::int64_t nextBundleVersion(const std::vector<Release>& releases) {
    // The greatest build number may be negative: only an empty list starts from 0.
    std::int64_t greatest = 0;
    // On an empty list max_element returns end(), which must not be dereferenced. Builds -5 and -3
    // give -3, so the next is -2.
    if (!releases.empty())
        greatest = std::max_element(releases.begin(), releases.end(), [](const Release& a, const Release& b) {
                       return a.bundleVersion < b.bundleVersion;
                   })->bundleVersion;
    // Tested before the addition, because signed overflow is undefined behaviour in C++.
    if (greatest == std::numeric_limits<std::int64_t>::max())
        throw NextBundleVersionError();
    return greatest + 1;
}

void to_json(Json& out, const Release& release) {
    out = json::ObjectWriter()
              .set("id", release.id)
              .set("title", release.title)
              .set("bundleVersion", release.bundleVersion)
              .set("bundleVersionString", release.bundleVersionString)
              .set("releaseNotes", release.releaseNotes)
              .set("minimumSystemVersion", release.minimumSystemVersion)
              .set("fileSize", release.fileSize)
              .setIfPresent("downloadURL", release.downloadURL)
              .setIfPresent("channel", release.channel)
              .set("isPhasedRollout", release.isPhasedRollout)
              .set("isCritical", release.isCritical)
              .set("isPublished", release.isPublished)
              .setIfPresent("createdAt", release.createdAt)
              .setIfPresent("updatedAt", release.updatedAt)
              .take();
}

void from_json(const Json& in, Release& release) {
    json::ObjectReader reader(in);
    // Decoding fills a local first, so a key that throws midway leaves the caller's release
    // untouched. On success the whole value is replaced, and optional fields absent from the JSON
    // end up empty rather than keeping old values.
    Release decoded;
    decoded.id = reader.required<Uuid>("id");
    decoded.title = reader.required<std::string>("title");
    decoded.bundleVersion = reader.required<std::int64_t>("bundleVersion");
    decoded.bundleVersionString = reader.required<std::string>("bundleVersionString");
    decoded.releaseNotes = reader.required<std::string>("releaseNotes");
    decoded.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
    decoded.fileSize = reader.required<std::int64_t>("fileSize");
    decoded.downloadURL = reader.optional<Url>("downloadURL");
    decoded.channel = reader.optional<std::string>("channel");
    decoded.isPhasedRollout = reader.required<bool>("isPhasedRollout");
    decoded.isCritical = reader.required<bool>("isCritical");
    decoded.isPublished = reader.required<bool>("isPublished");
    decoded.createdAt = reader.optional<Release::Date>("createdAt");
    decoded.updatedAt = reader.optional<Release::Date>("updatedAt");
    release = std::move(decoded);
}

} // namespace tarvo
