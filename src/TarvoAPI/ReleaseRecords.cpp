/*
 * Turns the release records into the service's JSON and back. The response and the create body go
 * both ways, so their writer and reader must agree on each key and on which fields may be missing;
 * the update body is only written. The readers build a complete local record before they touch the
 * caller's, and the writers leave out optional fields that hold no value. Values pass through
 * unchecked: sizes, version numbers and the signature text are not examined here.
 */
#include "TarvoAPI/ReleaseRecords.hpp"

namespace tarvo {

// The four optional fields (download URL, channel and the two dates) disappear from the object
// when absent, and the reader below accepts exactly these four as missing.
void to_json(Json& out, const ReleaseResponse& release) {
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

// The target is replaced only once every field has been read. If, say, fileSize is missing and
// that read throws, the caller's release keeps all its earlier values instead of a mix of old and
// new.
void from_json(const Json& in, ReleaseResponse& release) {
    json::ObjectReader reader(in);
    ReleaseResponse out;
    out.id = reader.required<Uuid>("id");
    out.title = reader.required<std::string>("title");
    out.bundleVersion = reader.required<std::int64_t>("bundleVersion");
    out.bundleVersionString = reader.required<std::string>("bundleVersionString");
    out.releaseNotes = reader.required<std::string>("releaseNotes");
    out.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
    out.fileSize = reader.required<std::int64_t>("fileSize");
    // Optional, so a release without a download address still reads as a whole record and its URL
    // stays absent.
    out.downloadURL = reader.optional<Url>("downloadURL");
    out.channel = reader.optional<std::string>("channel");
    out.isPhasedRollout = reader.required<bool>("isPhasedRollout");
    out.isCritical = reader.required<bool>("isCritical");
    out.isPublished = reader.required<bool>("isPublished");
    // Both dates may be missing here, unlike a product's creation date, which ProductResponse
    // requires.
    out.createdAt = reader.optional<ServiceDate>("createdAt");
    out.updatedAt = reader.optional<ServiceDate>("updatedAt");
    release = std::move(out);
}

// Sends the signature and the app's ID, neither of which ReleaseResponse returns. The three flags
// are plain booleans and are written even when false, so the service gets an explicit value for
// each; only the channel and the critical-update release ID can be left out.
void to_json(Json& out, const CreateReleaseRequest& request) {
    out = json::ObjectWriter()
              .set("title", request.title)
              .set("bundleVersion", request.bundleVersion)
              .set("bundleVersionString", request.bundleVersionString)
              .set("releaseNotes", request.releaseNotes)
              .set("minimumSystemVersion", request.minimumSystemVersion)
              .set("fileSize", request.fileSize)
              .set("signature", request.signature)
              .set("isPublished", request.isPublished)
              .setIfPresent("channel", request.channel)
              .set("isPhasedRollout", request.isPhasedRollout)
              .set("isCritical", request.isCritical)
              .setIfPresent("criticalUpdateBelowReleaseID", request.criticalUpdateBelowReleaseID)
              .set("appID", request.appID)
              .take();
}

// Mirrors the writer above, so a request that was written and read again can be compared with the
// first through its operator==. As with ReleaseResponse, the target changes only after the last
// field was read.
void from_json(const Json& in, CreateReleaseRequest& request) {
    json::ObjectReader reader(in);
    CreateReleaseRequest out;
    out.title = reader.required<std::string>("title");
    out.bundleVersion = reader.required<std::int64_t>("bundleVersion");
    out.bundleVersionString = reader.required<std::string>("bundleVersionString");
    out.releaseNotes = reader.required<std::string>("releaseNotes");
    out.minimumSystemVersion = reader.required<std::string>("minimumSystemVersion");
    out.fileSize = reader.required<std::int64_t>("fileSize");
    out.signature = reader.required<std::string>("signature");
    out.isPublished = reader.required<bool>("isPublished");
    out.channel = reader.optional<std::string>("channel");
    out.isPhasedRollout = reader.required<bool>("isPhasedRollout");
    out.isCritical = reader.required<bool>("isCritical");
    out.criticalUpdateBelowReleaseID = reader.optional<Uuid>("criticalUpdateBelowReleaseID");
    out.appID = reader.required<Uuid>("appID");
    request = std::move(out);
}

// Holds neither a file size nor an app ID, so an update cannot carry a change to them. For the
// flags, absent and false differ: isPublished set to false is written as false, while an unset one
// writes no key. A request that only publishes a release thus holds just the id and isPublished.
void to_json(Json& out, const UpdateReleaseRequest& request) {
    out = json::ObjectWriter()
              .set("id", request.id)
              .setIfPresent("title", request.title)
              .setIfPresent("bundleVersion", request.bundleVersion)
              .setIfPresent("bundleVersionString", request.bundleVersionString)
              .setIfPresent("releaseNotes", request.releaseNotes)
              .setIfPresent("minimumSystemVersion", request.minimumSystemVersion)
              .setIfPresent("signature", request.signature)
              .setIfPresent("channel", request.channel)
              .setIfPresent("isPhasedRollout", request.isPhasedRollout)
              .setIfPresent("isCritical", request.isCritical)
              .setIfPresent("isPublished", request.isPublished)
              .setIfPresent("criticalUpdateBelowReleaseID", request.criticalUpdateBelowReleaseID)
              .take();
}

} // namespace tarvo
