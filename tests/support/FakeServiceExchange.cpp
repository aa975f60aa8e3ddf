#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

namespace tarvo::test {

std::string nowText() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

FakeService::Reply jsonReply(int status, const nlohmann::json& body) {
    return {status, body.dump(), "application/json"};
}

FakeService::Reply messageReply(int status, const std::string& message) {
    return jsonReply(status, nlohmann::json{{"message", message}});
}

FakeService::Reply emptyReply() { return {204, {}, {}}; }

const FakeService::Json& FakeService::Exchange::body() const {
    if (!parsedBody) {
        if (!equalsLower(request.header("content-type").value_or(""), "application/json"))
            throw Refusal{messageReply(415, "Expected a JSON body.")};
        parsedBody = Json::parse(request.body, nullptr, false);
        if (!parsedBody->is_object())
            throw Refusal{messageReply(400, "The body is not a JSON object.")};
    }
    return *parsedBody;
}

std::string FakeService::Exchange::text(const std::string& key) const {
    const Json& object = body();
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw Refusal{messageReply(400, "\"" + key + "\" must be a text.")};
    return found->get<std::string>();
}

bool FakeService::Exchange::equalsLower(const std::string& value, const std::string& expected) {
    std::string lower;
    for (char c : value.substr(0, value.find(';')))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == expected;
}

const FakeService::Caller& FakeService::Exchange::requireCaller(bool needsFullAccess) const {
    if (!caller)
        throw Refusal{messageReply(401, "Missing or invalid bearer token.")};
    if (needsFullAccess && !caller->fullAccess)
        throw Refusal{messageReply(403, "This API key may only publish releases.")};
    return *caller;
}

namespace fake {

using Refusal = FakeService::Exchange::Refusal;

FakeService::Reply notFound(const std::string& what) { return messageReply(404, what + " not found."); }

Json withoutKeys(Json object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        object.erase(key);
    return object;
}

/// Copies the members named in `keys` that the body holds, checking their JSON type.
void applyPresent(const Json& body, Json& target,
                  std::initializer_list<std::pair<const char*, Json::value_t>> keys) {
    for (const auto& [key, type] : keys) {
        auto found = body.find(key);
        if (found == body.end())
            continue;
        bool matches =
            found->type() == type || (type == Json::value_t::number_integer && found->is_number_unsigned());
        if (!matches)
            throw Refusal{messageReply(400, fmt::format("\"{}\" has the wrong type.", key))};
        target[key] = *found;
    }
}

void requireMembers(const Json& body, std::initializer_list<std::pair<const char*, Json::value_t>> keys) {
    for (const auto& [key, type] : keys) {
        auto found = body.find(key);
        bool matches =
            found != body.end() &&
            (found->type() == type || (type == Json::value_t::number_integer && found->is_number_unsigned()));
        if (!matches)
            throw Refusal{messageReply(400, fmt::format("\"{}\" is missing or has the wrong type.", key))};
    }
}

std::string textAfter(std::int64_t seconds) {
    std::time_t when = std::time(nullptr) + seconds;
    std::tm utc{};
    gmtime_r(&when, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string lowered(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

} // namespace fake
} // namespace tarvo::test
