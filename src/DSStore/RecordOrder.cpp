#include "DSStore/RecordOrder.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace tarvo::dsstore {

namespace {

// The file name as Finder orders it: decomposed, case folded, stripped of combining marks,
// then compared by UTF-16 code units (as compareIgnoringCaseAndDiacritics does, but computed
// once per record rather than once per comparison).
std::u16string orderKey(std::string_view name) {
    std::u16string key;
    bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        key.reserve(name.size());
        for (char c : name)
            key.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return key;
    }
    // Ill-formed names never reach here from a file; in memory they read as U+FFFD.
    return utf8ToUtf16(removingCombiningMarks(caseFolded(toNfd(name)))).value_or(u"\uFFFD");
}

} // namespace

RecordOrderKey::RecordOrderKey(const Record& record)
    : RecordOrderKey(record.filename(), record.type().fourCC().rawValue) {}

RecordOrderKey::RecordOrderKey(std::string_view name, std::uint32_t code)
    : filename(orderKey(name)), typeCode(code) {}

std::weak_ordering operator<=>(const RecordOrderKey& a, const RecordOrderKey& b) {
    if (auto byName = a.filename.compare(b.filename); byName != 0)
        return byName < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.typeCode <=> b.typeCode;
}

std::weak_ordering compareRecords(const Record& a, const Record& b) {
    return RecordOrderKey(a) <=> RecordOrderKey(b);
}

} // namespace tarvo::dsstore
