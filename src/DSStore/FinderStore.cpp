/*
 * Loads, saves and edits the record list, keeping an index in step with it. Removals are recorded
 * in the index alone, so replaced records can linger in the list until a compaction. Printing and
 * serialising go through records(), which compacts first and so never shows them.
 */
#include "DSStore/FinderStore.hpp"

#include "DSStore/StoreFile.hpp"
#include "DSStore/StoreReader.hpp"
#include "DSStore/StoreWriter.hpp"

namespace tarvo {

const std::vector<FinderStore::Record>& FinderStore::records() const {
    index_.compact(records_);
    return records_;
}

std::string FinderStore::description() const {
    const auto& all = records();
    std::string text =
        "FinderStore with " + std::to_string(all.size()) + (all.size() == 1 ? " record" : " records") + ":\n";
    for (const auto& record : all)
        text += "  " + record.description() + "\n";
    return text;
}

FinderStore FinderStore::read(std::span<const std::uint8_t> bytes) {
    auto contents = dsstore::StoreReader::read(bytes);
    return FinderStore(std::move(contents.records), std::move(contents.allocator));
}

FinderStore FinderStore::read(const std::filesystem::path& path) {
    return read(dsstore::storefile::load(path));
}

FinderStore::Bytes FinderStore::serialize() const { return dsstore::StoreWriter::serialize(records()); }

void FinderStore::write(const std::filesystem::path& path) const {
    dsstore::storefile::replace(path, serialize());
}

void FinderStore::removeMatching(const std::string& filename, std::optional<RecordType> type) {
    std::optional<FourCC> code;
    if (type)
        code = type->fourCC();
    // Only the index changes here. Without a type the code stays empty, so the file name alone
    // selects the records.
    index_.removeMatching(dsstore::RecordIndex::canonical(filename), code);
}

void FinderStore::add(Record record) {
    // Computed while the record is still whole, as it is moved away below.
    std::string name = dsstore::RecordIndex::canonical(record.filename());
    // Must come before the append: afterwards the new record would match its own name and code and
    // be removed too.
    index_.removeMatching(name, record.type().fourCC());
    index_.append(records_, std::move(record), std::move(name));
    // The replaced records are dropped in one pass once they outnumber the others.
    if (index_.wantsCompaction())
        index_.compact(records_);
}

void FinderStore::removeRecords(const std::string& filename) { removeMatching(filename, std::nullopt); }

void FinderStore::remove(const std::string& filename, RecordType type) { removeMatching(filename, type); }

} // namespace tarvo
