#pragma once

// Strict JSON coding over nlohmann-json, shared by every stored or sent record.
//
// The rules: an absent optional is left out when writing, and reads back as absent whether
// missing or null; every other member is required; members a record does not know are ignored;
// integers are exact signed 64-bit values (1.5 is no integer, nothing wraps above INT64_MAX);
// booleans are only true and false. Tagged variants are objects with exactly one case member.
//
// Records provide `to_json(Json&, const T&)` in namespace tarvo and either a static
// `T::fromJson(const Json&)` or `from_json(const Json&, T&)`, written with ObjectWriter and
// ObjectReader below. UUIDs and URLs are coded by Platform/JsonCoding.hpp. Dates follow the
// coder in use (DateCoding), set for the duration of one encode or decode.

#include "Platform/Error.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

using Json = nlohmann::json;

/// A value that could not be decoded. what() is the description alone; codingPath() names
/// where it happened (outermost key first).
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string description, std::vector<std::string> codingPath = {});

    Kind kind() const { return kind_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    /// The path joined with ".", array elements as their index: "releases.0.fileSize".
    std::string codingPathText() const;
    /// The description followed by the path, for messages that need to say where.
    std::string detailedText() const;
    void prependPath(std::string component);

private:
    Kind kind_;
    std::vector<std::string> codingPath_;
};

namespace json {

/// How dates are written and read. Records kept in the preferences suite use seconds since
/// 2001-01-01 00:00:00 UTC as a JSON number; the service and the command-line output use ISO
/// 8601 text.
enum class DateCoding { secondsSinceReferenceDate, iso8601 };

/// The date coding in force on this thread (secondsSinceReferenceDate unless a scope set
/// another).
DateCoding currentDateCoding();

/// Sets the date coding for the lifetime of the scope on this thread.
class DateCodingScope {
public:
    explicit DateCodingScope(DateCoding coding);
    ~DateCodingScope();
    DateCodingScope(const DateCodingScope&) = delete;
    DateCodingScope& operator=(const DateCodingScope&) = delete;

private:
    DateCoding previous_;
};

/// The text of "Invalid number of keys found, expected one.".
extern const char* const invalidNumberOfKeys;

/// Parses JSON text; invalid text fails with dataCorrupted.
Json parse(std::string_view text);

/// Writes JSON text: keys sorted, "/" unescaped, UTF-8 kept as it is. indent < 0 writes one
/// line.
std::string dump(const Json& value, int indent = -1);

// Strict readers of single values: a wrong JSON type fails with typeMismatch (valueNotFound for
// null).
std::string readString(const Json& value);
std::int64_t readInt64(const Json& value);
bool readBool(const Json& value);
double readDouble(const Json& value);
void requireObject(const Json& value);
/// Fails with typeMismatch unless `value` is an array.
void requireArray(const Json& value);

/// How one type is encoded and decoded. The primary template defers to the record's own
/// to_json, and to its static T::fromJson(const Json&) or else its from_json (for a record that
/// can be default-constructed); the specializations below are strict about the JSON type.
template <class T, class = void> struct Coding {
    static Json encode(const T& value) {
        Json out;
        to_json(out, value);
        return out;
    }
    static T decode(const Json& value) {
        if constexpr (requires { T::fromJson(value); }) {
            return T::fromJson(value);
        } else {
            T out;
            from_json(value, out);
            return out;
        }
    }
};

template <> struct Coding<std::string> {
    static Json encode(const std::string& value) { return value; }
    static std::string decode(const Json& value) { return readString(value); }
};
template <> struct Coding<bool> {
    static Json encode(bool value) { return value; }
    static bool decode(const Json& value) { return readBool(value); }
};
template <> struct Coding<std::int64_t> {
    static Json encode(std::int64_t value) { return value; }
    static std::int64_t decode(const Json& value) { return readInt64(value); }
};
template <> struct Coding<double> {
    static Json encode(double value) { return value; }
    static double decode(const Json& value) { return readDouble(value); }
};
template <> struct Coding<std::chrono::system_clock::time_point> {
    static Json encode(std::chrono::system_clock::time_point value);
    static std::chrono::system_clock::time_point decode(const Json& value);
};
template <class T> struct Coding<std::vector<T>> {
    static Json encode(const std::vector<T>& values) {
        Json out = Json::array();
        for (const auto& value : values)
            out.push_back(Coding<T>::encode(value));
        return out;
    }
    static std::vector<T> decode(const Json& value);
};
template <class T> struct Coding<std::map<std::string, T>> {
    static Json encode(const std::map<std::string, T>& values) {
        Json out = Json::object();
        for (const auto& [key, value] : values)
            out[key] = Coding<T>::encode(value);
        return out;
    }
    static std::map<std::string, T> decode(const Json& value);
};

template <class T> Json encode(const T& value) { return Coding<T>::encode(value); }

/// Decodes a value; errors raised inside carry `component` in front of their path.
template <class T> T decodeAt(const Json& value, std::string component) {
    try {
        return Coding<T>::decode(value);
    } catch (DecodingError& error) {
        error.prependPath(std::move(component));
        throw;
    }
}

template <class T> T decode(const Json& value) { return Coding<T>::decode(value); }

template <class T> T decode(const Json& value, DateCoding dates) {
    DateCodingScope scope(dates);
    return Coding<T>::decode(value);
}

template <class T> Json encode(const T& value, DateCoding dates) {
    DateCodingScope scope(dates);
    return Coding<T>::encode(value);
}

template <class T> std::vector<T> Coding<std::vector<T>>::decode(const Json& value) {
    requireArray(value);
    // No room is taken ahead by the array's length: an element is far larger than the bytes of
    // a short one ("0,"), so a long array of them would ask for many times its size before its
    // first element fails to decode.
    std::vector<T> out;
    for (std::size_t index = 0; index < value.size(); ++index)
        out.push_back(decodeAt<T>(value[index], std::to_string(index)));
    return out;
}

/// One element of a list that could not be decoded, kept as it came: what cannot be read is
/// reported, and never taken for absent.
struct UnreadableEntry {
    /// Its place in the list, from 0.
    std::size_t index = 0;
    Json entry;
    /// Why it could not be read, and where inside it.
    std::string reason;

