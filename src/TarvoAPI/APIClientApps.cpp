/*
 * Builds the service requests for hosted apps and their releases and hands each to one of the
 * client's shared senders. Records go out through postRequest and files through postFile, plain
 * reads use request, and deletions use requestRaw with the method replaced. Paths are joined from
 * the text of a Uuid, except in the lookup by bundle identifier, where the caller's text passes
 * through servicePath::segment first.
 */
#include "TarvoAPI/APIClient.hpp"

#include "Platform/EnvironmentDuration.hpp"
#include "TarvoAPI/ServicePath.hpp"

#include <algorithm>

namespace tarvo {

namespace {

std::string appPath(const Uuid& id) { return "/v1/apps/" + id.toString(); }

} // namespace

AppResponse APIClient::createApp(const CreateAppRequest& request) {
    return postRequest<AppResponse>(makeRequest("/v1/apps"), request);
}

// The id travels twice: in the path and, through to_json, in the body.
AppResponse APIClient::updateApp(const UpdateAppRequest& request) {
    return postRequest<AppResponse>(makeRequest(appPath(request.id)), request);
}

void APIClient::deleteApp(const Uuid& id) {
    requestRaw(withMethod(makeRequest(appPath(id)), HttpMethod::delete_));
}

AppResponse APIClient::uploadAppIcon(const std::filesystem::path& file, const Uuid& appID) {
    return postFile<AppResponse>(makeRequest(appPath(appID) + "/icon"), file);
}

AppResponse APIClient::fetchApp(const std::string& bundleIdentifier) {
    return request<AppResponse>(
        makeRequest("/v1/apps/" + servicePath::segment(bundleIdentifier) + "/details"));
}

json::PartialList<AppResponse> APIClient::fetchUsersApps() {
    return request<json::PartialList<AppResponse>>(makeRequest("/v1/users/apps"));
}

DownloadsResponse APIClient::fetchDownloads(const Uuid& appID) {
    return request<DownloadsResponse>(makeRequest(appPath(appID) + "/downloads"));
}

ReleaseResponse APIClient::createRelease(const CreateReleaseRequest& request) {
    return postRequest<ReleaseResponse>(makeRequest("/v1/releases"), request);
}

ReleaseResponse APIClient::updateRelease(const UpdateReleaseRequest& request) {
    return postRequest<ReleaseResponse>(makeRequest("/v1/releases/" + request.id.toString()), request);
}

void APIClient::deleteRelease(const Uuid& id) {
    requestRaw(withMethod(makeRequest("/v1/releases/" + id.toString()), HttpMethod::delete_));
}

ReleaseResponse APIClient::uploadBinary(const std::filesystem::path& file, const Uuid& releaseID) {
    // A local request, so the changed time limits apply to this upload alone.
    HttpRequest upload = makeRequest("/v1/releases/" + releaseID.toString() + "/upload");
    // As long as it takes while the package keeps moving.
    upload.deadline.reset();
    // The lower bound keeps the wait at one second or more: a setting of 0 becomes 1 second, while
    // 90 stays 90.
    upload.answerTimeout = std::max(std::chrono::seconds(1),
                                    environmentSeconds("TARVO_UPLOAD_ANSWER_TIMEOUT", uploadAnswerTimeout));
    return postFile<ReleaseResponse>(std::move(upload), file);
}

} // namespace tarvo
