/*
 * Implements the reading, printing, comparing and hashing of property-list trees. Each operation
 * branches on the kind and then takes the matching payload, recursing into containers where the
 * contents count. Equality and hashing must be changed together: both normalise texts and keys to
 * the same decomposed form and both treat the two zeros as one number, so that equal trees get
 * equal hashes. Binary output is handed to the codec.
 */
#include "DSStore/PlistValue.hpp"

#include "DSStore/Hashing.hpp"
#include "DSStore/PlistCodec.hpp"
#include "Platform/Unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvo::dsstore {

std::optional<std::int64_t> PlistValue::asInteger() const {
    if (auto* value = std::get_if<std::int64_t>(&payload_))
        return *value;
    return std::nullopt;
}

std::optional<double> PlistValue::asReal() const {
    if (auto* value = std::get_if<double>(&payload_))
        return *value;
    return std::nullopt;
}

std::optional<bool> PlistValue::asBoolean() const {
    if (auto* value = std::get_if<bool>(&payload_))
        return *value;
    return std::nullopt;
}

std::optional<Date> PlistValue::asDate() const {
    if (auto* value = std::get_if<Date>(&payload_))
        return *value;
    return std::nullopt;
}

Bytes PlistValue::serialized() const { return plistcodec::serializeBinary(*this); }

std::string dateText(Date date) {
    // Rounds down, not towards zero, so that half a second before 1970 prints as 1969-12-31
    // 23:59:59.
    double seconds = std::floor(unixSeconds(date));
    // Infinity and NaN have no calendar date and must not reach the integer casts below, so they
    // are printed as numbers.
    if (!std::isfinite(seconds))
        return fmt::format("{}", seconds);
    // Rounding down keeps the second of the day within 0 to 86399 for dates before 1970 too:
    // second -1 is day -1, second 86399.
    double days = std::floor(seconds / 86400);
    auto secondOfDay = static_cast<std::int64_t>(seconds - days * 86400);
    // Days to a civil date (proleptic Gregorian), valid far beyond any year a store can hold.
    auto z = static_cast<std::int64_t>(days) + 719468;
    // Days are now counted from 1 March of year 0, which puts a leap day at the end of its year.
    // An era is 400 years or 146097 days; the adjustment for negative z makes the truncating
    // division round down.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    // The year within the era, 0 to 399, after taking out the leap days passed so far.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so January is 10 and February 11.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year. For 2001-01-01, day 11323 gives z
    // 730791, era 5, doe 306, yoe 0, doy 306, mp 10, hence day 1, month 1 and year 2001.
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", year, month, day, secondOfDay / 3600,
                       secondOfDay / 60 % 60, secondOfDay % 60);
}

std::string PlistValue::description() const {
    switch (kind_) {
    case Kind::string:
        return fmt::format("\"{}\"", *asString());
    case Kind::integer:
        return std::to_string(*asInteger());
    case Kind::real:
        return fmt::format("{}", *asReal());
    case Kind::boolean:
        return *asBoolean() ? "true" : "false";
    case Kind::data:
        return fmt::format("<{} bytes>", asData()->size());
    case Kind::date:
        return dateText(*asDate());
    case Kind::array:
        return fmt::format("[{} items]", asArray()->size());
    case Kind::dictionary:
        // Doubled braces print as single ones, so three entries read {3 keys}.
        return fmt::format("{{{} keys}}", asDictionary()->size());
    }
    return {};
}

namespace {

using Entries = std::vector<std::pair<std::string, const PlistValue*>>;

// Pairs normalised keys with pointers into the dictionary, which must outlive the result and stay
// unchanged while it is used.
Entries canonicalEntries(const PlistValue::Dictionary& dictionary) {
    Entries entries;
    entries.reserve(dictionary.size());
    for (const auto& [key, value] : dictionary)
        entries.emplace_back(toNfd(key), &value);
    // Sorted again because the map orders keys by their original bytes, and normalising can change
    // that order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return entries;
}

} // namespace

// Kinds are compared first, so the integer 1 and the real 1.0 differ. Dictionaries are matched
// pair by pair in normalised key order.
bool operator==(const PlistValue& a, const PlistValue& b) {
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case PlistValue::Kind::string:
        return toNfd(*a.asString()) == toNfd(*b.asString());
    case PlistValue::Kind::real:
        return *a.asReal() == *b.asReal();
    case PlistValue::Kind::date:
        return unixSeconds(*a.asDate()) == unixSeconds(*b.asDate());
    case PlistValue::Kind::dictionary: {
        Entries left = canonicalEntries(*a.asDictionary());
        Entries right = canonicalEntries(*b.asDictionary());
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i].first != right[i].first || !(*left[i].second == *right[i].second))
                return false;
        return true;
    }
    // Arrays come here too: comparing the payloads applies this same operator to their elements,
    // so nested texts still compare by canonical equivalence.
    default:
        return a.payload_ == b.payload_;
    }
}

// The kind seeds the hash, so equal-looking payloads of different kinds usually hash apart.
std::size_t PlistValue::hash() const {
    std::size_t seed = static_cast<std::size_t>(kind_);
    switch (kind_) {
    case Kind::string:
        return hashing::combine(seed, std::hash<std::string>()(toNfd(*asString())));
    case Kind::integer:
        return hashing::combine(seed, std::hash<std::int64_t>()(*asInteger()));
    case Kind::real:
        return hashing::combine(seed, hashing::ofDouble(*asReal()));
    case Kind::boolean:
        return hashing::combine(seed, std::hash<bool>()(*asBoolean()));
    case Kind::data:
        return hashing::combine(seed, hashing::ofBytes(*asData()));
    case Kind::date:
        return hashing::combine(seed, hashing::ofDouble(unixSeconds(*asDate())));
    case Kind::array:
        // Each element is folded into the running seed, so the order of an array influences its
        // hash, as it does equality.
        for (const auto& element : *asArray())
            seed = hashing::combine(seed, element.hash());
        return seed;
    case Kind::dictionary: {
        // Summed, so that the order of the keys does not matter.
        std::size_t sum = 0;
        for (const auto& [key, value] : *asDictionary())
            sum += hashing::combine(std::hash<std::string>()(toNfd(key)), value.hash());
        return hashing::combine(seed, sum);
    }
    }
    return seed;
}

} // namespace tarvo::dsstore
