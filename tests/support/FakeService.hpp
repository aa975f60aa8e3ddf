#pragma once

#include "support/LoopbackHttpServer.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo::test {

/// A stand-in for the service on 127.0.0.1: it speaks the REST API under "/v1" (users and
/// sign-in, apps with icons and downloads, releases with package upload, API keys, licensing
/// products, licences, activations, the Stripe check) over in-memory state, checks bearer tokens
/// (a key with only the "release" scope gets 403 outside apps, releases and the user), logs
/// every request, and fails on demand. Everything is forgotten when the object goes.
class FakeService {
public:
    using Json = nlohmann::json;

    struct Account {
        std::string id;
        std::string email;
        std::string name;
        /// The bearer token of a sign-in.
        std::string token;
    };

    /// An uploaded file as the service stored it.
    struct Upload {
        std::string bytes;
        std::string contentType;
        std::optional<std::string> contentLength;
    };

    FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const { return server_.baseUrl(); }
    /// Every request received, in order (faults included).
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

    // Seeding and inspecting the state.
    Account addUser(const std::string& email, const std::string& password, const std::string& name);
    /// An API key token of the user with the given scopes.
    std::string addApiKey(const std::string& userId, const std::vector<std::string>& scopes);
    /// An app of the user, as the service would answer it.
    Json addApp(const std::string& userId, const std::string& name, const std::string& bundleIdentifier);
    /// A release of the app: `fields` over a published 1.0 (1) of 1,000 bytes on the stable channel.
    Json addRelease(const std::string& appId, const Json& fields = Json::object());
    /// Whether the service still keeps the app.
    bool holdsApp(const std::string& appId) const;
    /// The release as the service keeps it, or nothing once deleted.
    std::optional<Json> release(const std::string& releaseId) const;
    void setDownloads(const std::string& appId, Json daily);
    /// A device activating a licence, as a customer's app would.
    Json addActivation(const std::string& licenseId, const std::string& hardwareId,
                       const std::optional<std::string>& name);
    void setSubscriptionState(const std::string& licenseId, Json state);
    std::optional<Upload> binary(const std::string& releaseId) const;
    std::optional<Upload> icon(const std::string& appId) const;
    std::optional<std::string> passwordOf(const std::string& email) const;
    /// Whether `token` still signs a request in (not ended by a logout, nor a deleted key's).
    bool accepts(const std::string& token) const;

    // Faults for requests whose method (empty: any) and decoded path match exactly; each stays
    // until cleared.
    /// Answers with `status` and `body` (JSON content type when the body starts with "{").
    void failWith(const std::string& method, const std::string& path, int status, std::string body = {});
    /// Answers 200 with a body that is no JSON.
    void malformBody(const std::string& method, const std::string& path);
    /// Waits before answering normally.
    void delay(const std::string& method, const std::string& path, std::chrono::milliseconds wait);
    /// Takes this long over every package upload before it stores the package, as a service
    /// on a slow line would (not cleared by clearFaults).
    void slowUploads(std::chrono::milliseconds wait);
    /// The licence list answers `status` for page `page` and every later one, as a service that
    /// refuses a page past the end, or fails halfway through.
    void failLicensePagesFrom(std::int64_t page, int status);
    /// Every licence list page past the stored licences is full of licences never sent before, as
    /// a service that never says where the list ends.
    void endlessLicensePages();
    /// Sends the licence list this many at a time (20 unless told).
    void setLicensePageSize(std::size_t size) { licensePageSize_ = size; }
    void clearFaults();
    /// Called on the server's thread with each request before it is answered (nothing: no
    /// call), so a test can act, or hold the answer, while that request is in flight.
    void onRequest(std::function<void(const RecordedRequest&)> hook);

    struct Fault {
        std::string method;
        std::string path;
        std::optional<int> status;
        std::string body;
        bool malformed = false;
        std::chrono::milliseconds delay{0};
    };
    struct Caller {
        std::string userId;
        bool fullAccess = false;
    };
    struct Exchange;
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };

private:
    std::optional<CannedResponse> handle(const RecordedRequest& request);
    Reply route(Exchange& exchange);

    // Endpoint families (FakeServiceEndpoints.cpp).
    Reply users(Exchange& exchange);
    Reply apps(Exchange& exchange);
    Reply releases(Exchange& exchange);
    Reply apiKeys(Exchange& exchange);
    Reply products(Exchange& exchange, Json& app);
    Reply licenses(Exchange& exchange, Json& app);

    Json appJson(const Json& app) const;
    Json productJson(const Json& product) const;
    Json licenseJson(const Json& license) const;
    Json* ownedApp(const Exchange& exchange, const std::string& id);
    std::string newId();
    std::string issueToken(const std::string& userId, bool fullAccess);

    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
    std::chrono::milliseconds uploadWait_{0};
    std::optional<std::pair<std::int64_t, int>> licensePageFailure_;
    bool endlessLicensePages_ = false;
    std::size_t licensePageSize_ = 20;
    std::function<void(const RecordedRequest&)> onRequest_;
    std::map<std::string, Json> users_;
    std::map<std::string, Caller> tokens_;
    std::map<std::string, Json> apps_;
    std::map<std::string, Json> releases_;
    std::map<std::string, Json> apiKeys_;
    std::map<std::string, Json> products_;
    std::map<std::string, Json> licenses_;
    std::map<std::string, Upload> binaries_;
    std::map<std::string, Upload> icons_;
    std::map<std::string, Json> downloads_;
    unsigned long long nextId_ = 1;
    // Last: its thread calls handle(), so it must stop before the state above goes.
    LoopbackHttpServer server_;
};

} // namespace tarvo::test
