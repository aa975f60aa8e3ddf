/*
 * Exercises stores through real files in a temporary directory: contents, permissions, replacement
 * of an old file and the texts of failures. It also checks which blobs a read turns into property
 * lists, using hand-made binary lists that are nested or refer to themselves. The last test fixes
 * the rule for diagnostics: a read takes the shared handler once at its start, keeps it to the end
 * whatever is set meanwhile, and lets go of it even when the read fails.
 */
#include "DSStore/Diagnostics.hpp"
#include "DSStore/FinderStore.hpp"
#include "StoreBytes.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

using namespace tarvo;
using namespace tarvo::test;
using Record = FinderStore::Record;
using Value = FinderStore::Value;
using RecordType = FinderStore::RecordType;

namespace {

Bytes fileBytes(const std::filesystem::path& path) {
    std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

// Only FinderStore::Error is turned into text; another exception type escapes and fails the test.
// A call that succeeds gives "(no error)", which matches none of the expected texts.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FinderStore::Error& error) {
        return error.what();
    }
    return "(no error)";
}

Bytes withBlob(const Bytes& blob) {
    return FinderStore({Record(".", RecordType::Case::iconViewProperties, Value::data(blob))}).serialize();
}

// The store has a single record, so the first one is the blob, after a full write and read.
Value::Kind kindOfBlob(const Bytes& blob) {
    return FinderStore::read(withBlob(blob)).records()[0].value().kind();
}

/// A binary property list of `depth` arrays, each holding the next; the last one is empty, or,
/// when `cyclic`, holds the first again.
Bytes nestedBinaryArrays(std::uint32_t depth, bool cyclic) {
    Bytes bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    // Each object is a one-element array, marker 0xA1 and a two-byte reference, or the empty array
    // 0xA0. With depth 2 and no cycle the bytes are A1 00 01 at offset 8 and A0 at 11, so the
    // offset table starts at 12.
    for (std::uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(std::uint32_t(bytes.size()));
        bool last = i + 1 == depth;
        if (last && !cyclic) {
            bytes.push_back(0xA0);
            continue;
        }
        // In a cyclic list the last array points back to object 0, so with depth 1 the array holds
        // itself.
        std::uint32_t child = last ? 0 : i + 1;
        bytes.push_back(0xA1);
        bytes.push_back(std::uint8_t(child >> 8));
        bytes.push_back(std::uint8_t(child));
    }
    std::uint32_t table = std::uint32_t(bytes.size());
    // Offsets take two bytes, so the objects must stay below 65,536 bytes. 600 levels end at 8 +
    // 599 * 3 + 1 = 1806.
    for (auto offset : offsets) {
        bytes.push_back(std::uint8_t(offset >> 8));
        bytes.push_back(std::uint8_t(offset));
    }
    // The trailer has to be 32 bytes: six zeros, the two sizes, and three 64-bit fields for the
    // object count, the top object and the table offset.
    Bytes trailer(6, 0);
    trailer.push_back(2); // offset size
    trailer.push_back(2); // reference size
    for (std::uint64_t field : {std::uint64_t(depth), std::uint64_t(0), std::uint64_t(table)})
        for (int shift = 56; shift >= 0; shift -= 8)
            trailer.push_back(std::uint8_t(field >> shift));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

} // namespace

