/*
 * Checks JSON values strictly and reports what does not fit as a DecodingError that knows its
 * place. The single-value readers test the type and fail through mismatch() without a path; the
 * decoders around them then put their own keys in front, so a path grows from the inside out.
 * ObjectReader does this for the members of one object and refers to that object without copying
 * it, so the JSON must outlive the reader. Dates follow a per-thread coding that DateCodingScope
 * swaps and puts back.
 */
#include "Platform/Json.hpp"

#include "Platform/Dates.hpp"

#include <cmath>
#include <limits>

namespace tarvo {

namespace {

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

const char* typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        return "nothing";
    // Signed, unsigned and floating-point numbers are three separate types in nlohmann-json; all
    // of them land here.
    default:
        return "a number";
    }
}

[[noreturn]] void mismatch(const char* expected, const Json& value) {
    if (value.is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound,
                            std::string("Expected ") + expected + " value but found null instead.");
    throw DecodingError(DecodingError::Kind::typeMismatch, std::string("Expected to decode ") + expected +
                                                               " but found " + typeName(value) + " instead.");
}

// Kept per thread, so a scope opened for one encode or decode does not change how another thread
// treats its dates.
thread_local json::DateCoding currentCoding = json::DateCoding::secondsSinceReferenceDate;

} // namespace

DecodingError::DecodingError(Kind kind, std::string description, std::vector<std::string> codingPath)
    : Error(std::move(description)), kind_(kind), codingPath_(std::move(codingPath)) {}

std::string DecodingError::codingPathText() const {
    std::string text;
    for (const auto& component : codingPath_) {
        if (!text.empty())
            text += '.';
        text += component;
    }
    return text;
}

std::string DecodingError::detailedText() const {
    if (codingPath_.empty())
        return what();
    return std::string(what()) + " (at " + codingPathText() + ")";
}

// Called as the error passes outwards, innermost key first: "fileSize", then "0", then "releases"
// ends as releases.0.fileSize.
void DecodingError::prependPath(std::string component) {
    codingPath_.insert(codingPath_.begin(), std::move(component));
}

namespace json {

const char* const invalidNumberOfKeys = "Invalid number of keys found, expected one.";

DateCoding currentDateCoding() { return currentCoding; }

// The old coding is saved before the new one is set, and the destructor puts it back when a decode
// throws too, so scopes can nest.
DateCodingScope::DateCodingScope(DateCoding coding) : previous_(currentCoding) { currentCoding = coding; }

DateCodingScope::~DateCodingScope() { currentCoding = previous_; }

Json parse(std::string_view text) {
    // The last argument turns the library's own exceptions off: bad text comes back as a discarded
    // value, which becomes a DecodingError here.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        throw DecodingError(DecodingError::Kind::dataCorrupted, "The given data was not valid JSON.");
    return value;
}

std::string dump(const Json& value, int indent) {
    // nlohmann keeps object members in key order and never escapes "/"; invalid UTF-8 in a
    // string is an error rather than silently mangled text.
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
}

std::string readString(const Json& value) {
    if (!value.is_string())
        mismatch("String", value);
    return value.get<std::string>();
}

std::int64_t readInt64(const Json& value) {
    // Must come before the integer test, which is true for unsigned numbers as well. Taken as
    // signed, 9223372036854775808 would wrap to a negative number instead of failing.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Parsed JSON number <" + std::to_string(number) + "> does not fit in Int64.");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A number written with a fraction or exponent counts only when it is a whole number
        // that a signed 64-bit integer holds exactly.
        const double number = value.get<double>();
        // A double holds 2^63 exactly but not INT64_MAX, hence the strict upper comparison, while
        // -2^63 itself still fits. So 1e3 reads as 1000, whereas 1.5 and 9223372036854775808.0 are
        // refused. Without the range test the cast would be undefined.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (std::isfinite(number) && std::trunc(number) == number && number >= -limit && number < limit)
            return static_cast<std::int64_t>(number);
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Parsed JSON number <" + value.dump() + "> does not fit in Int64.");
    }
    mismatch("Int64", value);
}

bool readBool(const Json& value) {
    if (!value.is_boolean())
        mismatch("Bool", value);
    return value.get<bool>();
}

double readDouble(const Json& value) {
    if (!value.is_number())
        mismatch("Double", value);
    return value.get<double>();
}

void requireObject(const Json& value) {
    if (!value.is_object())
        mismatch("Dictionary", value);
}

void requireArray(const Json& value) {
    // Does not go through mismatch(), so null fails with typeMismatch here, not with
    // valueNotFound.
    if (!value.is_array())
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected to decode Array but found " +
                                                                   std::string(value.type_name()) +
                                                                   " instead.");
}

