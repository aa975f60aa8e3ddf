/*
 * Builds the fake service's replies and checks what a request brings: its JSON body, its query
 * items and its caller. A failed check in an Exchange throws a Refusal that already carries the
 * finished reply, so a handler needs no error branch of its own, whereas refusedQuery returns its
 * reply. The body is parsed once and kept in the exchange, but its members are checked at each
 * call against the list that the endpoint passes. The helpers in `fake` then copy checked members
 * into stored objects and strip or add values for the answer.
 */
#include "support/FakeServiceExchange.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <string_view>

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

namespace {

using Kind = FakeService::Exchange::Kind;

/// "YYYY-MM-DDTHH:MM:SSZ" with a real calendar date and time: the form the client writes.
bool isUtcDateText(const std::string& text) {
    // A 'd' stands for one digit; every other character must appear exactly as written.
    static constexpr std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != form.size())
        return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i])
            return false;
    // std::stoi cannot throw here, since the loop above has made sure that these positions hold
    // digits.
    auto number = [&](std::size_t at, std::size_t length) { return std::stoi(text.substr(at, length)); };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February has 29 days in the table, so only this test refuses the 29th: it passes for 2000
    // and 2024, but not for 1900 or 2023.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap))
        return false;
    // Hour 24 and second 60 are refused, so a leap second does not pass.
    return number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

// A date counts as text here; body() checks its form afterwards, so that a badly written date gets
// a message of its own.
bool holds(const nlohmann::json& value, Kind kind) {
    switch (kind) {
    case Kind::text:
    case Kind::date:
        return value.is_string();
    case Kind::integer:
        // A number written as 3.0 is parsed as floating point and does not pass as an integer.
        return value.is_number_integer();
    case Kind::flag:
        return value.is_boolean();
    case Kind::texts:
        // An empty array passes.
        return value.is_array() && std::all_of(value.begin(), value.end(),
                                               [](const nlohmann::json& item) { return item.is_string(); });
    }
    return false;
}

FakeService::Exchange::Refusal refusal(const std::string& message) {
    return FakeService::Exchange::Refusal{messageReply(400, message)};
}

} // namespace

const FakeService::Json& FakeService::Exchange::body(Members members) const {
    if (!parsedBody) {
        if (!equalsLower(request.header("content-type").value_or(""), "application/json"))
            throw Refusal{messageReply(415, "Expected a JSON body.")};
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object either, so both cases end in the same 400.
        parsedBody = Json::parse(request.body, nullptr, false);
        if (!parsedBody->is_object())
            throw Refusal{messageReply(400, "The body is not a JSON object.")};
    }
    // The first failing member decides the answer. A null is tested before the type, as it would
    // otherwise be reported as a wrong type.
    for (const auto& [key, value] : parsedBody->items()) {
        auto member = std::find_if(members.begin(), members.end(),
                                   [&](const Member& candidate) { return key == candidate.name; });
        if (member == members.end())
            throw refusal(fmt::format("Unknown member \"{}\".", key));
        if (value.is_null())
            throw refusal(fmt::format("\"{}\" is null; absent members are left out.", key));
        if (!holds(value, member->kind))
            throw refusal(fmt::format("\"{}\" has the wrong type.", key));
        if (member->kind == Kind::date && !isUtcDateText(value.get<std::string>()))
            throw refusal(fmt::format("\"{}\" is not an ISO 8601 date (YYYY-MM-DDTHH:MM:SSZ).", key));
    }
    // Presence alone is enough here, because the loop above has refused nulls and wrong types.
    for (const Member& member : members)
        if (member.required && !parsedBody->contains(member.name))
            throw refusal(fmt::format("\"{}\" is missing.", member.name));
    // The reference points into this exchange, so it must not outlive it.
    return *parsedBody;
}

std::optional<FakeService::Reply>
refusedQuery(const std::vector<std::string>& segments,
             const std::vector<std::pair<std::string, std::string>>& query) {
    // The list stays empty for other paths, which therefore refuse any query item. The method
    // plays no part in the choice.
    std::vector<std::string> allowed;
    if (segments.size() == 4 && segments[1] == "apps" && segments[3] == "licenses")
        allowed = {"email", "status", "productId", "page"};
    else if (segments.size() == 6 && segments[1] == "apps" && segments[3] == "products" &&
             segments[5] == "validate-stripe")
        allowed = {"stripeProductId", "stripePriceId"};
    for (const auto& [name, value] : query)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return messageReply(400, fmt::format("Unknown query item \"{}\".", name));
    return std::nullopt;
}

// Parameters after ';' are cut off, so "Application/JSON; charset=utf-8" equals
// "application/json". `expected` is not lowered and must be in lower case already.
bool FakeService::Exchange::equalsLower(const std::string& value, const std::string& expected) {
    std::string lower;
    for (char c : value.substr(0, value.find(';')))
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == expected;
}

const FakeService::Caller& FakeService::Exchange::requireCaller(bool needsFullAccess) const {
    // Identity comes before rights: without a caller the answer is 401 even where full access is
    // needed.
    if (!caller)
        throw Refusal{messageReply(401, "Missing or invalid bearer token.")};
    if (needsFullAccess && !caller->fullAccess)
        throw Refusal{messageReply(403, "This API key may only publish releases.")};
    return *caller;
}

namespace fake {

using Refusal = FakeService::Exchange::Refusal;

FakeService::Reply notFound(const std::string& what) { return messageReply(404, what + " not found."); }

// Works on its own copy, so the stored object keeps the keys; a key that is absent is ignored.
Json withoutKeys(Json object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        object.erase(key);
    return object;
}

// A key missing from `body` leaves the target's value alone, which is what makes partial updates
// work.
void applyPresent(const Json& body, Json& target, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (auto found = body.find(key); found != body.end())
            target[key] = *found;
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
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

} // namespace fake
} // namespace tarvo::test
