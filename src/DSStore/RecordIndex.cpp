#include "DSStore/RecordIndex.hpp"

#include "DSStore/Hashing.hpp"
#include "Platform/Unicode.hpp"

namespace tarvo::dsstore {

RecordIndex::RecordIndex(const std::vector<Record>& records) {
    names_.reserve(records.size());
    for (const auto& record : records) {
        names_.push_back(canonical(record.filename()));
        ++counts_[{names_.back(), record.type().fourCC().rawValue}];
    }
}

std::string RecordIndex::canonical(const std::string& filename) { return toNfd(filename); }

bool RecordIndex::contains(const std::string& canonicalName, FourCC code) const {
    return counts_.count({canonicalName, code.rawValue}) != 0;
}

void RecordIndex::removeMatching(std::vector<Record>& records, const std::string& canonicalName,
                                 std::optional<FourCC> code) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t recordCode = records[i].type().fourCC().rawValue;
        if (names_[i] == canonicalName && (!code || recordCode == code->rawValue)) {
            counts_.erase({canonicalName, recordCode});
            continue;
        }
        if (kept != i) {
            records[kept] = std::move(records[i]);
            names_[kept] = std::move(names_[i]);
        }
        ++kept;
    }
    records.erase(records.begin() + std::ptrdiff_t(kept), records.end());
    names_.resize(kept);
}

void RecordIndex::append(std::vector<Record>& records, Record record, std::string canonicalName) {
    ++counts_[{canonicalName, record.type().fourCC().rawValue}];
    records.push_back(std::move(record));
    names_.push_back(std::move(canonicalName));
}

std::size_t
RecordIndex::KeyHash::operator()(const std::pair<std::string, std::uint32_t>& key) const noexcept {
    return hashing::combine(std::hash<std::string>()(key.first), key.second);
}

} // namespace tarvo::dsstore