    /// What names it as far as that can be read: its name (or title) in quotes and its id, else
    /// its place ("entry 3"). The text is the data's own: clean it before it is shown.
    std::string identity() const;

    /// Whether this may be the entry whose member `key` is `value`: it may, unless that member
    /// reads as another value.
    template <class V> bool mayHold(std::string_view key, const V& value) const {
        if (!entry.is_object())
            return true;
        const auto member = entry.find(key);
        if (member == entry.end())
            return true;
        try {
            return Coding<V>::decode(*member) == value;
        } catch (const DecodingError&) {
            return true;
        }
    }
    /// The same for an optional member, which a missing or null member holds as absent.
    template <class V> bool mayHold(std::string_view key, const std::optional<V>& value) const {
        if (value)
            return mayHold(key, *value);
        if (!entry.is_object())
            return true;
        const auto member = entry.find(key);
        return member == entry.end() || member->is_null();
    }

    bool operator==(const UnreadableEntry&) const = default;
};

/// A list read entry by entry: the entries that decode, in the list's order, and those that
/// do not.
template <class T> struct PartialList {
    std::vector<T> readable;
    std::vector<UnreadableEntry> unreadable;

    bool operator==(const PartialList&) const = default;
};

/// The one way a list of records from outside is read: each entry is decoded on its own, so one
/// that cannot be read leaves the others readable. Only a value that is no array fails whole;
/// failures other than decoding ones (memory) are not caught.
template <class T> PartialList<T> decodeEntries(const Json& value) {
    requireArray(value);
    PartialList<T> out;
    for (std::size_t index = 0; index < value.size(); ++index) {
        try {
            out.readable.push_back(Coding<T>::decode(value[index]));
        } catch (const DecodingError& failure) {
            out.unreadable.push_back({index, value[index], failure.detailedText()});
        }
    }
    return out;
}

/// The list as it was read: the unreadable entries back in their places, as they came.
template <class T>
Json encodeEntries(const std::vector<T>& readable, const std::vector<UnreadableEntry>& unreadable) {
    Json out = Json::array();
    auto kept = unreadable.begin();
    for (const T& value : readable) {
        for (; kept != unreadable.end() && kept->index <= out.size(); ++kept)
            out.push_back(kept->entry);
        out.push_back(Coding<T>::encode(value));
    }
    for (; kept != unreadable.end(); ++kept)
        out.push_back(kept->entry);
    return out;
}

template <class T> struct Coding<PartialList<T>> {
    static Json encode(const PartialList<T>& list) { return encodeEntries(list.readable, list.unreadable); }
    static PartialList<T> decode(const Json& value) { return decodeEntries<T>(value); }
};

template <class T> std::map<std::string, T> Coding<std::map<std::string, T>>::decode(const Json& value) {
    requireObject(value);
    std::map<std::string, T> out;
    for (const auto& [key, member] : value.items())
        out.emplace(key, decodeAt<T>(member, key));
    return out;
}

/// Reads the members of one JSON object.
class ObjectReader {
public:
    /// Fails with typeMismatch unless `value` is an object. Errors of its members carry `path`
    /// in front of the member's key.
    explicit ObjectReader(const Json& value, std::vector<std::string> path = {});

