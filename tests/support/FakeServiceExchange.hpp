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

    /// What one member of a request body may hold.
    enum class Kind { text, integer, flag, date, texts };
    struct Member {
        const char* name;
        Kind kind;
        bool required = false;
    };
    using Members = std::initializer_list<Member>;

    bool is(const char* method) const { return request.method == method; }
    /// The JSON object body, checked as a careful server would: anything that is not a JSON object
    /// sent as application/json, a member the endpoint does not take, a null (absent members are
    /// left out, never null), a member of the wrong JSON type, a date that is not ISO 8601 UTC
    /// with whole seconds, and a missing required member are each refused with 400 naming the
    /// member.
    const Json& body(Members members) const;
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

/// Refuses (400) query items that the endpoint at `segments` does not take; the order of items is
/// free.
std::optional<FakeService::Reply> refusedQuery(const std::vector<std::string>& segments,
                                               const std::vector<std::pair<std::string, std::string>>& query);

/// Small JSON helpers of the endpoint handlers.
namespace fake {

using Json = nlohmann::json;
using Kind = FakeService::Exchange::Kind;
constexpr bool required = true;

/// 404 with "<what> not found.".
FakeService::Reply notFound(const std::string& what);
Json withoutKeys(Json object, std::initializer_list<const char*> keys);
/// Copies the members named in `keys` that the body holds (the body has been checked already).
void applyPresent(const Json& body, Json& target, std::initializer_list<const char*> keys);
/// The ISO 8601 text of now plus `seconds`.
std::string textAfter(std::int64_t seconds);
std::string lowered(std::string value);

} // namespace fake
} // namespace tarvo::test
