/*
 * Keeps a lookup by file name in step with a record list that the caller owns. Names and removal
 * marks are stored per list position, while the map holds entries for unmarked records alone.
 * Removing takes entries out of the map and marks their positions; compact() later closes the gaps
 * and renumbers what remains. The caller must pass the same list each time and add to it through
 * append(), or the positions no longer match.
 */
#include "DSStore/RecordIndex.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace tarvo::dsstore {

// Equal names in the list are all indexed, each under its own position.
RecordIndex::RecordIndex(const std::vector<Record>& records) {
    names_.reserve(records.size());
    removedAt_.assign(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        names_.push_back(canonical(records[i].filename()));
        index(i, records[i].type().fourCC().rawValue);
    }
}

std::string RecordIndex::canonical(const std::string& filename) { return toNfd(filename); }

// Reads names_, so the name must be stored before this is called. Positions arrive in rising
// order, which keeps each name's entries in list order and lets first() return the earliest.
void RecordIndex::index(std::size_t position, std::uint32_t code) {
    byName_[names_[position]].push_back({position, code});
}

std::vector<std::size_t> RecordIndex::positions(const std::string& canonicalName) const {
    std::vector<std::size_t> found;
    if (auto entries = byName_.find(canonicalName); entries != byName_.end())
        for (const Entry& entry : entries->second)
            found.push_back(entry.position);
    return found;
}

std::optional<std::size_t> RecordIndex::first(const std::string& canonicalName, FourCC code) const {
    auto entries = byName_.find(canonicalName);
    if (entries == byName_.end())
        return std::nullopt;
    for (const Entry& entry : entries->second)
        if (entry.code == code.rawValue)
            return entry.position;
    return std::nullopt;
}

// Without a code, every record of the name goes. The list itself is untouched, so other positions
// stay valid.
void RecordIndex::removeMatching(const std::string& canonicalName, std::optional<FourCC> code) {
    auto entries = byName_.find(canonicalName);
    if (entries == byName_.end())
        return;
    std::erase_if(entries->second, [&](const Entry& entry) {
        if (code && entry.code != code->rawValue)
            return false;
        removedAt_[entry.position] = true;
        // An entry leaves the map as it is marked, so no record is counted twice.
        ++removed_;
        return true;
    });
    // Drops a name with no entries left, so the map does not fill up with empty lists.
    if (entries->second.empty())
        byName_.erase(entries);
}

void RecordIndex::append(std::vector<Record>& records, Record record, std::string canonicalName) {
    // Taken before the record is moved away on the next line.
    const std::uint32_t code = record.type().fourCC().rawValue;
    records.push_back(std::move(record));
    names_.push_back(std::move(canonicalName));
    removedAt_.push_back(false);
    index(records.size() - 1, code);
}

// Positions obtained earlier are stale afterwards. With five records and 1 and 3 marked, record 2
// moves to 1 and record 4 to 2, leaving three.
void RecordIndex::compact(std::vector<Record>& records) {
    if (removed_ == 0)
        return;
    // Where each kept record goes; the index's entries are renumbered in place.
    std::vector<std::size_t> moved(records.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (removedAt_[i])
            continue;
        // Until the first gap a record is already in place, and moving it onto itself could lose
        // its contents.
        if (kept != i) {
            records[kept] = std::move(records[i]);
            names_[kept] = std::move(names_[i]);
        }
        moved[i] = kept++;
    }
    // Erases instead of resizing, because Record has no default constructor.
    records.erase(records.begin() + std::ptrdiff_t(kept), records.end());
    names_.resize(kept);
    removedAt_.assign(kept, false);
    removed_ = 0;
    // Entries refer to unmarked records, whose new positions were all filled in above. Their order
    // is unchanged, so each name's entries stay sorted.
    for (auto& [name, entries] : byName_)
        for (Entry& entry : entries)
            entry.position = moved[entry.position];
}

} // namespace tarvo::dsstore
