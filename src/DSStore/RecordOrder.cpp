#include "DSStore/RecordOrder.hpp"

#include "DSStore/UnicodeText.hpp"

namespace tarvo::dsstore {

RecordOrderKey::RecordOrderKey(const Record &record)
    : RecordOrderKey(record.filename(), record.type().fourCC().rawValue) {}

RecordOrderKey::RecordOrderKey(std::string_view name, std::uint32_t code)
    : filename(unicode::orderKey(name)), typeCode(code) {}

std::weak_ordering operator<=>(const RecordOrderKey &a, const RecordOrderKey &b) {
    if (auto byName = a.filename.compare(b.filename); byName != 0)
        return byName < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.typeCode <=> b.typeCode;
}

std::weak_ordering compareRecords(const Record &a, const Record &b) {
    return RecordOrderKey(a) <=> RecordOrderKey(b);
}

} // namespace tarvo::dsstore
