/*
 * Builds the texts that tell the user which entries of a service list could not be read. All of
 * them are put together from the same two helpers, one for the count with its noun and one for the
 * entries with their reasons. The note and the notice treat an empty list as nothing to report;
 * the two errors do not test for it, so their callers must have at least one entry.
 */
#include "TarvoAPI/UnreadableEntries.hpp"

#include "Platform/ControlCharacters.hpp"

namespace tarvo {

namespace {

// Only a count of 1 takes the singular: "1 app", "3 apps".
std::string counted(std::size_t count, EntryNoun noun) {
    return std::to_string(count) + " " + std::string(count == 1 ? noun.singular : noun.plural);
}

/// Each entry's identity and why it could not be read, cleaned.
std::string described(const std::vector<json::UnreadableEntry>& unreadable) {
    std::string text;
    for (const json::UnreadableEntry& entry : unreadable) {
        if (!text.empty())
            text += "; ";
        text += entry.identity() + ": " + entry.reason;
    }
    // Cleans the joined text in one pass, which covers both the identities and the reasons.
    return sanitizeForTerminal(text);
}

} // namespace

std::string unreadableEntriesNote(const std::vector<json::UnreadableEntry>& unreadable, EntryNoun noun) {
    if (unreadable.empty())
        return "";
    const std::string text = counted(unreadable.size(), noun) +
                             " that the service listed could not be read and " +
                             (unreadable.size() == 1 ? "is" : "are") + " not shown: " + described(unreadable);
    // The text ends with the last entry's reason, which may bring its own full stop; this avoids a
    // second one.
    return text.ends_with('.') ? text : text + ".";
}

std::exception_ptr unreadableEntriesNotice(const std::vector<json::UnreadableEntry>& unreadable,
                                           EntryNoun noun) {
    if (unreadable.empty())
        return nullptr;
    return std::make_exception_ptr(Error(unreadableEntriesNote(unreadable, noun)));
}

// The count covers just the entries passed in. From refuseUnreadableMatch these are the possible
// matches, not everything that was unreadable.
UnreadableEntriesError::UnreadableEntriesError(const std::string& sought,
                                               const std::vector<json::UnreadableEntry>& unreadable,
                                               EntryNoun noun)
    : Error("Could not tell whether the service holds " + sanitizeForTerminal(sought) + ": " +
            counted(unreadable.size(), noun) + " that the service listed could not be read (" +
            described(unreadable) + "), and " + (unreadable.size() == 1 ? "it" : "one of them") +
            " may be what was looked for.") {}

// Goes through the private constructor, which takes a finished message, because there is no single
// sought entry to name.
UnreadableEntriesError
UnreadableEntriesError::wholeListNeeded(const std::vector<json::UnreadableEntry>& unreadable,
                                        EntryNoun noun) {
    return UnreadableEntriesError(counted(unreadable.size(), noun) +
                                  " that the service listed could not be read (" + described(unreadable) +
                                  "), and this needs every one of them.");
}

} // namespace tarvo
