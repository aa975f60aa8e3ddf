/*
 * Checks how ZipArchive::Reader parses a ZIP directory, using archives written byte by byte.
 * RawZip builds a sound archive and records where its headers lie; most refusal cases then change
 * a field or two, and the wording of the error shows that the intended fault was found. Some
 * faults must surface when the reader is constructed, others only when an entry is extracted, and
 * a whole unpack has to refuse the same archives. The second test leaves the structure intact and
 * varies how an entry's name is encoded.
 */
#include "TarvoCore/Services/ZipArchive.hpp"

#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

// Appends value with its least significant byte first, the order ZIP uses, so 20 in two bytes
// becomes 14 00. Bits beyond the given width are dropped.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Overwrites a field in place, low byte first. The length stays the same, so the offsets recorded
// in RawZip remain right and several patches can follow each other. The field must lie wholly
// inside bytes, as nothing checks the index.
void patch(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

struct RawEntry {
    std::string name;
    std::string data = "<plist/>"; // stored as it is
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    // Written to the central header only; the local header declares an extra field of length 0.
    std::string centralExtra = {};
};

/// A ZIP archive written byte by byte, and where its parts lie, so that a case can break one.
struct RawZip {
    std::string bytes;
    std::vector<std::size_t> local, central; // where each entry's headers begin
    // Offsets of the first central header and of the end record. With nothing between them, end -
    // directory is the directory's size.
    std::size_t directory = 0, end = 0;

    // Writes the local headers with their data first, then the directory, then the end record. The
    // fields common to both kinds of header are built once, so an unpatched archive agrees with
    // itself.
    explicit RawZip(const std::vector<RawEntry>& entries) {
        std::string directoryBytes;
        for (const auto& entry : entries) {
            const auto crc = ::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                     static_cast<uInt>(entry.data.size()));
            std::string common;
            put(common, 20, 2);
            put(common, entry.flags, 2);
            put(common, entry.method, 2);
            put(common, 0, 2);
            put(common, 0x21, 2);
            put(common, crc, 4);
            put(common, entry.data.size(), 4);
            put(common, entry.data.size(), 4);
            put(common, entry.name.size(), 2);
            local.push_back(bytes.size());
            put(bytes, 0x04034b50, 4);
            bytes += common;
            put(bytes, 0, 2);
            bytes += entry.name + entry.data;
            // Still relative to the directory's own bytes, since its place in the file is not
            // known until the last entry is written. The loop further down adds that offset.
            central.push_back(directoryBytes.size());
            put(directoryBytes, 0x02014b50, 4);
            put(directoryBytes, 0x0300 | 20, 2);
            directoryBytes += common;
            put(directoryBytes, entry.centralExtra.size(), 2);
            put(directoryBytes, 0, 2 + 2 + 2);
            put(directoryBytes, std::uint64_t(0100644) << 16, 4);
            put(directoryBytes, local.back(), 4);
            directoryBytes += entry.name + entry.centralExtra;
        }
        directory = bytes.size();
        for (auto& at : central)
            at += directory;
        bytes += directoryBytes;
        end = bytes.size();
        put(bytes, 0x06054b50, 4);
        put(bytes, 0, 2 + 2);
        put(bytes, entries.size(), 2);
        put(bytes, entries.size(), 2);
        put(bytes, directoryBytes.size(), 4);
        put(bytes, directory, 4);
        put(bytes, 0, 2);
    }
};

// The order matters to the cases: index 0 in local and central is Info.plist with the default 8
// bytes of data, index 1 is the executable with 6.
const std::vector<RawEntry> plainApp = {{"A.app/Contents/Info.plist"}, {"A.app/Contents/MacOS/A", "binary"}};

/// Inserts a zip64 end-of-directory locator pointing at `at` just before the end record.
std::string withLocator(RawZip zip, std::uint64_t at) {
    // The locator is 20 bytes: signature, disk number, the 64-bit offset and the number of disks.
    // Since zip is a copy, the insertion leaves the caller's archive alone, and the directory's
    // offset stays right because it lies before the insertion.
    std::string locator;
    put(locator, 0x07064b50, 4);
    put(locator, 0, 4);
    put(locator, at, 8);
    put(locator, 1, 4);
    return zip.bytes.insert(zip.end, locator);
}

} // namespace

