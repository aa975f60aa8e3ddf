#pragma once

#include "DSStore/Record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvo::dsstore {

/// Kept beside a store's record list: each record's file name in its canonical (decomposed)
/// form, and where the records of each name stand in the list. Finding, replacing or removing a
/// record then costs one normalisation of the name asked for and a look at that name's few
/// records, never a pass over the list.
///
/// A removed record is only marked: it keeps its place in the list until compact() drops every
/// marked one in one pass, so that replacing records one after the other stays cheap. Positions
/// handed out are those of the list as it stands, marked records included.
class RecordIndex {
public:
    RecordIndex() = default;
    explicit RecordIndex(const std::vector<Record>& records);

    /// The form in which file names are compared.
    static std::string canonical(const std::string& filename);

    /// The positions of the records with this canonical name, in list order.
    std::vector<std::size_t> positions(const std::string& canonicalName) const;
    /// The position of the first record with this canonical name and type code.
    std::optional<std::size_t> first(const std::string& canonicalName, FourCC code) const;
    /// Whether any record has this canonical name and type code.
    bool contains(const std::string& canonicalName, FourCC code) const {
        return first(canonicalName, code).has_value();
    }

    /// Marks removed the records with this canonical name and, when given, type code.
    void removeMatching(const std::string& canonicalName, std::optional<FourCC> code);
    /// Appends the record to the list and to the index.
    void append(std::vector<Record>& records, Record record, std::string canonicalName);

    /// Whether marked records still stand in the list.
    bool hasRemoved() const { return removed_ > 0; }
    /// Whether the marked records outnumber the others, so that dropping them is worth a pass.
    bool wantsCompaction() const { return removed_ > 32 && removed_ > names_.size() - removed_; }
    /// Drops the marked records from the list, keeping the others' order.
    void compact(std::vector<Record>& records);

private:
    struct Entry {
        std::size_t position;
        std::uint32_t code;
    };

    void index(std::size_t position, std::uint32_t code);

    std::vector<std::string> names_; // per position, marked ones included
    std::vector<bool> removedAt_;    // per position
    std::size_t removed_ = 0;
    std::unordered_map<std::string, std::vector<Entry>> byName_; // the unmarked, in list order
};

} // namespace tarvo::dsstore
