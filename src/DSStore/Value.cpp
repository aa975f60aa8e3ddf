/*
 * Reads, prints, compares and hashes a value according to its kind. Equality and hash have to
 * agree: both reduce strings with toNfd and timestamps with unixSeconds, so values that compare
 * equal also hash alike. A change to how one of them treats a kind needs the same change in the
 * other.
 */
#include "DSStore/Value.hpp"

#include "DSStore/Hashing.hpp"
#include "Platform/Unicode.hpp"

namespace tarvo::dsstore {

namespace {

// Returns a copy when the payload holds exactly type T, with no conversion between the integer
// widths.
template <typename T, typename Variant> std::optional<T> held(const Variant& payload) {
    if (auto* value = std::get_if<T>(&payload))
        return *value;
    return std::nullopt;
}

} // namespace

std::optional<bool> Value::asBoolean() const { return held<bool>(payload_); }
std::optional<std::uint32_t> Value::asUInt32() const { return held<std::uint32_t>(payload_); }
std::optional<std::uint16_t> Value::asUInt16() const { return held<std::uint16_t>(payload_); }
std::optional<std::uint64_t> Value::asUInt64() const { return held<std::uint64_t>(payload_); }
std::optional<Date> Value::asTimestamp() const { return held<Date>(payload_); }
std::optional<FourCC> Value::asFourCC() const { return held<FourCC>(payload_); }

// The accessors are dereferenced without a check, relying on the factories to store the payload
// type that belongs to each kind. Bytes are shown only by their count.
std::string Value::description() const {
    switch (kind_) {
    case Kind::boolean:
        return std::string("boolean(") + (*asBoolean() ? "true" : "false") + ")";
    case Kind::uint32:
        return "uint32(" + std::to_string(*asUInt32()) + ")";
    case Kind::uint16:
        return "uint16(" + std::to_string(*asUInt16()) + ")";
    case Kind::uint64:
        return "uint64(" + std::to_string(*asUInt64()) + ")";
    case Kind::timestamp:
        return "timestamp(" + dateText(*asTimestamp()) + ")";
    case Kind::fourCC:
        return "fourCC(" + asFourCC()->stringValue() + ")";
    case Kind::string:
        return "string(\"" + *asString() + "\")";
    case Kind::data:
        return "data(" + std::to_string(asData()->size()) + " bytes)";
    case Kind::bookmark:
        return "bookmark(" + std::to_string(asBookmark()->size()) + " bytes)";
    case Kind::null:
        return "null";
    case Kind::propertyList:
        return "propertyList(" + asPropertyList()->description() + ")";
    }
    // Reached only if the kind is none of the listed ones; a new kind needs its own case above.
    return {};
}

bool operator==(const Value& a, const Value& b) {
    // Needed because data and bookmark share a payload type: the same bytes under both kinds are
    // not equal.
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case Value::Kind::string:
        return toNfd(*a.asString()) == toNfd(*b.asString());
    case Value::Kind::timestamp:
        return unixSeconds(*a.asTimestamp()) == unixSeconds(*b.asTimestamp());
    default:
        return a.payload_ == b.payload_;
    }
}

std::size_t Value::hash() const {
    // Starting from the kind gives equal bytes held as data and as bookmark different seeds.
    std::size_t seed = static_cast<std::size_t>(kind_);
    switch (kind_) {
    case Kind::boolean:
        return hashing::combine(seed, std::hash<bool>()(*asBoolean()));
    case Kind::uint32:
        return hashing::combine(seed, std::hash<std::uint32_t>()(*asUInt32()));
    case Kind::uint16:
        return hashing::combine(seed, std::hash<std::uint16_t>()(*asUInt16()));
    case Kind::uint64:
        return hashing::combine(seed, std::hash<std::uint64_t>()(*asUInt64()));
    case Kind::timestamp:
        // Hashes the same number of seconds that equality compares.
        return hashing::combine(seed, hashing::ofDouble(unixSeconds(*asTimestamp())));
    case Kind::fourCC:
        return hashing::combine(seed, std::hash<FourCC>()(*asFourCC()));
    case Kind::string:
        return hashing::combine(seed, std::hash<std::string>()(toNfd(*asString())));
    case Kind::data:
    case Kind::bookmark:
        // Reads the payload directly, since asData and asBookmark each answer for one kind only.
        return hashing::combine(seed, hashing::ofBytes(*std::get_if<Bytes>(&payload_)));
    case Kind::null:
        return seed;
    case Kind::propertyList:
        return hashing::combine(seed, asPropertyList()->hash());
    }
    return seed;
}

} // namespace tarvo::dsstore
