#pragma once

// A stored JSON array read entry by entry. What decodes is at hand to read and change; an entry
// that does not (a newer version's, a damaged one) stays in its place, byte for byte, and is
// written back as it was. Entries that a change leaves alone keep their bytes too, so members
// this version does not know survive in them.

#include "Platform/Error.hpp"
#include "Platform/Json.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// A stored value that cannot be read as a whole (it is not a JSON array, or not JSON), so no
/// change can be written over it without losing what it holds.
class UnreadableStoredValueError : public Error {
public:
    using Error::Error;
};

namespace storedlist {

/// The text of each element of `text` when it is a JSON array, each without the blanks around
/// it; nothing when it is not one.
std::optional<std::vector<std::string>> split(std::string_view text);

/// The bytes of one value as the settings store writes them.
std::string encoded(const Json& value);

/// `written` (a record as this version encodes it after a change) with the members of `stored`
/// (the record as it was stored) that this version does not know put back, at any depth of
/// nested records. A member is unknown when this version's reading of `stored`, encoded again
/// (`known`), does not hold it: a newer version's member survives a change made by this one.
Json withUnknownMembers(Json written, const Json& stored, const Json& known);

/// The bytes to store for `value`, changed from what was stored as `storedText` and read as
/// `original`: its own encoding with the unknown members of the stored record kept.
template <class T>
std::string rewritten(const T& value, const std::optional<std::string>& storedText,
                      const std::optional<T>& original) {
    constexpr auto dates = json::DateCoding::secondsSinceReferenceDate;
    Json written = json::encode(value, dates);
    if (storedText && original)
        written =
            withUnknownMembers(std::move(written), json::parse(*storedText), json::encode(*original, dates));
    return encoded(written);
}

/// `value` read back with the settings store's date coding, or nothing when it does not decode.
template <class T> std::optional<T> decoded(const std::string& text) {
    try {
        return json::decode<T>(json::parse(text), json::DateCoding::secondsSinceReferenceDate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace storedlist

template <class T> class StoredList {
public:
    /// The list in `bytes`; nothing stored is an empty list. Bytes that are no JSON array make a
    /// list that reads as empty, is unreadable() and cannot be written.
    static StoredList read(const std::optional<std::string>& bytes) {
        StoredList list;
        if (!bytes)
            return list;
        std::optional<std::vector<std::string>> texts = storedlist::split(*bytes);
        if (!texts) {
            list.unreadable_ = true;
            return list;
        }
        for (std::string& text : *texts) {
            Entry entry;
            entry.original = storedlist::decoded<T>(text);
            entry.value = entry.original;
            entry.bytes = std::move(text);
            list.entries_.push_back(std::move(entry));
        }
        return list;
    }

    /// The entries that decode, in stored order.
    std::vector<T> readable() const {
        std::vector<T> values;
        for (const Entry& entry : entries_)
            if (entry.value)
                values.push_back(*entry.value);
        return values;
    }
    /// How many stored entries could not be read and are kept as they are.
    std::size_t unreadableCount() const {
        return static_cast<std::size_t>(
            std::count_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return !entry.value; }));
    }
    /// The stored text of each entry that could not be read, in stored order.
    std::vector<std::string> unreadableEntries() const {
        std::vector<std::string> texts;
        for (const Entry& entry : entries_)
            if (!entry.value)
                texts.push_back(entry.bytes);
        return texts;
    }
    /// The stored value is no list at all.
    bool unreadable() const { return unreadable_; }

    void append(T value) {
        Entry entry;
        entry.value = std::move(value);
        entries_.push_back(std::move(entry));
    }
    /// The first readable entry for which `matches` holds, to change in place; null without one.
    template <class Predicate> T* find(Predicate matches) {
        for (Entry& entry : entries_)
            if (entry.value && matches(*entry.value))
                return &*entry.value;
        return nullptr;
    }
    /// Removes every readable entry for which `matches` holds; the unreadable ones all stay.
    template <class Predicate> void eraseIf(Predicate matches) {
        std::erase_if(entries_, [&](const Entry& entry) { return entry.value && matches(*entry.value); });
    }

    /// The bytes to store: each unchanged entry as it was read, each new or changed one encoded.
    /// Throws UnreadableStoredValueError for a list that could not be read (`what` names it).
    std::string write(const std::string& what) const {
        if (unreadable_)
            throw UnreadableStoredValueError(
                "The stored " + what +
                " cannot be read (it may come from a newer version, or be damaged), so nothing was "
                "changed; it is kept as it is.");
        std::string out = "[";
        for (const Entry& entry : entries_) {
            if (out.size() > 1)
                out += ',';
            if (!entry.value || (entry.original && *entry.original == *entry.value))
                out += entry.bytes;
            else if (entry.original)
                out += storedlist::rewritten(*entry.value, std::optional(entry.bytes), entry.original);
            else
                out += storedlist::rewritten<T>(*entry.value, std::nullopt, std::nullopt);
        }
        return out + "]";
    }

private:
    struct Entry {
        /// The entry as this version reads it, changed in place; nothing when it does not decode.
        std::optional<T> value;
        /// As it was read, to tell whether a change touched it.
        std::optional<T> original;
        /// The stored text; empty for an entry added since.
        std::string bytes;
    };

    std::vector<Entry> entries_;
    bool unreadable_ = false;
};

} // namespace tarvo