TEST(ZipDirectory, RefusesMalformedArchivesNamingTheFault) {
    // Returns a function that builds a fresh archive and applies the change only when its case
    // runs, so no case sees another's damage.
    const auto broken = [](std::vector<RawEntry> entries, std::function<void(RawZip&)> change) {
        return [entries = std::move(entries), change = std::move(change)] {
            RawZip zip(entries);
            change(zip);
            return zip.bytes;
        };
    };
    // Offsets used by the patches: in the end record, 4 is the disk number, 8 and 10 the entry
    // counts, 12 the directory's size and 16 its offset; in a central header, 24 is the
    // uncompressed size and 42 the local header's offset; in a local header, 28 is the extra
    // field's length and 30 the start of the name. The CRC case thus adds the 25 characters of the
    // name to 30 to reach the first data byte. Adding 30 to the directory's size passes the end of
    // the file, as only the 22-byte end record follows.
    const struct {
        const char* name;
        std::function<std::string()> bytes;
        bool whenExtracted; // the fault shows only once the Info.plist is read
        const char* why;
    } cases[] = {
        {"not a ZIP archive", [] { return std::string("PK\x05\x06 too short"); }, false,
         "it is not a ZIP archive (too short)"},
        {"end record cut off", broken(plainApp, [](RawZip& z) { z.bytes.resize(z.bytes.size() - 4); }), false,
         "no end of central directory record"},
        {"truncated directory",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.end + 12, z.end - z.directory + 30, 4); }), false,
         "its central directory (" /* bytes at offset … lies outside the file */},
        {"directory offset past the end",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.end + 16, 0x7fffffff, 4); }), false,
         "lies outside the file"},
        {"more entries declared than the directory holds",
         broken(plainApp,
                [](RawZip& z) {
                    // Both counts change together so that they do not contradict each other. The
                    // directory takes 71 + 68 = 139 bytes, while 60,000 headers of at least 46
                    // bytes would need 2,760,000.
                    patch(z.bytes, z.end + 8, 60000, 2);
                    patch(z.bytes, z.end + 10, 60000, 2);
                }),
         false, "it declares 60000 entries, more than its central directory of"},
        {"one entry more than there is",
         broken({{std::string(60, 'n')}, {std::string(61, 'n')}},
                [](RawZip& z) {
                    // Three headers need at least 138 bytes and the directory has 106 + 107 = 213,
                    // so the count looks possible. The fault shows only when the third header is
                    // read, which is entry 2 counting from 0.
                    patch(z.bytes, z.end + 8, 3, 2);
                    patch(z.bytes, z.end + 10, 3, 2);
                }),
         false, "its central directory is damaged at entry 2"},
        {"fewer entries declared than the directory holds",
         broken(plainApp,
                [](RawZip& z) {
                    // The one declared entry uses 71 of the directory's 139 bytes, and the 68 left
                    // over are the fault.
                    patch(z.bytes, z.end + 8, 1, 2);
                    patch(z.bytes, z.end + 10, 1, 2);
                }),
         false, "its central directory holds more than the 1 entries it declares"},
        {"several disks", broken(plainApp, [](RawZip& z) { patch(z.bytes, z.end + 4, 1, 2); }), false,
         "it spans several disks"},
        {"local header offset past the data",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.central[1] + 42, z.directory + 5, 4); }), false,
         "entry A.app/Contents/MacOS/A starts outside the archive's data"},
        {"NUL in a name", broken({{std::string("A.app/a\0b", 9)}}, [](RawZip&) {}), false,
         "entry A.app/a?b has a NUL in its name"},
        {"name marked UTF-8 that is not", broken({{"A.app/\xff", "x", 0x0800}}, [](RawZip&) {}), false,
         "is marked as UTF-8 but its name is not"},
        {"name marked UTF-8 with an overlong \"/\"",
         broken({{"A.app/..\xc0\xafx", "x", 0x0800}}, [](RawZip&) {}), false,
         "is marked as UTF-8 but its name is not"},
        {"size that needs a zip64 field it lacks",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.central[0] + 24, 0xffffffff, 4); }), false,
         "entry A.app/Contents/Info.plist lacks the zip64 field its sizes need"},
        {"zip64 field too short for the size",
         broken({{"A.app/Contents/Info.plist", "<plist/>", 0, 0,
                  std::string("\x01\x00\x04\x00\x08\x00\x00\x00", 8)}},
                [](RawZip& z) { patch(z.bytes, z.central[0] + 24, 0xffffffff, 4); }),
         false, "lacks the zip64 field its sizes need"},
        {"zip64 end record outside the file",
         [] { return withLocator(RawZip(plainApp), std::uint64_t(1) << 40); }, false,
         "its zip64 end of central directory record lies outside the file"},
        {"zip64 end record missing", [] { return withLocator(RawZip(plainApp), 0); }, false,
         "its zip64 end of central directory record is missing"},
        {"encrypted entry", broken({{"A.app/Contents/Info.plist", "<plist/>", 0x0001}}, [](RawZip&) {}), true,
         "entry A.app/Contents/Info.plist is encrypted, which is not supported"},
        {"unknown compression", broken({{"A.app/Contents/Info.plist", "<plist/>", 0, 12}}, [](RawZip&) {}),
         true, "entry A.app/Contents/Info.plist is compressed by method 12, which is not supported"},
        {"local header missing", broken(plainApp, [](RawZip& z) { z.bytes[z.local[0]] = 'X'; }), true,
         "the local header of entry A.app/Contents/Info.plist is missing"},
        {"data past the end of the data",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.local[0] + 28, 0xffff, 2); }), true,
         "the data of entry A.app/Contents/Info.plist runs past the archive's data"},
        {"CRC-32 that does not match",
         broken(plainApp, [](RawZip& z) { z.bytes[z.local[0] + 30 + 25] ^= 1; }), true,
         "CRC error in entry A.app/Contents/Info.plist"},
        {"less data than declared",
         broken(plainApp, [](RawZip& z) { patch(z.bytes, z.central[0] + 24, 12, 4); }), true,
         "entry A.app/Contents/Info.plist holds 8 bytes, not the 12 it declares"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto archive = dir.write("broken.zip", c.bytes());
        const std::string expected = "The ZIP archive " + archive.string() + " could not be read: ";
        try {
            const ZipArchive::Reader reader(archive);
            // Reaching this line means that the reader accepted the archive, which is right only
            // for faults in an entry's local header or data. ASSERT_TRUE leaves the whole test, so
            // later cases do not run after such a failure.
            ASSERT_TRUE(c.whenExtracted) << "read without an error";
            reader.extractFile("A.app/Contents/Info.plist", dir / "Info.plist", 1 << 20);
            ADD_FAILURE() << "extracted without an error";
        } catch (const ZipArchiveError& error) {
            const std::string text = error.what();
            // The message must begin with the archive's path, while the reason may stand anywhere
            // after it, so c.why can be just a part of the sentence.
            EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
            EXPECT_NE(text.find(c.why), std::string::npos) << text;
        }
        // A whole unpack refuses the same archive.
        fs::create_directories(dir / "out");
        EXPECT_THROW(ZipArchive::unzip(archive, dir / "out"), ZipArchiveError);
    }

    // The archive the cases break is sound.
    test::TempDir dir;
    // A FIFO in the archive's place is refused at once, without waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
    try {
        const ZipArchive::Reader reader(dir / "fifo.zip");
        ADD_FAILURE() << "read a FIFO";
    } catch (const ZipArchiveError& error) {
        // The whole text is compared here, since a file that cannot be opened is reported in other
        // words than one that could not be read.
        EXPECT_STREQ(error.what(), ("The ZIP archive " + (dir / "fifo.zip").string() +
                                    " could not be opened: it is not a regular file")
                                       .c_str());
    }
    const auto archive = dir.write("sound.zip", RawZip(plainApp).bytes);
    const ZipArchive::Reader reader(archive);
    ASSERT_TRUE(reader.extractFile("A.app/Contents/Info.plist", dir / "Info.plist", 1 << 20));
    EXPECT_EQ(test::readFile(dir / "Info.plist"), "<plist/>");
}

