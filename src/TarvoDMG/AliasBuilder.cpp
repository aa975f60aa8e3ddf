/*
 * Turns a file on a mounted volume into the bytes of an alias record. makeFileAlias normalises
 * both paths, checks that the target lies on the volume, gathers identifiers and dates into a
 * Target and passes it to encode, which works from those facts alone. encode writes a fixed-width
 * header, then tagged fields of varying length, and last patches the total size into the header.
 * The append helpers all extend one byte vector, so the order of the calls is the layout of the
 * record.
 */
#include "TarvoDMG/AliasBuilder.hpp"

#include "Platform/Unicode.hpp"
#include "Platform/Utf8.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include <algorithm>

namespace tarvo {

namespace {

using Bytes = AliasBuilder::Bytes;

// Writes the low 16 bits and drops the rest: 0x1234 becomes 12 34. appendBE32 relies on this for
// its two halves.
void appendBE16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(std::uint8_t(value >> 8));
    bytes.push_back(std::uint8_t(value));
}

void appendBE32(Bytes& bytes, std::uint32_t value) {
    appendBE16(bytes, value >> 16);
    appendBE16(bytes, value & 0xFFFF);
}

std::uint16_t capped(std::size_t length) { return std::uint16_t(std::min<std::size_t>(length, 0xFFFF)); }

// The length field counts the data without the padding byte, which keeps the next tag on an even
// offset: 3 bytes of data take 2 + 2 + 3 + 1 = 8 bytes, with length 3.
void appendTag(Bytes& bytes, std::uint16_t tag, const Bytes& data) {
    appendBE16(bytes, tag);
    appendBE16(bytes, capped(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
    if (data.size() % 2 == 1)
        bytes.push_back(0);
}

// The data starts with its own count of UTF-16 units, so "ab" gives a tag length of 6 and a count
// of 2. Text that cannot be converted still yields the tag, with count 0.
void appendUnicodeTag(Bytes& bytes, std::uint16_t tag, const std::string& text) {
    std::u16string units = utf8ToUtf16(text).value_or(u"");
    Bytes data;
    appendBE16(data, capped(units.size()));
    for (char16_t unit : units)
        appendBE16(data, unit);
    appendTag(bytes, tag, data);
}

Bytes utf8Bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

/// The path without "." and ".." components and without a trailing "/".
std::string standardised(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    // Stops at one character so that the root "/" survives.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::uint32_t AliasBuilder::hfsSeconds(std::chrono::system_clock::time_point time) {
    // Shifts the clock's 1970 epoch to 1904. The clamp must come before the cast, because
    // converting an out-of-range double to an integer is undefined.
    double seconds = std::chrono::duration<double>(time.time_since_epoch()).count() + 2082844800.0;
    return std::uint32_t(std::clamp(seconds, 0.0, 4294967295.0));
}

Bytes AliasBuilder::pascalString(const std::string& text, std::size_t fieldLength) {
    // fieldLength must lie between 1 and 256, as the length has a single byte. The cut may split a
    // character, so bytes are dropped until the rest is valid: "abé" in a field of 4 is cut to 3
    // bytes, loses half of the "é" and is stored as 02 61 62 00.
    std::string kept = text.substr(0, fieldLength - 1);
    while (!kept.empty() && !utf8::isValid(kept))
        kept.pop_back();
    Bytes field(fieldLength, 0);
    field[0] = std::uint8_t(kept.size());
    std::copy(kept.begin(), kept.end(), field.begin() + 1);
    return field;
}

Bytes AliasBuilder::encode(const Target& target) {
    std::string fileName = std::filesystem::path(target.path).filename().string();
    if (target.path == target.mountPoint)
        fileName = std::filesystem::path(target.mountPoint).filename().string();
    // Requires path to start with mountPoint: "/Volumes/A/x.png" on "/Volumes/A" gives "/x.png".
    // On "/" the path stays whole, since removing one character would take its leading slash.
    std::string relative =
        target.mountPoint == "/" ? target.path : target.path.substr(target.mountPoint.size());
    // The volume's root itself. (Appending the slash, rather than assigning "/", also keeps
    // GCC 12 from a false -Wrestrict report on the inlined assignment.)
    if (relative.empty())
        relative.push_back('/');

    Bytes bytes;
    appendBE32(bytes, 0); // application-specific type
    appendBE16(bytes, 0); // record length, set at the end
    appendBE16(bytes, 2); // version
    appendBE16(bytes, 0); // kind: a file
    Bytes volumeName = pascalString(target.volume.name, 28);
    bytes.insert(bytes.end(), volumeName.begin(), volumeName.end());
    appendBE32(bytes, hfsSeconds(target.volume.createDate));
    bytes.push_back('H');
    bytes.push_back('+');
    appendBE16(bytes, 0); // drive type
    appendBE32(bytes, target.parentID);
    Bytes name = pascalString(fileName, 64);
    bytes.insert(bytes.end(), name.begin(), name.end());
    appendBE32(bytes, target.fileID);
    appendBE32(bytes, hfsSeconds(target.created));
    appendBE32(bytes, 0);      // file type
    appendBE32(bytes, 0);      // file creator
    appendBE16(bytes, 0xFFFF); // levels up from the alias
    appendBE16(bytes, 0xFFFF); // levels down to the target
    appendBE32(bytes, 0);      // volume attributes
    appendBE16(bytes, 0);      // volume file-system identifier
    // Completes the 150-byte header; the tags start right after it.
    bytes.insert(bytes.end(), 10, 0);

    // The names appear again here because the header holds at most 63 bytes of the file name and
    // 27 of the volume name.
    appendUnicodeTag(bytes, 14, fileName);
    appendUnicodeTag(bytes, 15, target.volume.name);
    appendTag(bytes, 18, utf8Bytes(relative));
    appendTag(bytes, 19, utf8Bytes(target.mountPoint));
    // Tag 0xFFFF with length 0 ends the list.
    appendBE16(bytes, 0xFFFF);
    appendBE16(bytes, 0);

    // Taken only now because the length covers the whole record, end tag included: 300 bytes put
    // 01 2C at offsets 4 and 5.
    std::uint16_t length = capped(bytes.size());
    bytes[4] = std::uint8_t(length >> 8);
    bytes[5] = std::uint8_t(length);
    return bytes;
}

Bytes AliasBuilder::makeFileAlias(const std::filesystem::path& volumeMountPoint,
                                  const std::filesystem::path& targetPath,
                                  const std::optional<VolumeAttributes::Info>& volume) {
    std::string mount = standardised(volumeMountPoint);
    std::string path = standardised(targetPath);
    // The added slash keeps "/Volumes/AB" from passing as a path inside "/Volumes/A"; "/" already
    // ends in one.
    bool inside = path == mount || path.rfind(mount == "/" ? mount : mount + "/", 0) == 0;
    if (!inside)
        throw DMGCreationError::aliasBuildFailed("target path " + path + " is outside mounted volume " +
                                                 mount);
    Target target;
    target.volume = volume ? *volume : VolumeAttributes::info(mount);
    target.mountPoint = mount;
    target.path = path;
    target.fileID = VolumeAttributes::cnid(path);
    target.parentID = VolumeAttributes::cnid(std::filesystem::path(path).parent_path());
    target.created = VolumeAttributes::creationDate(path).value_or(std::chrono::system_clock::now());
    return encode(target);
}

} // namespace tarvo