TEST(StoreFile, WritesAndReadsFiles) {
    TempDir dir;
    FinderStore store({blobRecord("Applications", "Iloc", 16)});
    store.write(dir / ".DS_Store");
    EXPECT_TRUE(fileBytes(dir / ".DS_Store") == store.serialize());
    EXPECT_EQ(FinderStore::read(dir / ".DS_Store").records(), store.records());
    struct stat info {};
    ASSERT_EQ(::stat((dir / ".DS_Store").c_str(), &info), 0);
    // Expects the test to run under umask 022, which turns 0666 into 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~0022u) << "the usual mode, not the temporary file's 0600";

    ::chmod((dir / ".DS_Store").c_str(), 0640);
    // An empty store still has a fixed size: 8192 bytes after the 4-byte leading word.
    FinderStore().write(dir / ".DS_Store");
    EXPECT_EQ(fileBytes(dir / ".DS_Store").size(), 8196u) << "an existing file is replaced";
    ::stat((dir / ".DS_Store").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "and keeps its mode";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

TEST(StoreFile, FailuresLeaveTheOldFileWhole) {
    TempDir dir;
    auto target = dir.write(".DS_Store", "old contents");
    // A store may hold duplicate keys in memory; they are refused when it is written, before the
    // target is touched.
    FinderStore duplicate({blobRecord("a", "Iloc", 1), blobRecord("a", "Iloc", 2)});
    EXPECT_EQ(errorOf([&] { duplicate.write(target); }), "Write failed: Duplicate record key");
    EXPECT_EQ(readFile(target), "old contents");

    std::string missing = errorOf([&] { FinderStore().write(dir / "missing" / ".DS_Store"); });
    // Only the prefix is compared, as the rest of the text may vary with the system.
    EXPECT_EQ(missing.rfind("Write failed: ", 0), 0u) << missing;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(errorOf([&] { FinderStore().write(dir / "folder"); }).rfind("Write failed: ", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder")) << "a directory is never replaced";
    // The two entries are the old .DS_Store and the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary left";
}

TEST(StoreFile, ReadFailures) {
    TempDir dir;
    EXPECT_EQ(errorOf([&] { FinderStore::read(dir / "none"); }), "File not found");
    EXPECT_EQ(errorOf([&] { FinderStore::read(dir.path()); }).rfind("Read failed: ", 0), 0u);
}

TEST(StoreFile, BlobsHoldingPropertyListsAreTold) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>iconSize</key><integer>64</integer></dict></plist>";
    const std::string bare = "<plist version=\"1.0\"><dict/></plist>";
    // The smallest cycle, one array that holds itself; a parser that followed references without a
    // check would not end.
    Bytes cyclic = nestedBinaryArrays(1, true);
    Bytes deep = nestedBinaryArrays(600, false);
    // A 100-level list from the same helper is recognised, so the 600-level one is turned down for
    // its depth and not for a mistake in its layout.
    ASSERT_EQ(kindOfBlob(nestedBinaryArrays(100, false)), Value::Kind::propertyList) << "the helper is sound";

    auto kindOf = kindOfBlob;
    EXPECT_EQ(kindOf(Bytes(xml.begin(), xml.end())), Value::Kind::propertyList);
    // Without the XML declaration in front, a plist element stays plain data, and so does a blob
    // that has just the start of the binary signature.
    EXPECT_EQ(kindOf(Bytes(bare.begin(), bare.end())), Value::Kind::data);
    EXPECT_EQ(kindOf(Bytes{'b', 'p', 'l', 'i', 's', 't', 'x'}), Value::Kind::data);
    EXPECT_EQ(kindOf(cyclic), Value::Kind::data);
    EXPECT_EQ(kindOf(deep), Value::Kind::data);
}

TEST(Diagnostics, ReadFixesItsHandler) {
    FileLayout extraName;
    extraName.blocks[32] = masterBlock(2, 0, 0, 1);
    extraName.blocks[64] = nodeBlock(0, 0, {});
    // "one" names block 2, which exists, so its unknown name is the one thing to report.
    extraName.toc = {{"DSDB", 1}, {"one", 2}};
    Bytes file = extraName.build();

    EXPECT_NO_THROW(FinderStore::read(file)) << "no handler: dropped";

    std::vector<std::string> seen;
    std::atomic<int> otherThread{0};
    // The first message swaps the shared handler while the read is still running. Both messages
    // must nevertheless land in seen and the counter must stay 0.
    FinderStore::setDiagnosticHandler([&](const std::string& message) {
        seen.push_back(message);
        // A handler may replace the shared handler; this read keeps the one it started with.
        FinderStore::setDiagnosticHandler([&](const std::string&) { ++otherThread; });
    });
    extraName.toc = {{"DSDB", 1}, {"one", 2}, {"two", 2}};
    extraName.blockCount = 3;
    FinderStore::read(extraName.build());
    EXPECT_EQ(seen, (std::vector<std::string>{"Unknown table of contents entry: one",
                                              "Unknown table of contents entry: two"}));
    EXPECT_EQ(otherThread, 0);
    EXPECT_FALSE(dsstore::Diagnostics::threadHasFixedHandler()) << "the scope ends with the read";

    // A handler set on another thread during a read does not see it.
    std::vector<std::string> late;
    // The other thread is joined before the message is stored, so the new handler is in place when
    // the second message comes, and late needs no lock. Both entries carry "first: ", so the
    // replacement was not called by this read.
    FinderStore::setDiagnosticHandler([&](const std::string& message) {
        std::thread([&] {
            FinderStore::setDiagnosticHandler([&](const std::string& m) { late.push_back(m); });
        }).join();
        late.push_back("first: " + message);
    });
    FinderStore::read(extraName.build());
    EXPECT_EQ(late, (std::vector<std::string>{"first: Unknown table of contents entry: one",
                                              "first: Unknown table of contents entry: two"}));
    EXPECT_THROW(FinderStore::read(Bytes{}), FinderStore::Error);
    EXPECT_FALSE(dsstore::Diagnostics::threadHasFixedHandler()) << "a failed read closes its scope too";
    // The handlers capture locals of this test by reference, so none may stay installed after it
    // returns.
    FinderStore::setDiagnosticHandler(nullptr);
}
