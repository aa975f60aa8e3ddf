/*
 * Defines the value type for property-list trees: a kind together with a variant that holds the
 * payload. Values are made through the named factories, which pair each kind with its payload
 * type, and read through accessors that give nothing when another type is held. Containers hold
 * their children by value, so a tree owns everything below it. There are no setters: a caller
 * changes a tree by building another or assigning over it.
 */
#pragma once

#include "DSStore/Basics.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvo::dsstore {

/// A property-list tree as the settings records carry it. Copies are independent values.
class PlistValue {
public:
    // The number of a kind seeds hash(), so reordering the list changes hash values.
    enum class Kind { string, integer, real, boolean, data, date, array, dictionary };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    // The factories are the way in from outside, as the constructor is private. Code that switches
    // on kind() dereferences the matching accessor unchecked, so a new factory must pair its kind
    // with the right type.
    static PlistValue string(std::string text) { return PlistValue(Kind::string, std::move(text)); }
    static PlistValue integer(std::int64_t value) { return PlistValue(Kind::integer, value); }
    static PlistValue real(double value) { return PlistValue(Kind::real, value); }
    static PlistValue boolean(bool value) { return PlistValue(Kind::boolean, value); }
    static PlistValue data(Bytes bytes) { return PlistValue(Kind::data, std::move(bytes)); }
    static PlistValue date(Date date) { return PlistValue(Kind::date, date); }
    static PlistValue array(Array elements) { return PlistValue(Kind::array, std::move(elements)); }
    static PlistValue dictionary(Dictionary entries) {
        return PlistValue(Kind::dictionary, std::move(entries));
    }

    Kind kind() const { return kind_; }
    // The pointer accessors lend a view into this value: null for another kind, and not to be kept
    // after the value is assigned to or destroyed.
    const std::string* asString() const { return std::get_if<std::string>(&payload_); }
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    const Bytes* asData() const { return std::get_if<Bytes>(&payload_); }
    std::optional<Date> asDate() const;
    const Array* asArray() const { return std::get_if<Array>(&payload_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&payload_); }

    /// The tree as a binary property list; fails with the store's plistSerializationFailed.
    Bytes serialized() const;

    // Meant for display, not for reading back: containers and data show just their size.
    std::string description() const;
    /// Structural: texts and keys under canonical equivalence, doubles by numeric value.
    friend bool operator==(const PlistValue& a, const PlistValue& b);
    // Equal values give equal hashes, which unordered containers rely on.
    std::size_t hash() const;

private:
    using Payload = std::variant<std::string, std::int64_t, double, bool, Bytes, Date, Array, Dictionary>;
    template <typename T>
    PlistValue(Kind kind, T&& payload) : kind_(kind), payload_(std::forward<T>(payload)) {}

    // Must name the alternative that payload_ holds.
    Kind kind_;
    Payload payload_;
};

/// A date as "2001-01-01 00:00:00 +0000" (UTC).
std::string dateText(Date date);

} // namespace tarvo::dsstore

// Lets trees serve as keys in the standard unordered containers.
template <> struct std::hash<tarvo::dsstore::PlistValue> {
    std::size_t operator()(const tarvo::dsstore::PlistValue& value) const noexcept { return value.hash(); }
};
