/*
 * Holds one record value as a kind tag beside a variant payload. The static factories are the way
 * to make a value from raw content, and they set tag and payload together; the accessors,
 * comparison and hash rely on that match. There are no setters, so a value changes only by
 * assignment of another whole value.
 */
#pragma once

#include "DSStore/Basics.hpp"
#include "DSStore/FourCC.hpp"
#include "DSStore/PlistValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tarvo::dsstore {

/// The typed value of one record: one case per data type of the file, plus a property list.
class Value {
public:
    // The enumerator's number seeds Value::hash, so reordering the cases changes the hashes.
    enum class Kind {
        boolean,
        uint32,
        uint16,
        uint64,
        timestamp,
        fourCC,
        string,
        data,
        bookmark,
        null,
        propertyList
    };

    static Value boolean(bool value) { return Value(Kind::boolean, value); }
    static Value uint32(std::uint32_t value) { return Value(Kind::uint32, value); }
    static Value uint16(std::uint16_t value) { return Value(Kind::uint16, value); }
    static Value uint64(std::uint64_t value) { return Value(Kind::uint64, value); }
    static Value timestamp(Date date) { return Value(Kind::timestamp, date); }
    static Value fourCC(FourCC code) { return Value(Kind::fourCC, code); }
    static Value string(std::string text) { return Value(Kind::string, std::move(text)); }
    static Value data(Bytes bytes) { return Value(Kind::data, std::move(bytes)); }
    // Stored as Bytes just like data; only the kind tells the two apart.
    static Value bookmark(Bytes bytes) { return Value(Kind::bookmark, std::move(bytes)); }
    // The monostate payload marks a value that is present but carries no content.
    static Value null() { return Value(Kind::null, std::monostate()); }
    static Value propertyList(PlistValue tree) { return Value(Kind::propertyList, std::move(tree)); }

    Kind kind() const { return kind_; }
    // The optional accessors are empty for any other kind: asUInt32 on a uint16 value gives
    // nothing rather than a widened number.
    std::optional<bool> asBoolean() const;
    std::optional<std::uint32_t> asUInt32() const;
    std::optional<std::uint16_t> asUInt16() const;
    std::optional<std::uint64_t> asUInt64() const;
    std::optional<Date> asTimestamp() const;
    std::optional<FourCC> asFourCC() const;
    // The pointer accessors return null for another kind. The pointer refers into this value, so
    // it must not be used after the value is assigned to or destroyed.
    const std::string* asString() const { return std::get_if<std::string>(&payload_); }
    /// The bytes of the `data` case only.
    const Bytes* asData() const { return kind_ == Kind::data ? std::get_if<Bytes>(&payload_) : nullptr; }
    /// The bytes of the `bookmark` case only.
    const Bytes* asBookmark() const {
        return kind_ == Kind::bookmark ? std::get_if<Bytes>(&payload_) : nullptr;
    }
    const PlistValue* asPropertyList() const { return std::get_if<PlistValue>(&payload_); }

    std::string description() const;
    friend bool operator==(const Value& a, const Value& b);
    std::size_t hash() const;

private:
    using Payload = std::variant<std::monostate, bool, std::uint16_t, std::uint32_t, std::uint64_t, Date,
                                 FourCC, std::string, Bytes, PlistValue>;
    // The variant picks its alternative from the argument's type, which the factories fix through
    // their parameter types. It is private so that no outside caller can pair a kind with the
    // wrong payload.
    template <typename T> Value(Kind kind, T&& payload) : kind_(kind), payload_(std::forward<T>(payload)) {}

    // Cannot be derived from the payload, because two kinds share Bytes.
    Kind kind_;
    Payload payload_;
};

} // namespace tarvo::dsstore

// Lets Value serve as a key in the unordered containers, together with operator==.
template <> struct std::hash<tarvo::dsstore::Value> {
    std::size_t operator()(const tarvo::dsstore::Value& value) const noexcept { return value.hash(); }
};
