#pragma once

#include "DSStore/Record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvo::dsstore {

/// Kept beside a store's record list: each record's file name in its canonical (decomposed)
/// form, and how many records each (name, type code) has. Finding or replacing a record then
/// costs one normalisation of the name asked for, not one per record, and adding a record that
/// has no namesake needs no pass over the list at all.
class RecordIndex {
public:
    RecordIndex() = default;
    explicit RecordIndex(const std::vector<Record>& records);

    /// The form in which file names are compared.
    static std::string canonical(const std::string& filename);

    /// The canonical name of the record at `position`.
    const std::string& name(std::size_t position) const { return names_[position]; }
    /// Whether any record has this canonical name and type code.
    bool contains(const std::string& canonicalName, FourCC code) const;

    /// Removes, keeping the others' order, the records with this canonical name and, when given,
    /// type code, from the list and from the index.
    void removeMatching(std::vector<Record>& records, const std::string& canonicalName,
                        std::optional<FourCC> code);
    /// Appends the record to the list and to the index.
    void append(std::vector<Record>& records, Record record, std::string canonicalName);

private:
    struct KeyHash {
        std::size_t operator()(const std::pair<std::string, std::uint32_t>& key) const noexcept;
    };

    std::vector<std::string> names_;
    std::unordered_map<std::pair<std::string, std::uint32_t>, std::size_t, KeyHash> counts_;
};

} // namespace tarvo::dsstore
