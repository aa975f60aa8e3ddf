/*
 * Interprets a record's raw value according to its type code, and compares and hashes records. The
 * typed readings check the code first, then the length, and only then take numbers from the bytes;
 * a record of another type or with too few bytes gives an empty result. File names are compared in
 * decomposed form, and the hash uses that same form so that it agrees with equality.
 */
#include "DSStore/Record.hpp"

#include "DSStore/Hashing.hpp"
#include "Platform/Unicode.hpp"

namespace tarvo::dsstore {

namespace {

// Reads big-endian, so the bytes 01 2C give 300. There is no bounds check: callers make sure that
// offset + 1 is inside.
std::uint16_t u16At(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

std::uint32_t u32At(const Bytes& bytes, std::size_t offset) {
    // The bytes are widened before shifting, because a byte of 0x80 or more moved up 24 bits would
    // not fit a signed int.
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

} // namespace

std::string Record::id() const { return filename_ + "-" + type_.fourCC().stringValue(); }

std::string Record::description() const {
    return "FinderStore.Record(filename: \"" + filename_ + "\", type: " + type_.fourCC().stringValue() +
           ", value: " + value_.description() + ")";
}

bool Record::matches(const std::string& filename, std::optional<RecordType> type) const {
    if (type && !(type_ == *type))
        return false;
    // The direct comparison comes first and spares two normalisations when the names are
    // identical.
    return filename_ == filename || toNfd(filename_) == toNfd(filename);
}

// Null when the type code differs or the value is not held as data, so callers need a single check
// for both.
const Bytes* Record::dataOf(FourCC code) const {
    if (type_.fourCC() != code)
        return nullptr;
    return value_.asData();
}

std::optional<std::pair<std::int64_t, std::int64_t>> Record::iconPosition() const {
    const Bytes* bytes = dataOf(FourCC::literal("Iloc"));
    if (!bytes || bytes->size() < 8)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(u32At(*bytes, 0), u32At(*bytes, 4));
}

std::optional<BackgroundType> Record::backgroundType() const {
    const Bytes* bytes = dataOf(FourCC::literal("BKGD"));
    if (!bytes || bytes->size() < 4)
        return std::nullopt;
    std::string kind(bytes->begin(), bytes->begin() + 4);
    if (kind == "DefB")
        return BackgroundType::defaultBackground();
    if (kind == "ClrB") {
        // Four bytes of tag and three 16-bit components make ten.
        if (bytes->size() < 10)
            return std::nullopt;
        return BackgroundType::color(u16At(*bytes, 4), u16At(*bytes, 6), u16At(*bytes, 8));
    }
    if (kind == "PctB")
        return BackgroundType::picture();
    return std::nullopt;
}

std::optional<WindowBounds> Record::windowBounds() const {
    const Bytes* bytes = dataOf(FourCC::literal("fwi0"));
    if (!bytes || bytes->size() < 8)
        return std::nullopt;
    WindowBounds bounds{u16At(*bytes, 0), u16At(*bytes, 2), u16At(*bytes, 4), u16At(*bytes, 6), std::nullopt};
    // The view style is optional: 8 to 11 bytes give the bounds alone, 12 or more also fill it in.
    if (bytes->size() >= 12)
        bounds.viewStyle = FourCC(u32At(*bytes, 8));
    return bounds;
}

std::optional<std::string> Record::pathValue() const {
    if (type_.fourCC() != FourCC::literal("ptbL"))
        return std::nullopt;
    std::string text;
    if (const std::string* string = value_.asString()) {
        text = *string;
    } else if (const Bytes* bytes = value_.asData()) {
        text.assign(bytes->begin(), bytes->end());
        // The conversion serves as a check that the bytes are valid UTF-8; its result is not kept.
        if (!utf8ToUtf16(text))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!text.empty() && text.front() == '/')
        return text;
    // A path stored without its leading slash gets one: "Volumes/Disk" becomes "/Volumes/Disk",
    // and an empty text becomes "/".
    return "/" + text;
}

bool operator==(const Record& a, const Record& b) {
    return a.type_ == b.type_ && a.value_ == b.value_ && a.matches(b.filename_);
}

std::size_t Record::hash() const {
    // Hashes the normalised name, since two records whose names differ just in composition can be
    // equal.
    std::size_t seed = std::hash<std::string>()(toNfd(filename_));
    seed = hashing::combine(seed, std::hash<std::uint32_t>()(type_.fourCC().rawValue));
    return hashing::combine(seed, value_.hash());
}

} // namespace tarvo::dsstore
