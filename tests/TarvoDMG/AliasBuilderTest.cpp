/*
 * Checks the binary alias records that AliasBuilder produces, byte by byte and field by field.
 * encode is tested with a made-up Target, so its result is fixed, while makeFileAlias is tested
 * with real files whose identifiers are read through stat. A record has a fixed part of 150 bytes
 * followed by tagged fields; u16 and tagData read these back, so a test can look at one value
 * without comparing the whole record.
 */
#include "TarvoDMG/AliasBuilder.hpp"
#include "TarvoDMG/DMGCreationError.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvo;
using Bytes = AliasBuilder::Bytes;
using namespace std::chrono;

namespace {

// Reads two digits per byte; a single digit left at the end is ignored.
Bytes hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Fixed identifiers and dates instead of a real file keep the encoded record the same on every
// machine. The volume date is the clock's epoch.
AliasBuilder::Target sample() {
    AliasBuilder::Target target;
    target.volume = {"My App", system_clock::time_point{}};
    target.mountPoint = "/Volumes/dmg.1";
    target.path = "/Volumes/dmg.1/.background/background.png";
    target.parentID = 0x10;
    target.fileID = 0x20;
    target.created = system_clock::time_point(seconds(978307200)); // 2001-01-01
    return target;
}

// Numbers in the record are big-endian. The at calls throw when an offset lies outside the record,
// so a short record fails the test.
std::uint16_t u16(const Bytes& b, std::size_t at) { return std::uint16_t(b.at(at) << 8 | b.at(at + 1)); }

/// The data of the tagged field `tag`, found by walking the fields after the fixed part.
Bytes tagData(const Bytes& b, std::uint16_t tag) {
    // Each field is a tag, a length and the data, padded to an even size. A length of 27 thus
    // moves on by 4 + 27 + 1 = 32 bytes. The padding is not part of the length or of the returned
    // data. An empty result can mean a missing field as well as an empty one.
    for (std::size_t at = 150; at + 4 <= b.size();) {
        std::uint16_t t = u16(b, at), length = u16(b, at + 2);
        if (t == tag)
            return Bytes(b.begin() + long(at + 4), b.begin() + long(at + 4 + length));
        at += 4 + length + length % 2;
    }
    return {};
}

} // namespace

TEST(AliasBuilder, RecordForAFixedFile) {
    // The size at offset 4 is 0x0100, or 256 bytes: 150 fixed, then 34 for tag 14, 18 for tag 15,
    // 32 for tag 18, 18 for tag 19 and 4 for the end mark FFFF0000. Tag 14 has a length of 30: a
    // two-byte count and 14 UTF-16 units for background.png.
    const Bytes expected = hex("00000000010000020000064D7920417070000000000000000000000000000000"
                               "0000000000007C25B080482B0000000000100E6261636B67726F756E642E706E"
                               "6700000000000000000000000000000000000000000000000000000000000000"
                               "00000000000000000000000000000000000000000020B6757900000000000000"
                               "0000FFFFFFFF00000000000000000000000000000000000E001E000E00620061"
                               "0063006B00670072006F0075006E0064002E0070006E0067000F000E0006004D"
                               "007900200041007000700012001B2F2E6261636B67726F756E642F6261636B67"
                               "726F756E642E706E67000013000E2F566F6C756D65732F646D672E31FFFF0000");
    const Bytes record = AliasBuilder::encode(sample());
    EXPECT_EQ(record, expected);
    EXPECT_EQ(u16(record, 4), record.size());
}