    bool contains(std::string_view key) const;

    /// A required member: missing fails with keyNotFound, null with valueNotFound.
    template <class T> T required(std::string_view key) const {
        const Json& member = requiredMember(key);
        try {
            return decodeAt<T>(member, std::string(key));
        } catch (DecodingError& error) {
            prefix(error);
            throw;
        }
    }

    /// An optional member: missing and null both give absent.
    template <class T> std::optional<T> optional(std::string_view key) const {
        const Json* member = optionalMember(key);
        if (!member)
            return std::nullopt;
        try {
            return decodeAt<T>(*member, std::string(key));
        } catch (DecodingError& error) {
            prefix(error);
            throw;
        }
    }

    /// A required list member read entry by entry (decodeEntries): the readable entries, with
    /// those that cannot be read in `unreadable`.
    template <class T>
    std::vector<T> entries(std::string_view key, std::vector<UnreadableEntry>& unreadable) const {
        PartialList<T> list = required<PartialList<T>>(key);
        unreadable = std::move(list.unreadable);
        return std::move(list.readable);
    }

    /// The raw member, required.
    const Json& requiredMember(std::string_view key) const;
    /// The raw member, or nullptr when missing or null.
    const Json* optionalMember(std::string_view key) const;

    /// The reader of a nested object member, required.
    ObjectReader nested(std::string_view key) const;

private:
    void prefix(DecodingError& error) const;

    const Json& object_;
    std::vector<std::string> path_;
};

/// Builds one JSON object.
class ObjectWriter {
public:
    ObjectWriter() : object_(Json::object()) {}

    template <class T> ObjectWriter& set(std::string_view key, const T& value) {
        object_[std::string(key)] = Coding<T>::encode(value);
        return *this;
    }
    /// Writes the member only when the value is present: never null.
    template <class T> ObjectWriter& setIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value)
            set(key, *value);
        return *this;
    }
    ObjectWriter& setJson(std::string_view key, Json value) {
        object_[std::string(key)] = std::move(value);
        return *this;
    }

    Json take() { return std::move(object_); }

private:
    Json object_;
};

/// The one case member of a tagged variant: of the members of `value` named in `cases`, exactly
/// one must be present. Other members are ignored. Fails with typeMismatch and the text
/// invalidNumberOfKeys otherwise.
std::string caseName(const Json& value, std::initializer_list<std::string_view> cases);

/// The payload object of a tagged variant's case `name` (already found by caseName()).
ObjectReader casePayload(const Json& value, const std::string& name);

/// {"name": payload}; a case without payload has an empty object.
Json taggedCase(std::string_view name, Json payload = Json::object());

/// {"name": {"_0": payload}}: a case with one unlabelled payload.
Json taggedCaseWithValue(std::string_view name, Json payload);

} // namespace json
} // namespace tarvo
