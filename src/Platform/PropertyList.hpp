#pragma once

// One value tree for property lists, read from and written to the XML form and the binary
// "bplist00" form. Integers keep their sign: a negative number, a number up to INT64_MAX and a
// number above it (up to 2^64-1) are told apart, and so are integers, reals and booleans.

#include "Platform/PropertyListError.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo {

class PropertyList {
public:
    enum class Kind { string, integer, real, boolean, date, data, array, dictionary };

    /// A point in time as both formats carry it: seconds since 2001-01-01 00:00:00 UTC.
    struct Date {
        double secondsSinceReferenceDate = 0;

        static Date fromTimePoint(std::chrono::system_clock::time_point time);
        /// Throws PropertyListError when the date lies outside what the clock can hold.
        std::chrono::system_clock::time_point toTimePoint() const;
        /// The date on the clock, or the clock's earliest or latest time for one before or after
        /// what it holds: a date centuries ago stays in the past. Nothing for one that is not a
        /// number.
        std::optional<std::chrono::system_clock::time_point> toTimePointWithinClock() const;
        /// Whole seconds since 1970 (rounded down), saturated to what 64 bits hold; nothing for a
        /// date that is not a number.
        std::optional<std::int64_t> unixSeconds() const;
        bool operator==(const Date&) const = default;
    };

    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyList>;

    /// Text keys to values, in the order they were read or set. Keys are unique: setting an
    /// existing key replaces its value in place. Two dictionaries are equal when they hold the
    /// same keys with equal values, whatever their order.
    class Dictionary {
    public:
        using Entry = std::pair<std::string, PropertyList>;
        using const_iterator = std::vector<Entry>::const_iterator;

        Dictionary() = default;
        /// Builds a dictionary from entries in order; a repeated key keeps the place where it
        /// first appeared and takes the value it was given last.
        static Dictionary fromEntries(std::vector<Entry> entries);

        const PropertyList* find(std::string_view key) const;
        PropertyList* find(std::string_view key);
        bool contains(std::string_view key) const { return find(key) != nullptr; }
        void set(std::string key, PropertyList value);
        /// Returns whether the key was there.
        bool erase(std::string_view key);

        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        const_iterator begin() const { return entries_.begin(); }
        const_iterator end() const { return entries_.end(); }

        friend bool operator==(const Dictionary& a, const Dictionary& b);

    private:
        std::vector<Entry> entries_;
    };

    /// An empty dictionary.
    PropertyList();

    static PropertyList string(std::string value);
    static PropertyList integer(std::int64_t value);
    /// Any unsigned 64-bit value; those up to INT64_MAX equal the same signed integer.
    static PropertyList unsignedInteger(std::uint64_t value);
    static PropertyList real(double value);
    static PropertyList boolean(bool value);
    static PropertyList date(Date value);
    static PropertyList data(Data value);
    static PropertyList array(Array value = {});
    static PropertyList dictionary(Dictionary value = {});

    Kind kind() const;

    /// Each accessor gives nothing (or a null pointer) when the value is of another kind.
    const std::string* asString() const { return std::get_if<std::string>(&value_); }
    /// The integer when it fits a signed 64-bit integer.
    std::optional<std::int64_t> asInteger() const;
    /// The integer when it is not negative.
    std::optional<std::uint64_t> asUnsignedInteger() const;
    std::optional<double> asReal() const;
    std::optional<bool> asBoolean() const;
    std::optional<Date> asDate() const;
    const Data* asData() const { return std::get_if<Data>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    Array* asArray() { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    Dictionary* asDictionary() { return std::get_if<Dictionary>(&value_); }

    /// Reals compare by value (a NaN equals nothing); integers by value whatever their width.
    friend bool operator==(const PropertyList& a, const PropertyList& b);

    /// Reads either form, told apart by the "bplist00" signature. The readers and writers throw
    /// PropertyListError for anything they refuse and never return part of a tree. A dictionary
    /// that repeats a key keeps its first place and its last value.
    static PropertyList read(std::span<const std::uint8_t> bytes);
    static PropertyList read(std::string_view bytes);
    static PropertyList readXml(std::string_view bytes);
    static PropertyList readBinary(std::span<const std::uint8_t> bytes);
    static PropertyList readBinary(std::string_view bytes);

    /// The XML form with its standard declaration, document type and tab indentation; dates in
    /// whole seconds. Text that XML cannot carry (control characters) is refused.
    std::string toXml() const;
    /// The binary form, "bplist00".
    std::vector<std::uint8_t> toBinary() const;

    /// Containers nested deeper than this are refused by the readers and the writers.
    static constexpr int maxDepth = 512;

private:
    // Integers above INT64_MAX are the only ones held as unsigned, so each number has one form.
    using Storage =
        std::variant<Dictionary, std::string, std::int64_t, std::uint64_t, double, bool, Date, Data, Array>;

    template <typename T, typename... Args>
    explicit PropertyList(std::in_place_type_t<T> type, Args&&... args)
        : value_(type, std::forward<Args>(args)...) {}

    Storage value_;
};

} // namespace tarvo
