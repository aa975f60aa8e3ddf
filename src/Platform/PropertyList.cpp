/*
 * Implements the parts of the property list tree that both forms share: date conversion,
 * dictionary upkeep, construction and inspection of values, and the choice of reader for raw
 * bytes. A value is one variant whose alternative is fixed by the factory that made it, and the
 * accessors look at that alternative without converting between real, integer and boolean.
 * Dictionaries are plain vectors searched from the front, which keeps their order; fromEntries is
 * the bulk route the binary reader takes. The read functions look at the leading bytes and pass
 * the whole input on to readBinary or readXml.
 */
#include "Platform/PropertyList.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace tarvo {
namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double referenceDateOffset = 978307200.0;

// Shorter than the full "bplist00", so a file with another version number still reaches the binary
// reader and is refused there as unsupported, instead of being parsed as XML.
constexpr std::string_view binarySignature = "bplist";

} // namespace

// Goes through a double, so a present-day time keeps roughly a quarter of a microsecond, not
// nanoseconds. The Unix epoch itself becomes -978307200.
PropertyList::Date PropertyList::Date::fromTimePoint(std::chrono::system_clock::time_point time) {
    const auto sinceEpoch = std::chrono::duration<double>(time.time_since_epoch()).count();
    return Date{sinceEpoch - referenceDateOffset};
}

std::chrono::system_clock::time_point PropertyList::Date::toTimePoint() const {
    const double sinceEpoch = secondsSinceReferenceDate + referenceDateOffset;
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
    const double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1e9 - 1;
    // The finite test has to be there for NaN, which compares false with the limit and would go on
    // to the integer conversion. The second taken off the limit leaves room for rounding to the
    // nearest tick.
    if (!std::isfinite(sinceEpoch) || std::fabs(sinceEpoch) >= limit)
        throw PropertyListError(PropertyListError::Kind::unsupported,
                                "The property list's date is outside the supported range");
    return std::chrono::system_clock::time_point(
        std::chrono::round<std::chrono::system_clock::duration>(std::chrono::duration<double>(sinceEpoch)));
}

// Clamps first and leaves the rest to toTimePoint. A date in the year 1600 lies about 11.7 billion
// seconds before 1970, beyond the 9.22 billion a nanosecond clock holds, and gives the earliest
// time.
std::optional<std::chrono::system_clock::time_point> PropertyList::Date::toTimePointWithinClock() const {
    using Clock = std::chrono::system_clock;
    const double sinceEpoch = secondsSinceReferenceDate + referenceDateOffset;
    // NaN fails both comparisons below and would make toTimePoint throw. Infinities need no such
    // test, as they clamp to one end.
    if (std::isnan(sinceEpoch))
        return std::nullopt;
    // Compared in seconds, where both ends of the clock are exact enough for a date.
    const double earliest =
        std::chrono::duration<double>(Clock::time_point::min().time_since_epoch()).count();
    const double latest = std::chrono::duration<double>(Clock::time_point::max().time_since_epoch()).count();
    // The one-second margins match the one in toTimePoint: on a nanosecond clock, whatever passes
    // both tests is inside its limit. Change them together, or this method can start to throw.
    if (sinceEpoch <= earliest + 1)
        return Clock::time_point::min();
    if (sinceEpoch >= latest - 1)
        return Clock::time_point::max();
    return toTimePoint();
}

std::optional<std::int64_t> PropertyList::Date::unixSeconds() const {
    // Rounds toward the past on both sides of 1970: 1.9 becomes 1 and -0.5 becomes -1, where a
    // bare cast would give 0.
    const double sinceEpoch = std::floor(secondsSinceReferenceDate + referenceDateOffset);
    if (std::isnan(sinceEpoch))
        return std::nullopt;
    // 2^63 is exact as a double; everything from it on saturates.
    constexpr double limit = 9223372036854775808.0;
    if (sinceEpoch >= limit)
        return std::numeric_limits<std::int64_t>::max();
    // Strictly less, because -2^63 itself fits. Both bounds must be tested before the cast, which
    // is undefined for a double outside the 64-bit range.
    if (sinceEpoch < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(sinceEpoch);
}

PropertyList::Dictionary PropertyList::Dictionary::fromEntries(std::vector<Entry> entries) {
    Dictionary dictionary;
    dictionary.entries_.reserve(entries.size());
    // Maps each key to its index in entries_, so a large dictionary is built without the
    // front-to-back search that set() makes per key. Entries a=1, b=2, a=3 end as a=3, b=2.
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(entries.size());
    for (Entry& entry : entries) {
        // The index keeps views of the stored keys, which the reserve above keeps in place.
        if (auto place = places.find(entry.first); place != places.end()) {
            dictionary.entries_[place->second].second = std::move(entry.second);
            continue;
        }
        dictionary.entries_.push_back(std::move(entry));
        // The view is taken from the stored key, not from entry.first, which has just been moved
        // from.
        places.emplace(dictionary.entries_.back().first, dictionary.entries_.size() - 1);
    }
    return dictionary;
}

const PropertyList* PropertyList::Dictionary::find(std::string_view key) const {
    for (const Entry& entry : entries_)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

PropertyList* PropertyList::Dictionary::find(std::string_view key) {
    return const_cast<PropertyList*>(std::as_const(*this).find(key));
}

// Replacing a value leaves the other entries where they are; appending can reallocate the vector
// and invalidate pointers that find returned earlier.
void PropertyList::Dictionary::set(std::string key, PropertyList value) {
    if (PropertyList* existing = find(key))
        *existing = std::move(value);
    else
        entries_.emplace_back(std::move(key), std::move(value));
}

bool PropertyList::Dictionary::erase(std::string_view key) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        // Keys are unique, so the first match is the only one. Returning at once also avoids
        // stepping an iterator that erase has invalidated. Later entries move up and keep their
        // order.
        if (entry->first == key) {
            entries_.erase(entry);
            return true;
        }
    }
    return false;
}