// Takes the first usable naming member, then adds the id. An entry with an empty "name", the
// "title" Beta and the "id" 7 as a string gives "Beta", ID 7; a bare number at index 2 gives entry
// 3.
std::string UnreadableEntry::identity() const {
    // Points into the entry rather than copying. Null covers an entry that is no object, a missing
    // member and one that is not a string, so the lookups below never throw over odd data.
    const auto text = [&](std::string_view key) -> const std::string* {
        if (!entry.is_object())
            return nullptr;
        const auto member = entry.find(key);
        return member != entry.end() && member->is_string() ? &member->get_ref<const std::string&>()
                                                            : nullptr;
    };
    std::string named;
    for (const std::string_view key :
         {"name", "title", "bundleIdentifier", "identifier", "date", "customerEmail"}) {
        if (const std::string* value = text(key); value && !value->empty()) {
            named = "\"" + *value + "\"";
            break;
        }
    }
    if (const std::string* id = text("id"); id && !id->empty())
        named += (named.empty() ? "ID " : ", ID ") + *id;
    return named.empty() ? "entry " + std::to_string(index + 1) : named;
}

Json Coding<std::chrono::system_clock::time_point>::encode(std::chrono::system_clock::time_point value) {
    if (currentCoding == DateCoding::iso8601)
        return iso8601String(value);
    // The bound in the test below lies under 2^53, up to which a double holds each whole number
    // exactly, so the cast to an integer loses nothing: 12.0 is written as 12.
    const double seconds = referenceDateSeconds(value);
    // Whole seconds are written without a fraction, as the preferences suite's other writers
    // do.
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15)
        return static_cast<std::int64_t>(seconds);
    // Reached with a fraction, as in 12.5, or a magnitude of 9.0e15 and more.
    return seconds;
}

std::chrono::system_clock::time_point
Coding<std::chrono::system_clock::time_point>::decode(const Json& value) {
    if (currentCoding == DateCoding::iso8601) {
        // A value that is no string already fails in readString() with its own error; an empty
        // result here means text that does not parse as a date.
        auto date = parseIso8601(readString(value));
        if (!date)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Expected date string to be ISO8601-formatted.");
        return *date;
    }
    // readDouble() takes integers too, so both forms that encode() writes are read back.
    auto date = dateFromReferenceSeconds(readDouble(value));
    if (!date)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Date number is outside the representable range.");
    return *date;
}

ObjectReader::ObjectReader(const Json& value, std::vector<std::string> path)
    : object_(value), path_(std::move(path)) {
    if (!value.is_object()) {
        // Thrown and caught on the spot, because mismatch() knows no path: this way the error of a
        // nested reader names the keys that led to it.
        try {
            mismatch("Dictionary", value);
        } catch (DecodingError& error) {
            prefix(error);
            throw;
        }
    }
}

bool ObjectReader::contains(std::string_view key) const { return object_.contains(key); }

const Json& ObjectReader::requiredMember(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end()) {
        // The path of this error ends at the enclosing object, and the missing key appears only in
        // the description. For a null member, below, the key is there and so joins the path.
        DecodingError error(DecodingError::Kind::keyNotFound,
                            "No value associated with key " + quoted(key) + ".");
        prefix(error);
        throw error;
    }
    if (found->is_null()) {
        DecodingError error(DecodingError::Kind::valueNotFound,
                            "Expected a value for key " + quoted(key) + " but found null instead.",
                            {std::string(key)});
        prefix(error);
        throw error;
    }
    return *found;
}

// The pointer leads into the object being read and is valid only as long as that object is alive
// and unchanged.
const Json* ObjectReader::optionalMember(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null())
        return nullptr;
    return &*found;
}

// Works on a copy of the path, so this reader can go on serving other members. If the member is
// missing or null, requiredMember() fails with this reader's own path.
ObjectReader ObjectReader::nested(std::string_view key) const {
    auto path = path_;
    path.emplace_back(key);
    return ObjectReader(requiredMember(key), std::move(path));
}

void ObjectReader::prefix(DecodingError& error) const {
    // Walks backwards because prependPath() inserts at the front: with the path a, b and an error
    // at c, adding b and then a gives a.b.c.
    for (auto component = path_.rbegin(); component != path_.rend(); ++component)
        error.prependPath(*component);
}

std::string caseName(const Json& value, std::initializer_list<std::string_view> cases) {
    requireObject(value);
    const std::string_view* found = nullptr;
    int count = 0;
    for (const auto& name : cases) {
        // A member counts by being present, even when its value is null; such a case fails only
        // later, in casePayload().
        if (value.contains(name)) {
            found = &name;
            ++count;
        }
    }
    // Also guards the dereference below: found is null when no case matched.
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, invalidNumberOfKeys);
    return std::string(*found);
}

// The temporary reader may go, since the one returned refers to the payload inside value; value
// itself must outlive it.
ObjectReader casePayload(const Json& value, const std::string& name) {
    return ObjectReader(value).nested(name);
}

Json taggedCase(std::string_view name, Json payload) {
    Json out = Json::object();
    out[std::string(name)] = std::move(payload);
    return out;
}

// The inner object is needed because casePayload() accepts only objects: the number 5 under "x"
// becomes {"x":{"_0":5}}.
Json taggedCaseWithValue(std::string_view name, Json payload) {
    Json inner = Json::object();
    inner["_0"] = std::move(payload);
    return taggedCase(name, std::move(inner));
}

} // namespace json
} // namespace tarvo
