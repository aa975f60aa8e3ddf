/*
 * Answers HTTP requests from in-memory maps that a test can fill, inspect and make fail while the
 * server is running. Each request goes through handle(), which runs the test's hook, splits and
 * decodes the target, applies the configured faults, finds the caller from the bearer token and
 * passes the exchange to route() for the endpoint family. The test's thread and the server's
 * thread share the state under mutex_, which is not recursive: the public methods lock it, while
 * newId, issueToken, route and the handlers run with it already held.
 */
#include "support/FakeService.hpp"
#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <ctime>
#include <random>
#include <thread>

namespace tarvo::test {

namespace {

// Decodes %XX escapes, and "+" as a space when plusIsSpace is set; gives nothing for an escape
// that is cut short or not hexadecimal. "a%20b" becomes "a b", while "%4" and "%zz" are refused.
// The digits are checked first, so std::stoi cannot throw here.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return std::nullopt;
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// The handler keeps a pointer to this object, which stays valid because the class can be neither
// copied nor moved.
FakeService::FakeService() {
    server_.setHandler([this](const RecordedRequest& request) { return handle(request); });
}

// Needs mutex_ held, as it advances the counter shared by all kinds of record. The number fills
// the last twelve digits in upper-case hexadecimal, so the tenth id ends in 00000000000A and ids
// sort in the order they were issued.
std::string FakeService::newId() { return fmt::format("00000000-0000-4000-8000-{:012X}", nextId_++); }

// Needs mutex_ held. Registers the token with its user and access level, which is what handle()
// later looks up; the user's existence is not checked here but at each request.
std::string FakeService::issueToken(const std::string& userId, bool fullAccess) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string token = fmt::format("tok_{:016x}{:016x}", random(), random());
    tokens_[token] = Caller{userId, fullAccess};
    return token;
}

FakeService::Account FakeService::addUser(const std::string& email, const std::string& password,
                                          const std::string& name) {
    std::lock_guard lock(mutex_);
    std::string id = newId();
    users_[id] = Json{{"id", id}, {"email", email}, {"name", name}, {"password", password}};
    return Account{id, email, name, issueToken(id, true)};
}

std::string FakeService::addApiKey(const std::string& userId, const std::vector<std::string>& scopes) {
    std::lock_guard lock(mutex_);
    // Only the scope "full" gives the token full access; any other list, even an empty one, gives
    // a restricted one.
    bool full = std::find(scopes.begin(), scopes.end(), "full") != scopes.end();
    std::string token = issueToken(userId, full);
    std::string id = newId();
    apiKeys_[id] = Json{{"id", id},        {"name", "seeded"}, {"scopes", scopes}, {"createdAt", nowText()},
                        {"owner", userId}, {"token", token}};
    return token;
}

FakeService::Json FakeService::addApp(const std::string& userId, const std::string& name,
                                      const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    std::string id = newId();
    apps_[id] = Json{{"id", id},
                     {"name", name},
                     {"bundleIdentifier", bundleIdentifier},
                     {"appcastURL", "https://appcast.tarvo.example/" + id + "/appcast.xml"},
                     {"stripeManagedPayments", false},
                     {"owner", userId}};
    // The stored record also carries the owner, so the answer is built by appJson instead of
    // returning the record itself.
    return appJson(apps_[id]);
}

FakeService::Json FakeService::addRelease(const std::string& appId, const Json& fields) {
    std::lock_guard lock(mutex_);
    std::string id = newId();
    Json release{{"id", id},
                 {"appID", appId},
                 {"title", "1.0"},
                 {"bundleVersion", 1},
                 {"bundleVersionString", "1.0"},
                 {"releaseNotes", ""},
                 {"minimumSystemVersion", "13.0"},
                 {"fileSize", 1000},
                 {"signature", "c2lnbmF0dXJl"},
                 {"isPublished", true},
                 {"isPhasedRollout", false},
                 {"isCritical", false},
                 {"createdAt", nowText()},
                 {"updatedAt", nowText()}};
    // Fields given by the test replace the defaults one by one: {"title": "2.0"} changes the title
    // and leaves the rest. A value that is not an object, such as null, is skipped because
    // update() would throw on it.
    if (fields.is_object())
        release.update(fields);
    // Set again after the merge, so an "id" among the fields cannot make the record differ from
    // its key in the map.
    release["id"] = id;
    releases_[id] = release;
    return release;
}

bool FakeService::holdsApp(const std::string& appId) const {
    std::lock_guard lock(mutex_);
    return apps_.count(appId) > 0;
}

std::optional<FakeService::Json> FakeService::release(const std::string& releaseId) const {
    std::lock_guard lock(mutex_);
    auto found = releases_.find(releaseId);
    if (found == releases_.end())
        return std::nullopt;
    return found->second;
}

void FakeService::setDownloads(const std::string& appId, Json daily) {
    std::lock_guard lock(mutex_);
    downloads_[appId] = std::move(daily);
}

FakeService::Json FakeService::addActivation(const std::string& licenseId, const std::string& hardwareId,
                                             const std::optional<std::string>& name) {
    std::lock_guard lock(mutex_);
    Json activation{{"id", newId()}, {"hardwareId", hardwareId}, {"createdAt", nowText()}};
    if (name)
        activation["name"] = *name;
    // An unknown licence makes at() throw std::out_of_range. A licence without an "activations"
    // member gets one, since push_back turns a null value into an array.
    licenses_.at(licenseId)["activations"].push_back(activation);
    return activation;
}

void FakeService::setSubscriptionState(const std::string& licenseId, Json state) {
    std::lock_guard lock(mutex_);
    licenses_.at(licenseId)["subscriptionState"] = std::move(state);
}

std::optional<FakeService::Upload> FakeService::binary(const std::string& releaseId) const {
    std::lock_guard lock(mutex_);
    auto found = binaries_.find(releaseId);
    return found == binaries_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<FakeService::Upload> FakeService::icon(const std::string& appId) const {
    std::lock_guard lock(mutex_);
    auto found = icons_.find(appId);
    return found == icons_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string> FakeService::passwordOf(const std::string& email) const {
    std::lock_guard lock(mutex_);
    // Users are keyed by id, so finding an email takes a scan; with duplicates the lowest id wins.
    for (const auto& [id, user] : users_)
        if (user["email"] == email)
            return user["password"].get<std::string>();
    return std::nullopt;
}

bool FakeService::accepts(const std::string& token) const {
    std::lock_guard lock(mutex_);
    return tokens_.contains(token);
}

void FakeService::failWith(const std::string& method, const std::string& path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{method, path, status, std::move(body), false, {}});
}

void FakeService::malformBody(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.push_back(Fault{method, path, std::nullopt, {}, true, {}});
}

void FakeService::delay(const std::string& method, const std::string& path, std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    // With neither a status nor the malformed flag, this fault only adds to the waiting time, and
    // the request is still handled normally.
    faults_.push_back(Fault{method, path, std::nullopt, {}, false, wait});
}

void FakeService::slowUploads(std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    uploadWait_ = wait;
}

void FakeService::failLicensePagesFrom(std::int64_t page, int status) {
    std::lock_guard lock(mutex_);
    licensePageFailure_ = {page, status};
}

void FakeService::endlessLicensePages() {
    std::lock_guard lock(mutex_);
    endlessLicensePages_ = true;
}

// The hook and the licence page size stay as they are, as does the upload wait.
void FakeService::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    licensePageFailure_.reset();
    endlessLicensePages_ = false;
}

void FakeService::onRequest(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard lock(mutex_);
    onRequest_ = std::move(hook);
}

std::optional<CannedResponse> FakeService::handle(const RecordedRequest& request) {
    // The hook is copied under the lock and called after it is released, so it may itself call
    // this object's locking methods without a deadlock.
    std::function<void(const RecordedRequest&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = onRequest_;
    }
    if (hook)
        hook(request); // outside the lock: the test may hold this answer while it looks around
    std::string target = request.target;
    std::string rawPath = target.substr(0, target.find('?'));
    std::string rawQuery = target.size() > rawPath.size() ? target.substr(rawPath.size() + 1) : std::string();

    Exchange exchange{request};
    // Splitting comes before decoding, so an escaped slash (%2F) stays inside its segment.
    // "/v1/apps" gives "v1" and "apps"; a trailing slash adds an empty last segment.
    std::size_t start = 1;
    while (start <= rawPath.size()) {
        std::size_t end = rawPath.find('/', start);
        if (end == std::string::npos)
            end = rawPath.size();
        auto segment = percentDecode(std::string_view(rawPath).substr(start, end - start), false);
        if (!segment)
            return CannedResponse{400, R"({"message":"Malformed path."})", "application/json", {}, {}, {}};
        exchange.segments.push_back(*segment);
        start = end + 1;
    }
    for (std::size_t begin = 0; begin < rawQuery.size();) {
        std::size_t end = rawQuery.find('&', begin);
        if (end == std::string::npos)
            end = rawQuery.size();
        std::string item = rawQuery.substr(begin, end - begin);
        // An item without "=" is a name with an empty value: "a=1&b" gives ("a", "1") and ("b",
        // ""). Only the first "=" separates, so a value may contain more of them. Repeated names
        // are all kept, in order.
        std::size_t equals = item.find('=');
        auto name = percentDecode(item.substr(0, equals), true);
        auto value = percentDecode(equals == std::string::npos ? "" : item.substr(equals + 1), true);
        if (!name || !value)
            return CannedResponse{400, R"({"message":"Malformed query."})", "application/json", {}, {}, {}};
        exchange.query.emplace_back(*name, *value);
        begin = end + 1;
    }

    if (request.method == "POST" && request.path.ends_with("/upload")) {
        std::chrono::milliseconds wait;
        {
            std::lock_guard lock(mutex_);
            wait = uploadWait_;
        }
        // Outside the lock: other requests (a client's clean-up) are answered meanwhile.
        std::this_thread::sleep_for(wait);
    }
    std::optional<Reply> refusedItems = refusedQuery(exchange.segments, exchange.query);
    std::chrono::milliseconds wait{0};
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        std::optional<Reply> faulted;
        // All matching faults count: their delays add up, and the last one with a status or a
        // malformed body decides the answer. Delays of 200 ms and 300 ms with a 503 on the same
        // path give a 503 with a 500 ms delay.
        for (const Fault& fault : faults_) {
            if ((!fault.method.empty() && fault.method != request.method) || fault.path != request.path)
                continue;
            wait += fault.delay;
            if (fault.status)
                faulted = Reply{*fault.status, fault.body,
                                fault.body.starts_with("{") ? "application/json" : "text/html"};
            else if (fault.malformed)
                faulted = Reply{200, R"({"id": "cut short)", "application/json"};
        }
        // A fault comes before a refused query, and both come before sign-in and routing, so a
        // request answered by either never reaches a handler and changes no records.
        if (faulted) {
            reply = *faulted;
        } else if (refusedItems) {
            reply = *refusedItems;
        } else {
            // The token starts after the seven characters of "Bearer ". A missing or unknown
            // token, or one whose user is gone, leaves the caller unset without refusing the
            // request here.
            if (auto authorization = request.header("authorization");
                authorization && authorization->starts_with("Bearer ")) {
                auto found = tokens_.find(authorization->substr(7));
                if (found != tokens_.end() && users_.count(found->second.userId))
                    exchange.caller = found->second;
            }
            try {
                // Handlers run under mutex_, so they must not call the public methods that lock
                // it. They can end early by throwing a Refusal that carries the reply; whatever
                // they changed before throwing stays changed.
                reply = route(exchange);
            } catch (const Exchange::Refusal& refusal) {
                reply = refusal.reply;
            } catch (const nlohmann::json::exception&) {
                // A member of the body with a type that the handler did not expect.
                reply = messageReply(400, "The request body is malformed.");
            }
        }
    }
    CannedResponse response;
    response.status = reply.status;
    response.body = std::move(reply.body);
    response.contentType = std::move(reply.contentType);
    // The delay travels with the response instead of being slept here, where mutex_ would block
    // other requests and the test.
    response.delay = wait;
    return response;
}

// The second path segment picks the family, and the size check must come first because a path such
// as "/v1" has no second one. Products and licences have no branch of their own here; their
// handlers take an app as well as the exchange.
FakeService::Reply FakeService::route(Exchange& exchange) {
    const auto& segments = exchange.segments;
    if (segments.size() < 2 || segments[0] != "v1")
        return messageReply(404, "No such endpoint.");
    const std::string& family = segments[1];
    if (family == "users")
        return users(exchange);
    if (family == "apps")
        return apps(exchange);
    if (family == "releases")
        return releases(exchange);
    if (family == "api-keys")
        return apiKeys(exchange);
    return messageReply(404, "No such endpoint.");
}

} // namespace tarvo::test
