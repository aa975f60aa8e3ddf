#pragma once

// What the fake service's endpoint handlers share: one request taken apart, and the helpers
// that answer it.

#include "support/FakeService.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarvo::test {

struct FakeService::Exchange {
    /// Thrown by a handler to answer at once (401, 403, 400 for a bad body...).
    struct Refusal {
        Reply reply;
    };

    const RecordedRequest& request;
    /// The path split at "/" with each segment percent-decoded: {"v1", "apps", ...}.
    std::vector<std::string> segments;
    /// The query items in order, decoded ("+" as a space, as web servers read it).
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<Caller> caller;
    mutable std::optional<Json> parsedBody;

    bool is(const char* method) const { return request.method == method; }
    /// The JSON object body; refuses anything that is not JSON sent as application/json.
    const Json& body() const;
    /// A required text member of the body.
    std::string text(const std::string& key) const;
    /// The signed-in caller; 401 without one, 403 for a release-only key when full access is
    /// needed.
    const Caller& requireCaller(bool needsFullAccess = false) const;

    static bool equalsLower(const std::string& value, const std::string& expected);
};

std::string nowText();
FakeService::Reply jsonReply(int status, const nlohmann::json& body);
FakeService::Reply messageReply(int status, const std::string& message);
/// 204 with no body.
FakeService::Reply emptyReply();

/// Small JSON helpers of the endpoint handlers.
namespace fake {

using Json = nlohmann::json;
using MemberTypes = std::initializer_list<std::pair<const char*, Json::value_t>>;

constexpr auto text = Json::value_t::string;
constexpr auto integer = Json::value_t::number_integer;
constexpr auto flag = Json::value_t::boolean;

/// 404 with "<what> not found.".
FakeService::Reply notFound(const std::string& what);
Json withoutKeys(Json object, std::initializer_list<const char*> keys);
/// Copies the members named in `keys` that the body holds; refuses (400) a wrong JSON type.
void applyPresent(const Json& body, Json& target, MemberTypes keys);
/// Refuses (400) a body without these members of these types.
void requireMembers(const Json& body, MemberTypes keys);
/// The ISO 8601 text of now plus `seconds`.
std::string textAfter(std::int64_t seconds);
std::string lowered(std::string value);

} // namespace fake
} // namespace tarvo::test
