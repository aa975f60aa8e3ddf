#pragma once

// What becomes of the entries of a service list that could not be read: the listings show the
// others and say which these are; a lookup that did not find its entry among the readable ones
// stops, for the entry may be one of these.

#include "Platform/Error.hpp"
#include "Platform/Json.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

/// How the entries of one kind of list are named in texts.
struct EntryNoun {
    std::string_view singular;
    std::string_view plural;
};

namespace entryNoun {
inline constexpr EntryNoun app{"app", "apps"};
inline constexpr EntryNoun release{"release", "releases"};
inline constexpr EntryNoun product{"product", "products"};
inline constexpr EntryNoun license{"license", "licenses"};
inline constexpr EntryNoun activation{"activation", "activations"};
inline constexpr EntryNoun apiKey{"API key", "API keys"};
inline constexpr EntryNoun day{"day of downloads", "days of downloads"};
} // namespace entryNoun

/// "1 app that the service listed could not be read and is not shown: "Name", ID …: why." for
/// a listing that showed the others; empty when every entry was read. The entries' own texts are
/// cleaned of control and bidirectional characters.
std::string unreadableEntriesNote(const std::vector<json::UnreadableEntry>& unreadable, EntryNoun noun);

/// The note as an error for a page that shows failures in its alert, after it showed the readable
/// entries; null when every entry was read.
std::exception_ptr unreadableEntriesNotice(const std::vector<json::UnreadableEntry>& unreadable,
                                           EntryNoun noun);

/// A lookup of one entry in a service list that could not tell whether the entry is there: it
/// is not among the readable entries, and one that could not be read may be it.
class UnreadableEntriesError : public Error {
public:
    UnreadableEntriesError(const std::string& sought, const std::vector<json::UnreadableEntry>& unreadable,
                           EntryNoun noun);

    /// For a use that needs every entry of the list (the highest build number, say).
    static UnreadableEntriesError wholeListNeeded(const std::vector<json::UnreadableEntry>& unreadable,
                                                  EntryNoun noun);

private:
    explicit UnreadableEntriesError(const std::string& message) : Error(message) {}
};

/// For a lookup that did not find its entry among the readable ones: throws
/// UnreadableEntriesError when one of `unreadable` may hold `value` under `key` (`sought` names
/// what was looked for: "product 1234…"). Without such an entry the lookup may take it as absent.
template <class V>
void refuseUnreadableMatch(const std::vector<json::UnreadableEntry>& unreadable, std::string_view key,
                           const V& value, const std::string& sought, EntryNoun noun) {
    std::vector<json::UnreadableEntry> candidates;
    for (const json::UnreadableEntry& entry : unreadable)
        if (entry.mayHold(key, value))
            candidates.push_back(entry);
    if (!candidates.empty())
        throw UnreadableEntriesError(sought, candidates, noun);
}

/// The first readable entry of `listed` for which `matches` holds, or nothing when the list shows
/// none: the lookup of one entry in a service list. Throws UnreadableEntriesError (see
/// refuseUnreadableMatch) when none matches and an unreadable entry may hold `value` under `key`.
template <class T, class V, class Matches>
std::optional<T> findEntry(json::PartialList<T> listed, const Matches& matches, std::string_view key,
                           const V& value, const std::string& sought, EntryNoun noun) {
    for (T& entry : listed.readable)
        if (matches(entry))
            return std::move(entry);
    refuseUnreadableMatch(listed.unreadable, key, value, sought, noun);
    return std::nullopt;
}

} // namespace tarvo
