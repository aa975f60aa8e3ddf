/*
 * Checks that ZipArchive writes app bundles which both the system's tools and its own reader
 * restore exactly, and that it refuses archives which would write outside the target, merge names
 * or pass a size limit. Each test builds a bundle or a crafted archive in a temporary folder,
 * calls the code under test, then looks at the error thrown and at what reached the disk. Most
 * crafted archives come from makeZip, while rawZip writes the bytes itself where a false size must
 * go beyond 32 bits. The tools zipinfo, unzip, diff and zip run as child processes and have to be
 * installed.
 */
#include "TarvoCore/Services/ZipArchive.hpp"
#include "Platform/MergedNames.hpp"

#include "TarvoCore/Services/ZipCompressionPool.hpp"
#include "TarvoCore/ZipFixtures.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
#include "support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cmath>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace tarvo;
namespace fs = std::filesystem;
using test::makeZip;

namespace {

/// A small bundle with what code signing depends on: executable bits, a framework whose
/// Versions/Current and top-level links must stay links, an empty folder and a read-only file.
fs::path makeFixtureApp(const test::TempDir& dir) {
    const fs::path app = dir / "Example.app";
    const auto executable = dir.write("Example.app/Contents/MacOS/Example", "#!/bin/sh\necho hi\n");
    // The archive has to bring these bits back: 0755 is what zipinfo later shows as -rwxr-xr-x.
    fs::permissions(executable, static_cast<fs::perms>(0755));
    dir.write("Example.app/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>\n");
    const auto library =
        dir.write("Example.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", std::string(5000, 'k'));
    fs::permissions(library, static_cast<fs::perms>(0755));
    const auto notes = dir.write("Example.app/Contents/Resources/notes.txt", "read only\n");
    fs::permissions(notes, static_cast<fs::perms>(0444));
    // No file lies in this folder to imply it, so it survives only if the archive holds an entry
    // for the folder itself.
    fs::create_directories(app / "Contents/Resources/Empty");
    const fs::path framework = app / "Contents/Frameworks/Kit.framework";
    // Both targets are relative to the folder holding the link, so the top-level Kit leads through
    // Current to Versions/A/Kit and still does so once the bundle is unpacked elsewhere.
    fs::create_symlink("A", framework / "Versions/Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    return app;
}

// Uses lstat, so that a symbolic link gives its own type and mode instead of those of its target.
// A failed call is recorded but does not stop the test; the zeroed struct then makes the result 0.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// diff compares names, file contents and, because of --no-dereference, link targets, but not
// permissions. The loop therefore compares the full modes of the executable, the read-only file
// and the two links. A new fixture item with an unusual mode needs an entry here to be checked.
void expectSameTree(const fs::path& expected, const fs::path& actual) {
    const auto diff = test::runChild({"diff", "-r", "--no-dereference", expected.string(), actual.string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
    for (const char* item :
         {"Contents/MacOS/Example", "Contents/Resources/notes.txt",
          "Contents/Frameworks/Kit.framework/Versions/Current", "Contents/Frameworks/Kit.framework/Kit"})
        EXPECT_EQ(modeOf(expected / item), modeOf(actual / item)) << item;
}

} // namespace

// The archive is judged by its listing, by the unzip tool and by ZipArchive::unzip. Running the
// tool first tells a fault in the writer from one in the reader, since a bad archive already fails
// there.
TEST(ZipArchive, KeepsLinksAndModesUnderTheBundleFolder) {
    test::TempDir dir;
    const auto app = makeFixtureApp(dir);
    const fs::path archive = dir / "Example.zip";
    ZipArchive::zipFolderKeepingParent(app, archive);

    const auto listing = test::runChild({"zipinfo", archive.string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::istringstream lines(listing.out);
    std::string line;
    int entries = 0;
    while (std::getline(lines, line)) {
        // Searching with the leading space requires the name column to begin with Example.app, not
        // just to contain it.
        const auto nameAt = line.rfind(" Example.app");
        // zipinfo frames the entries with header and total lines. An entry line starts with its
        // type: - for a file, d for a folder, l for a link.
        if (line.empty() || (line[0] != '-' && line[0] != 'd' && line[0] != 'l'))
            continue;
        ++entries;
        ASSERT_NE(nameAt, std::string::npos) << line; // every entry under the bundle's own folder
        if (line.find("Versions/Current") != std::string::npos) {
            // With position 0, rfind can match only at the start, so a result of 0 means that the
            // line begins with this mode text.
            EXPECT_EQ(line.rfind("lrwxrwxrwx", 0), 0u) << line;
        }
        if (line.find("MacOS/Example") != std::string::npos) {
            EXPECT_EQ(line.rfind("-rwxr-xr-x", 0), 0u) << line;
            // defN is zipinfo's mark for normal deflate, so the entry was compressed and not
            // merely stored.
            EXPECT_NE(line.find("defN"), std::string::npos) << line;
        }
        if (line.find("notes.txt") != std::string::npos) {
            EXPECT_EQ(line.rfind("-r--r--r--", 0), 0u) << line;
        }
    }
    // Nine folders (Example.app, Contents, MacOS, Frameworks, Kit.framework, Versions, A,
    // Resources, Empty), four files and two links make 15. Anything added to the fixture changes
    // this number.
    EXPECT_EQ(entries, 15);

    const fs::path byUnzip = dir / "unzip";
    const auto unzipped = test::runChild({"unzip", "-q", archive.string(), "-d", byUnzip.string()});
    ASSERT_EQ(unzipped.exitCode, 0) << unzipped.out << unzipped.err;
    expectSameTree(app, byUnzip / "Example.app");

    const fs::path byReader = dir / "reader";
    fs::create_directories(byReader);
    ZipArchive::unzip(archive, byReader);
    expectSameTree(app, byReader / "Example.app");
}

// The error alone would not be enough: the old contents must survive as well, so the target may
// not be truncated before the refusal.
TEST(ZipArchive, WritingOverAnExistingArchiveFails) {
    test::TempDir dir;
    const auto app = makeFixtureApp(dir);
    const auto existing = dir.write("Example.zip", "old");
    EXPECT_THROW(ZipArchive::zipFolderKeepingParent(app, existing), ZipArchiveError);
    EXPECT_EQ(test::readFile(existing), "old");
}

TEST(ZipArchive, RefusesHostileEntries) {
    using nlohmann::json;
    // Each case is one archive given as a list of entries; where link is set, data is the link's
    // target. The last case points inside the folder but is refused too, because its target does
    // not exist.
    const std::vector<std::pair<std::string, json>> cases = {
        {"parent", json::array({{{"name", "../evil"}, {"data", "x"}}})},
        {"nested parent", json::array({{{"name", "Example.app/../../evil"}, {"data", "x"}}})},
        {"absolute", json::array({{{"name", "/tmp/evil"}, {"data", "x"}}})},
        {"link up", json::array({{{"name", "Example.app/evil"}, {"data", "../../evil"}, {"link", true}}})},
        {"absolute link", json::array({{{"name", "Example.app/evil"}, {"data", "/etc"}, {"link", true}}})},
        // Each link alone stays inside; together the second resolves above the folder.
        {"link chain", json::array({{{"name", "d/up"}, {"data", ".."}, {"link", true}},
                                    {{"name", "d/evil"}, {"data", "up/.."}, {"link", true}}})},
        // The second link is made through the first, which leads back to the top: its target
        // lies above the folder though it looks one level down, and does not exist yet.
        {"link through a link",
         json::array({{{"name", "a"}, {"data", "."}, {"link", true}},
                      {{"name", "a/a/App.app"}, {"data", "../evil"}, {"link", true}}})},
        {"dangling link", json::array({{{"name", "Example.app/gone"}, {"data", "missing"}, {"link", true}}})},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        test::TempDir dir;
        const auto archive = makeZip(dir, "hostile.zip", entries);
        // The target lies two levels down, so that an escape by one or two levels stays in the
        // temporary folder, where it can be seen. For instance, Example.app/../../evil would land
        // at work/evil.
        const fs::path destination = dir / "work/inner";
        fs::create_directories(destination);
        EXPECT_THROW(ZipArchive::unzip(archive, destination), ZipArchiveError);
        EXPECT_FALSE(fs::exists(dir / "work/evil"));
        EXPECT_FALSE(fs::exists(dir / "evil"));
    }
}

TEST(ZipArchive, RefusesNamesThatAMacVolumeWouldMerge) {
    using nlohmann::json;
    // The data repeats the name, so a file's contents tell which entry it came from. The check of
    // the b folder at the end relies on this.
    const auto file = [](const std::string& name) { return json{{"name", name}, {"data", name}}; };
    // The two paths are the shortest ones that clash, not always full entry names: the folder case
    // expects App.app/Contents and App.app/contents, though the entries go on to Info.plist. A
    // folder that is only implied counts as well, as App.app/info does through App.app/info/y.
    const struct {
        const char* name;
        json entries;
        const char* first;
        const char* second;
    } merged[] = {
        {"folder case",
         json::array({file("App.app/Contents/Info.plist"), file("App.app/contents/Info.plist")}),
         "App.app/Contents", "App.app/contents"},
        {"file case", json::array({file("App.app/Contents/Info.plist"), file("App.app/Contents/info.plist")}),
         "App.app/Contents/Info.plist", "App.app/Contents/info.plist"},
        {"composed and decomposed", json::array({file("Hostil\u00e9.app/a"), file("Hostile\u0301.app/b")}),
         "Hostil\u00e9.app", "Hostile\u0301.app"},
        {"case beyond ASCII", json::array({file("App.app/\u00c4"), file("App.app/\u00e4")}), "App.app/\u00c4",
         "App.app/\u00e4"},
        {"a file and a folder",
         json::array({file("App.app/Info"), file("App.app/x"), file("App.app/info/y")}), "App.app/Info",
         "App.app/info"},
    };
    for (const auto& c : merged) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto archive = makeZip(dir, "merged.zip", c.entries);
        const std::string text = fmt::format(
            "The ZIP archive {} is refused: \"{}\" and \"{}\" would be one name on a Mac, which ignores "
            "letter case and how accented letters are encoded",
            archive.string(), c.first, c.second);
        try {
            // The clash has to surface while the archive is being opened, before a name is looked
            // up or a file is written.
            ZipArchive::Reader reader(archive);
            ADD_FAILURE() << "read";
        } catch (const ZipArchiveError& error) {
            EXPECT_EQ(error.what(), text);
        }
        fs::create_directories(dir / "out");
        EXPECT_THROW(ZipArchive::unzip(archive, dir / "out"), ZipArchiveError);
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }

    // The same name twice stays one file, the later one; equal names in other folders are
    // other files.
    test::TempDir dir;
    // The first and third names are identical byte for byte, so this is a repeat and not a clash
    // of two spellings, and it must not be refused.
    const auto archive = makeZip(dir, "fine.zip",
                                 json::array({file("App.app/a/\u00e9"),
                                              file("App.app/b/\u00e9"),
                                              {{"name", "App.app/a/\u00e9"}, {"data", "later"}}}));
    fs::create_directories(dir / "out");
    ZipArchive::unzip(archive, dir / "out");
    EXPECT_EQ(test::readFile(dir / "out/App.app/a/\u00e9"), "later");
    EXPECT_EQ(test::readFile(dir / "out/App.app/b/\u00e9"), "App.app/b/\u00e9");
}

TEST(ZipArchive, AFolderHoldingNamesThatAMacMergesIsNotZipped) {
    test::TempDir dir;
    // The two files exist side by side only where the temporary folder's file system tells upper
    // from lower case. Elsewhere the second write would replace the first and leave nothing to
    // refuse.
    dir.write("App.app/Contents/Info.plist", "7");
    dir.write("App.app/Contents/info.plist", "99");
    try {
        ZipArchive::zipFolderKeepingParent(dir / "App.app", dir / "App.zip");
        ADD_FAILURE() << "zipped";
    } catch (const tarvo::MergedNamesError& error) {
        // The paths in the message are relative to the folder being zipped, so App.app does not
        // appear in them.
        EXPECT_NE(std::string(error.what()).find("\"Contents/Info.plist\" and \"Contents/info.plist\""),
                  std::string::npos)
            << error.what();
    }
    // The refusal may leave no archive behind, not even an incomplete one.
    EXPECT_FALSE(fs::exists(dir / "App.zip"));
}

TEST(ZipArchive, IndexingADeepNameCostsMemoryInProportionToIt) {
    // One name of 32,000 components: every prefix of it would add up to a gigabyte.
    std::string deep = "App.app";
    // Each step adds two characters, giving 7 + 64,000 = 64,007 bytes. That still fits the 16-bit
    // name length of a ZIP header, which ends at 65,535.
    for (int index = 0; index < 32000; ++index)
        deep += "/a";
    test::TempDir dir;
    const auto archive = makeZip(dir, "deep.zip", nlohmann::json::array({{{"name", deep}, {"data", "x"}}}));
    // ru_maxrss is a high-water mark of the whole process and does not fall when memory is freed.
    // The sample is taken after the archive is built, so that building it is not counted. Linux
    // reports the value in KiB, which makes the bound below 64 MiB.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const ZipArchive::Reader reader(archive);
    // Cutting two characters removes the final /a and leaves the parent, which has no entry of its
    // own and is known as a folder only through the longer name.
    EXPECT_TRUE(reader.isFolder(deep.substr(0, deep.size() - 2)));
    EXPECT_FALSE(reader.isFolder(deep));
    ASSERT_TRUE(reader.fileSizes(deep));
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB of peak memory";
    // Nothing can unpack it: the path is longer than any system call takes.
    fs::create_directories(dir / "out");
    EXPECT_THROW(ZipArchive::unzip(archive, dir / "out"), ZipArchiveError);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(ZipArchive, AcceptsLinksThatStayInsideAndRefusesABadChecksum) {
    using nlohmann::json;
    test::TempDir dir;
    const auto fine =
        makeZip(dir, "fine.zip",
                json::array({{{"name", "A.app/Contents/MacOS/A"}, {"data", "bin"}, {"mode", "755"}},
                             {{"name", "A.app/Current"}, {"data", "Contents/./MacOS"}, {"link", true}}}));
    const fs::path destination = dir / "fine";
    fs::create_directories(destination);
    ZipArchive::unzip(fine, destination);
    // The ./ in the middle must still be there: checking that a link stays inside may not rewrite
    // its target.
    EXPECT_EQ(fs::read_symlink(destination / "A.app/Current"), "Contents/./MacOS");
    // The mask drops the file type bits that lstat returns together with the permissions.
    EXPECT_EQ(modeOf(destination / "A.app/Contents/MacOS/A") & 0777, 0755u);

    // Stored data stands in the archive as plain bytes, so the helper can be given the very text
    // to damage. With no deflate stream to break, it is the checksum that has to reveal the
    // change.
    const auto archive =
        makeZip(dir, "corrupt.zip",
                json::array({{{"name", "A.app/file"}, {"data", "hello checksum"}, {"stored", true}}}));
    test::corruptStoredData(archive, "hello checksum");
    const fs::path target = dir / "corrupt";
    fs::create_directories(target);
    EXPECT_THROW(ZipArchive::unzip(archive, target), ZipArchiveError);
}

TEST(ZipArchive, UnpacksNoMoreThanTheLimitOrThanAnEntryDeclares) {
    using nlohmann::json;
    test::TempDir dir;
    // A megabyte of zeros packs into about a kilobyte.
    const auto bomb = makeZip(dir, "bomb.zip",
                              json::array({{{"name", "A.app/small"}, {"data", "x"}},
                                           {{"name", "A.app/zeros"}, {"zeros", 1 << 20}}}));
    const fs::path capped = dir / "capped";
    fs::create_directories(capped);
    try {
        // The declared sizes add up to 1,048,577 bytes against a limit of 524,288, so the sum
        // alone is reason enough to refuse.
        ZipArchive::unzip(bomb, capped, 1 << 19);
        ADD_FAILURE() << "no error";
    } catch (const ZipArchiveError& error) {
        EXPECT_NE(std::string(error.what()).find("unpacks to more than 524288 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(fs::is_empty(capped)); // refused before anything was written

    // No limit is passed for this archive and its declared size is small. The excess shows only
    // while the data is inflated, so unpacking has to stop at the 1000 bytes declared.
    const auto lying =
        makeZip(dir, "lying.zip",
                json::array({{{"name", "A.app/zeros"}, {"zeros", 1 << 20}, {"declaredSize", 1000}}}));
    const fs::path target = dir / "lying";
    fs::create_directories(target);
    EXPECT_THROW(ZipArchive::unzip(lying, target), ZipArchiveError);
    std::error_code error;
    // Given an error_code, file_size returns the largest possible value for a missing file, so
    // this passes only if a file of at most 1000 bytes is there.
    EXPECT_LE(fs::file_size(target / "A.app/zeros", error), 1000u);
}

namespace {

// Appends the lowest bytes of value, least significant first, as ZIP lays out its fields: 45 in
// two bytes becomes 2d 00. Higher bits are dropped. At most 8 bytes may be asked for, since a
// longer shift of a 64-bit value is undefined.
void putLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Computes the CRC-32 that ZIP headers carry, bit by bit and without a table. The term 0u - (crc &
// 1) is all ones when the low bit is set and zero otherwise, so the polynomial is applied only for
// set bits. Empty data gives 0.
std::uint32_t crc32Of(const std::string& data) {
    std::uint32_t crc = 0xffffffff;
    for (const unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

struct RawEntry {
    std::string name;
    std::string data; // stored as it is
    // Goes only into the uncompressed size. The compressed size comes from data, so the next
    // header can be found whatever is declared here.
    std::uint64_t declaredSize;
};

/// A ZIP archive written byte by byte, so that an entry can declare any size: one that does
/// not fit 32 bits is given as a zip64 field in both headers.
std::string rawZip(const std::vector<RawEntry>& entries) {
    std::string archive, directory;
    for (const auto& entry : entries) {
        // 0xffffffff itself counts as wide, because in the 32-bit field that value means that the
        // real size is in the zip64 field.
        const bool wide = entry.declaredSize >= 0xffffffff;
        std::string extra;
        if (wide) {
            putLittleEndian(extra, 0x0001, 2);
            putLittleEndian(extra, 8, 2);
            putLittleEndian(extra, entry.declaredSize, 8);
        }
        // The fields that both headers share, from "version needed" to the extra field's length.
        std::string common;
        putLittleEndian(common, 45, 2);
        putLittleEndian(common, 0, 2);    // flags
        putLittleEndian(common, 0, 2);    // stored
        putLittleEndian(common, 0, 2);    // time
        putLittleEndian(common, 0x21, 2); // 1 January 1980
        putLittleEndian(common, crc32Of(entry.data), 4);
        putLittleEndian(common, entry.data.size(), 4);
        putLittleEndian(common, wide ? 0xffffffff : entry.declaredSize, 4);
        putLittleEndian(common, entry.name.size(), 2);
        putLittleEndian(common, extra.size(), 2);
        // Taken before the local header is appended, because the directory entry has to point at
        // that header's first byte.
        const std::uint64_t offset = archive.size();
        putLittleEndian(archive, 0x04034b50, 4);
        archive += common + entry.name + extra + entry.data;
        putLittleEndian(directory, 0x02014b50, 4);
        // The upper byte, 3, stands for Unix. It is what lets the upper half of the external
        // attributes be read as a Unix mode.
        putLittleEndian(directory, 0x0300 | 45, 2); // made on Unix
        directory += common;
        putLittleEndian(directory, 0, 2 + 2 + 2); // comment length, disk, internal attributes
        // Octal 0100644 is a regular file with rw-r--r--, moved into the upper 16 bits.
        putLittleEndian(directory, std::uint64_t(0100644) << 16, 4);
        putLittleEndian(directory, offset, 4);
        directory += entry.name + extra;
    }
    // The directory is gathered apart and follows the last entry's data, so its offset is known
    // only now. The end record needs both this offset and the directory's size.
    const std::uint64_t directoryAt = archive.size();
    archive += directory;
    putLittleEndian(archive, 0x06054b50, 4);
    putLittleEndian(archive, 0, 2 + 2);
    putLittleEndian(archive, entries.size(), 2);
    putLittleEndian(archive, entries.size(), 2);
    putLittleEndian(archive, directory.size(), 4);
    putLittleEndian(archive, directoryAt, 4);
    putLittleEndian(archive, 0, 2);
    return archive;
}

// Adds up the regular files at every depth, so that the limit can be checked against all entries
// together. An empty folder gives 0.
std::uint64_t bytesUnder(const fs::path& folder) {
    std::uint64_t total = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            total += item.file_size();
    return total;
}

} // namespace

TEST(ZipArchive, RefusesDeclaredSizesWhoseSumWrapsAroundAndWritesNothingBeyondTheLimit) {
    // Sixteen bytes and 2^64 - 8 add up to 8 when the sum wraps; the second entry really holds
    // four times the limit.
    constexpr std::uint64_t limit = 64 * 1024;
    test::TempDir dir;
    const auto archive =
        dir.write("wrapped.zip", rawZip({{"A.app/small", std::string(16, 's'), 16},
                                         {"A.app/large", std::string(4 * limit, 'l'), UINT64_MAX - 7}}));
    // The total has to stop at the largest value, since a wrapped sum of 8 would pass as less than
    // the limit of 65,536.
    EXPECT_EQ(ZipArchive::Reader(archive).declaredSize(), UINT64_MAX);
    const fs::path destination = dir / "out";
    fs::create_directories(destination);
    try {
        ZipArchive::unzip(archive, destination, limit);
        ADD_FAILURE() << "no error";
    } catch (const ZipArchiveError& error) {
        EXPECT_NE(std::string(error.what()).find("unpacks to more than 65536 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_LE(bytesUnder(destination), limit);

    // The same bytes with true sizes unpack, so the archive itself is sound.
    const auto honest =
        dir.write("honest.zip", rawZip({{"A.app/small", std::string(16, 's'), 16},
                                        {"A.app/large", std::string(4 * limit, 'l'), 4 * limit}}));
    const fs::path whole = dir / "whole";
    fs::create_directories(whole);
    // The true total is 16 + 262,144 = 262,160 bytes, below the limit of 524,288 given here.
    ZipArchive::unzip(honest, whole, 8 * limit);
    EXPECT_EQ(bytesUnder(whole), 16 + 4 * limit);
}

namespace {

/// Text-like bytes that deflate about as well as code does.
std::string compressible(std::size_t size, unsigned seed) {
    std::string data;
    data.reserve(size);
    unsigned state = seed;
    while (data.size() < size) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same text on each run. The
        // number is taken from the upper bits because the low bits of such a generator repeat
        // after short cycles.
        state = state * 1103515245u + 12345u;
        data += fmt::format("symbol_{} ", (state >> 16) % 500);
    }
    // The last token may run past the requested size and is cut here. Size 0 skips the loop and
    // gives an empty string.
    data.resize(size);
    return data;
}

} // namespace

TEST(ZipArchive, LargeFilesDeflatedInPiecesMakeTheSameValidArchiveWhateverTheWorkers) {
    test::TempDir dir;
    const fs::path app = dir / "Big.app";
    // 1,000,003 bytes are 15 chunks of 65,536 and a rest of 16,963, so the data does not end on a
    // chunk boundary.
    fs::permissions(dir.write("Big.app/Contents/MacOS/Big", compressible(1'000'003, 1)),
                    static_cast<fs::perms>(0755));
    // The sizes run from 0 to 28,913 bytes, which covers an empty file and keeps each of these
    // below one chunk.
    for (int i = 0; i < 30; ++i)
        dir.write(fmt::format("Big.app/Contents/Resources/small{}", i), compressible(i * 997, i));
    fs::create_symlink("MacOS/Big", app / "Contents/Link");

    // Only the number of workers differs between the two archives. The chunk size must be the
    // same, because where the data is cut shapes the deflated bytes.
    const ZipArchive::WriteOptions pieces{.workers = 4, .chunkSize = 64 * 1024};
    ZipArchive::zipFolderKeepingParent(app, dir / "four.zip", pieces);
    ZipArchive::zipFolderKeepingParent(app, dir / "one.zip", {.workers = 1, .chunkSize = 64 * 1024});
    EXPECT_EQ(test::readFile(dir / "four.zip"), test::readFile(dir / "one.zip"));

    const auto tested = test::runChild({"unzip", "-tq", (dir / "four.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    const auto listing =
        test::runChild({"zipinfo", (dir / "four.zip").string(), "Big.app/Contents/MacOS/Big"});
    EXPECT_NE(listing.out.find("defN"), std::string::npos) << listing.out;
    const fs::path byUnzip = dir / "unzip";
    ASSERT_EQ(test::runChild({"unzip", "-q", (dir / "four.zip").string(), "-d", byUnzip.string()}).exitCode,
              0);
    const auto diff =
        test::runChild({"diff", "-r", "--no-dereference", app.string(), (byUnzip / "Big.app").string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;

    // Pieces cost next to nothing against one stream.
    test::ChildOptions options;
    // zip stores names as they are given, so it runs inside the temporary folder to get names that
    // begin with Big.app. Its -y option keeps links as links, which makes the two sizes
    // comparable.
    options.workingDirectory = dir.path();
    ASSERT_EQ(test::runChild({"zip", "-qry", "-6", "zip.zip", "Big.app"}, options).exitCode, 0);
    const auto ours = static_cast<double>(fs::file_size(dir / "four.zip"));
    // The sizes may differ by less than one percent either way: 603,000 against 600,000 bytes
    // gives 0.005 and passes, 609,000 gives 0.015 and fails.
    EXPECT_LT(std::abs(ours / static_cast<double>(fs::file_size(dir / "zip.zip")) - 1), 0.01);
}

// The file holds 10 bytes but is announced with 200,000, as if it had been cut short after its
// size was taken. The error has to reach the caller of read.
TEST(ZipArchive, AFileThatShrinksWhileZippedFailsTheWriter) {
    test::TempDir dir;
    const auto file = dir.write("file", "only ten b");
    ZipArchive::CompressionPool pool(2, 64 * 1024);
    const auto number = pool.addFile(file, 200'000);
    pool.start();
    // At 1 MiB the buffer is larger than the announced size, so lack of room cannot be what fails
    // the read.
    std::vector<unsigned char> out(1 << 20);
    EXPECT_THROW(pool.read(number, out.data(), out.size()), ZipArchiveError);
    // The failure must stay recorded in the pool after read has thrown.
    EXPECT_NE(pool.failure(), nullptr);
}