TEST(AliasBuilder, FieldsAreCutOnCharacterBoundaries) {
    auto target = sample();
    target.volume.name = std::string(30, 'v');
    // 62 ASCII bytes and then "é" (two bytes) as the 63rd and 64th.
    const std::string longName = std::string(62, 'n') + "\xC3\xA9.png";
    target.path = "/Volumes/dmg.1/" + longName;
    const Bytes record = AliasBuilder::encode(target);
    // The name field at offset 10 holds 27 bytes, so the 30 letters are cut there, while tag 15
    // keeps them all.
    EXPECT_EQ(record[10], 27);
    EXPECT_EQ(tagData(record, 15).size(), 2 + 30 * 2u) << "kept whole as Unicode";
    // The field at offset 50 has room for 63 bytes after its length. Cutting there would split the
    // two-byte letter, so the cut moves back to 62 and the last byte stays zero.
    EXPECT_EQ(record[50], 62);
    EXPECT_EQ(record[50 + 63], 0);
    EXPECT_EQ(u16(tagData(record, 14), 0), 62 + 1 + 4u);

    // The second argument is the size of the whole field with its length byte, so 4 leaves room
    // for three bytes. Two letters of two bytes each do not fit, and the second is dropped whole.
    EXPECT_EQ(AliasBuilder::pascalString("ab", 4), (Bytes{2, 'a', 'b', 0}));
    EXPECT_EQ(AliasBuilder::pascalString("\xC3\xA9\xC3\xA9", 4), (Bytes{2, 0xC3, 0xA9, 0}));
}

TEST(AliasBuilder, HfsTimesAreClamped) {
    // HFS time counts from 1904, which puts the Unix epoch at 2082844800. Three billion seconds
    // before the epoch falls below zero and becomes 0; three billion after gives 5082844800, which
    // does not fit 32 bits and becomes the largest value.
    EXPECT_EQ(AliasBuilder::hfsSeconds(system_clock::time_point{}), 2082844800u);
    EXPECT_EQ(AliasBuilder::hfsSeconds(system_clock::time_point(seconds(-3000000000LL))), 0u);
    EXPECT_EQ(AliasBuilder::hfsSeconds(system_clock::time_point(seconds(3000000000LL))), 4294967295u);
}

TEST(AliasBuilder, AliasOfAFileOnAVolume) {
    test::TempDir dir;
    const auto volume = dir.path() / "dmg.1";
    dir.write("dmg.1/.background/background.png", "png");
    dir.write("dmg.10/other.png", "png");

    // The folder x does not exist, so the path works only if the dots are resolved in the text
    // before the file system is asked.
    const Bytes record =
        AliasBuilder::makeFileAlias(volume, volume / "x" / ".." / ".background/background.png");
    struct stat file {
    }, folder{};
    ASSERT_EQ(::stat((volume / ".background/background.png").c_str(), &file), 0);
    ASSERT_EQ(::stat((volume / ".background").c_str(), &folder), 0);
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(record, at)) << 16 | u16(record, at + 2); };
    EXPECT_EQ(u32(114), std::uint32_t(file.st_ino));
    EXPECT_EQ(u32(46), std::uint32_t(folder.st_ino));
    EXPECT_EQ(u32(38), 2082844800u) << "a volume without a creation date";
    const std::string relative = "/.background/background.png";
    EXPECT_EQ(tagData(record, 18), Bytes(relative.begin(), relative.end()));
    const std::string mount = volume.string();
    EXPECT_EQ(tagData(record, 19), Bytes(mount.begin(), mount.end()));
    EXPECT_EQ(record[10], 5) << "the volume is named after its mount point";

    const Bytes root = AliasBuilder::makeFileAlias(volume, volume);
    // For the volume itself nothing remains after the mount point, and the relative path becomes a
    // single slash.
    EXPECT_EQ(tagData(root, 18), Bytes{'/'});

    try {
        // The text of this path begins with that of the volume, since dmg.10 starts with dmg.1.
        // Only a comparison by whole path components tells them apart.
        AliasBuilder::makeFileAlias(volume, dir.path() / "dmg.10/other.png");
        FAIL() << "a neighbouring volume is outside";
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to build Carbon alias data: target path " +
                                                 (dir.path() / "dmg.10/other.png").string() +
                                                 " is outside mounted volume " + volume.string());
    }
    try {
        // This path lies inside the volume, so it passes the check above and fails only when the
        // file's identifier is read. The message must carry the system's own reason.
        AliasBuilder::makeFileAlias(volume, volume / "missing.png");
        FAIL() << "a missing file has no identifier";
    } catch (const DMGCreationError& error) {
        EXPECT_EQ(error.kind(), DMGCreationError::Kind::aliasBuildFailed);
        EXPECT_EQ(std::string(error.what()), "Failed to build Carbon alias data: getattrlist(FILEID) on " +
                                                 (volume / "missing.png").string() +
                                                 ": No such file or directory");
    }
}
