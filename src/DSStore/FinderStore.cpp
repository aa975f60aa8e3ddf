#include "DSStore/FinderStore.hpp"

#include "DSStore/StoreFile.hpp"
#include "DSStore/StoreReader.hpp"
#include "DSStore/StoreWriter.hpp"

#include <algorithm>

namespace tarvo {

std::string FinderStore::description() const {
    std::string text = "FinderStore with " + std::to_string(records_.size()) +
                       (records_.size() == 1 ? " record" : " records") + ":\n";
    for (const auto& record : records_)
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

FinderStore::Bytes FinderStore::serialize() const { return dsstore::StoreWriter::serialize(records_); }

void FinderStore::write(const std::filesystem::path& path) const {
    dsstore::storefile::replace(path, serialize());
}

void FinderStore::removeMatching(const std::string& filename, std::optional<RecordType> type) {
    // A stable partition: the survivors keep their order.
    auto kept = std::stable_partition(records_.begin(), records_.end(),
                                      [&](const Record& record) { return !record.matches(filename, type); });
    records_.erase(kept, records_.end());
}

void FinderStore::add(Record record) {
    removeMatching(record.filename(), record.type());
    records_.push_back(std::move(record));
}

void FinderStore::removeRecords(const std::string& filename) { removeMatching(filename, std::nullopt); }

void FinderStore::remove(const std::string& filename, RecordType type) { removeMatching(filename, type); }

} // namespace tarvo