TEST(ZipDirectory, ReadsNamesAsTheirWritersMeantThem) {
    // Builds a Unicode path extra field: id, length, version 1, CRC-32 of the stored name, then
    // the intended name in UTF-8. The length counts the version byte and the 4 CRC bytes as well,
    // so an 11-byte name gives 16.
    const auto unicodePath = [](const std::string& stored, const std::string& meant,
                                std::uint32_t crcOf = 0) {
        std::string field;
        put(field, 0x7075, 2);
        put(field, 5 + meant.size(), 2);
        put(field, 1, 1);
        // The CRC ties the field to the stored name. With crcOf at 0 the right value is computed;
        // another value is written as it is, which is how the case with 12345 gets a field that
        // does not match.
        put(field,
            crcOf
                ? crcOf
                : ::crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())),
            4);
        return field + meant;
    };
    // Flag 0x0800 marks a name as UTF-8. Without it, valid UTF-8 is still read as such, but a lone
    // 0x82 is not valid and is read as é in code page 437, and the control code 0x01 becomes that
    // page's smiling face. A Unicode path field replaces the name only if its CRC matches and its
    // text is UTF-8; otherwise the stored Cafe.app stands.
    const struct {
        const char* name;
        RawEntry entry;
        std::string read; // the top-level name
    } cases[] = {
        {"ASCII as it is", {"Plain Name.app/f"}, "Plain Name.app"},
        {"UTF-8 without the flag", {"Caf\u00e9.app/f"}, "Caf\u00e9.app"},
        {"UTF-8 with the flag", {"Caf\u00e9.app/f", "x", 0x0800}, "Caf\u00e9.app"},
        {"code page 437", {"Caf\x82.app/f"}, "Caf\u00e9.app"},
        {"a control code in code page 437", {"A\x01.app/f"}, "A\u263a.app"},
        {"the Unicode path field",
         {"Cafe.app/f", "x", 0, 0, unicodePath("Cafe.app/f", "Caf\u00e9.app/f")},
         "Caf\u00e9.app"},
        {"a Unicode path field of another name",
         {"Cafe.app/f", "x", 0, 0, unicodePath("Cafe.app/f", "Other.app/f", 12345)},
         "Cafe.app"},
        {"a Unicode path field that is not UTF-8",
         {"Cafe.app/f", "x", 0, 0, unicodePath("Cafe.app/f", "Caf\xff.app/f")},
         "Cafe.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto archive = dir.write("names.zip", RawZip({c.entry}).bytes);
        const ZipArchive::Reader reader(archive);
        // The archive has a single entry, so the list must hold exactly one name, the part before
        // the slash.
        EXPECT_EQ(reader.topLevelNames(), std::vector<std::string>{c.read});
    }
}