bool operator==(const PropertyList::Dictionary& a, const PropertyList::Dictionary& b) {
    if (a.size() != b.size())
        return false;
    // Quick answer for dictionaries in the same order. A mismatch here may be a matter of order
    // alone, so the search by key below decides.
    if (a.entries_ == b.entries_)
        return true;
    for (const auto& [key, value] : a) {
        const PropertyList* other = b.find(key);
        if (other == nullptr || !(*other == value))
            return false;
    }
    // One direction is enough: with equal sizes and unique keys, every key of a being in b leaves
    // b no key of its own.
    return true;
}

PropertyList::PropertyList() = default;

// The factories name the variant alternative outright, so a bool, an integer and a double cannot
// slide into one another through implicit conversion.
PropertyList PropertyList::string(std::string value) {
    return PropertyList(std::in_place_type<std::string>, std::move(value));
}
PropertyList PropertyList::integer(std::int64_t value) {
    return PropertyList(std::in_place_type<std::int64_t>, value);
}
PropertyList PropertyList::unsignedInteger(std::uint64_t value) {
    // Keeps one stored form per number: 5 is held as signed, 2^63 as unsigned. Equality depends on
    // this, since it does not compare across alternatives.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return integer(static_cast<std::int64_t>(value));
    return PropertyList(std::in_place_type<std::uint64_t>, value);
}
PropertyList PropertyList::real(double value) { return PropertyList(std::in_place_type<double>, value); }
PropertyList PropertyList::boolean(bool value) { return PropertyList(std::in_place_type<bool>, value); }
PropertyList PropertyList::date(Date value) { return PropertyList(std::in_place_type<Date>, value); }
PropertyList PropertyList::data(Data value) {
    return PropertyList(std::in_place_type<Data>, std::move(value));
}
PropertyList PropertyList::array(Array value) {
    return PropertyList(std::in_place_type<Array>, std::move(value));
}
PropertyList PropertyList::dictionary(Dictionary value) {
    return PropertyList(std::in_place_type<Dictionary>, std::move(value));
}

// Both integer widths report Kind::integer, so that kind does not promise a result from asInteger:
// a number above INT64_MAX is found through asUnsignedInteger alone.
PropertyList::Kind PropertyList::kind() const {
    struct Visitor {
        Kind operator()(const Dictionary&) const { return Kind::dictionary; }
        Kind operator()(const std::string&) const { return Kind::string; }
        Kind operator()(std::int64_t) const { return Kind::integer; }
        Kind operator()(std::uint64_t) const { return Kind::integer; }
        Kind operator()(double) const { return Kind::real; }
        Kind operator()(bool) const { return Kind::boolean; }
        Kind operator()(const Date&) const { return Kind::date; }
        Kind operator()(const Data&) const { return Kind::data; }
        Kind operator()(const Array&) const { return Kind::array; }
    };
    return std::visit(Visitor{}, value_);
}

std::optional<std::int64_t> PropertyList::asInteger() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<std::uint64_t> PropertyList::asUnsignedInteger() const {
    if (const auto* value = std::get_if<std::uint64_t>(&value_))
        return *value;
    // Numbers up to INT64_MAX are stored as signed, so this branch serves the usual case; -1 gives
    // nothing rather than wrapping to 2^64-1.
    if (const auto* value = std::get_if<std::int64_t>(&value_); value && *value >= 0)
        return static_cast<std::uint64_t>(*value);
    return std::nullopt;
}

std::optional<double> PropertyList::asReal() const {
    if (const auto* value = std::get_if<double>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<bool> PropertyList::asBoolean() const {
    if (const auto* value = std::get_if<bool>(&value_))
        return *value;
    return std::nullopt;
}

std::optional<PropertyList::Date> PropertyList::asDate() const {
    if (const auto* value = std::get_if<Date>(&value_))
        return *value;
    return std::nullopt;
}

// Variants compare the alternative first and the value second, so integer 1, real 1.0 and boolean
// true are three different values.
bool operator==(const PropertyList& a, const PropertyList& b) { return a.value_ == b.value_; }

PropertyList PropertyList::read(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The signature must be at the very start. Input that is empty or shorter than the signature
    // fails the test and goes to the XML reader.
    if (text.starts_with(binarySignature))
        return readBinary(bytes);
    return readXml(text);
}

PropertyList PropertyList::read(std::string_view bytes) {
    return read(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

PropertyList PropertyList::readBinary(std::string_view bytes) {
    return readBinary(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace tarvo
