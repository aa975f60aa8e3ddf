/*
 * Feeds the reader store files spelled out by hand and checks its answer to each kind of damage.
 * oneLeaf and twoLevels give valid layouts, build changes one of them and turns it into bytes, and
 * readError turns the outcome into text for comparison. Because a read stops at its first error, a
 * case has to keep the earlier checks satisfied to reach the one it names. The later tests cover
 * valid layouts, names that differ by case, and oddities that are reported through the diagnostic
 * handler while the read goes on.
 */
#include "DSStore/FinderStore.hpp"
#include "StoreBytes.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo;
using namespace tarvo::test;

namespace {

/// Two records in one leaf: the master block at 32, the leaf at 128.
FileLayout oneLeaf(std::vector<Bytes> records = {ilocRecord("a"), ilocRecord("b")}) {
    FileLayout layout;
    // The same count goes into the master block and the leaf, so the layout is consistent for
    // whatever records are passed in.
    auto count = std::uint32_t(records.size());
    layout.blocks[32] = masterBlock(2, 0, count, 1);
    layout.blocks[128] = nodeBlock(0, count, records);
    // An address holds the block's offset with the exponent of its size in the low five bits: 32 |
    // 5 is 32 bytes at offset 32, and 128 | 7 is 128 bytes at 128. Block 0 is the allocator
    // itself, 0x100C = 4096 | 12, or 4096 bytes at 4096.
    layout.addresses = {0x100C, 32 | 5, 128 | 7};
    return layout;
}

/// A root (block 2, at 128) over two leaves (blocks 3 and 4, at 256 and 512).
FileLayout twoLevels() {
    FileLayout layout;
    // Root block 2, height 1, three records and three nodes. The separator in the root counts as a
    // record, so "b" is included.
    layout.blocks[32] = masterBlock(2, 1, 3, 3);
    // Child 3 holds what sorts before "b" and the rightmost child 4 what sorts after it, so
    // walking the tree gives a, b, c.
    layout.blocks[128] = nodeBlock(4, 1, {childEntry(3, ilocRecord("b"))});
    layout.blocks[256] = nodeBlock(0, 1, {ilocRecord("a")});
    layout.blocks[512] = nodeBlock(0, 1, {ilocRecord("c")});
    layout.addresses = {0x100C, 32 | 5, 128 | 7, 256 | 8, 512 | 8};
    return layout;
}

// The payload is written as it is, with no length added, so a test can give a value that is cut
// short or out of range.
Bytes withValue(const std::string& dataType, Bytes payload) {
    return recordBytes("a", "Iloc", dataType, payload);
}

// A read that succeeds returns a text of its own, so a missed corruption shows up as a mismatch.
std::string readError(const Bytes& bytes) {
    try {
        FinderStore::read(bytes);
    } catch (const FinderStore::Error& error) {
        return error.what();
    }
    return "(read succeeded)";
}

// The file is a function, so its bytes are built when the case runs; name serves to tell the cases
// apart in a failure.
struct CorruptCase {
    const char* name;
    std::function<Bytes()> file;
    const char* error;
};

// The layout is taken by value, so the change stays within one case.
Bytes build(FileLayout layout, const std::function<void(FileLayout&)>& change) {
    change(layout);
    return layout.build();
}

} // namespace

TEST(StoreReader, ReportsEachCorruptionWithItsText) {
    // In the order the reader checks the file.
    const std::vector<CorruptCase> cases{
        {"empty", [] { return Bytes{}; }, "Corrupted file: Unexpected end of data"},
        {"short header", [] { return Bytes{0, 0, 0, 1, 'B', 'u', 'd', '1', 0, 0}; },
         "Corrupted file: Unexpected end of data"},
        {"leading word", [] { return build(oneLeaf(), [](auto& l) { l.leadingWord = 2; }); },
         "Invalid file header"},
        {"magic", [] { return build(oneLeaf(), [](auto& l) { l.magic = "Bud2"; }); },
         "Invalid file magic number"},
        {"misaligned allocator", [] { return build(oneLeaf(), [](auto& l) { l.allocatorOffset = 4098; }); },
         "Corrupted file: Allocator offset is misaligned"},
        {"tiny allocator", [] { return build(oneLeaf(), [](auto& l) { l.allocatorSize = 16; }); },
         "Corrupted file: Allocator block size is too small"},
        {"allocator size", [] { return build(oneLeaf(), [](auto& l) { l.allocatorSize = 48; }); },
         "Corrupted file: Allocator block size must be a power of two"},
        {"allocator size past end",
         [] { return build(oneLeaf(), [](auto& l) { l.allocatorSize = 16384, l.fileSize = 8196; }); },
         "Corrupted file: Allocator block size exceeds file length"},
        {"allocator past end",
         [] { return build(oneLeaf(), [](auto& l) { l.allocatorSize = 8192, l.fileSize = 8196; }); },
         "Corrupted file: Allocator block exceeds file length"},
        {"second offset", [] { return build(oneLeaf(), [](auto& l) { l.secondAllocatorOffset = 8192; }); },
         "Root block offset mismatch"},
        {"no blocks", [] { return build(oneLeaf(), [](auto& l) { l.blockCount = 0; }); },
         "Corrupted file: Invalid block count"},
        {"huge block count",
         [] { return build(oneLeaf(), [](auto& l) { l.blockCount = 2000, l.fileSize = 8196; }); },
         "Corrupted file: Block addresses exceed remaining data"},
        {"address past count",
         [] { return build(oneLeaf(), [](auto& l) { l.extraTableEntries[3] = 0x45; }); },
         "Corrupted file: Block address exceeds block count"},
        {"address past count 300",
         [] {
             // A count of 300 rounds the table up to 512 slots. Index 300 is the first slot beyond
             // the count, so this covers the unused tail when the table is longer than 256
             // entries.
             return build(oneLeaf(), [](auto& l) { l.blockCount = 300, l.extraTableEntries[300] = 0x45; });
         },
         "Corrupted file: Block address exceeds block count"},
        {"no table of contents", [] { return build(oneLeaf(), [](auto& l) { l.toc.clear(); }); },
         "Corrupted file: Missing table of contents"},
        {"too many names", [] { return build(oneLeaf(), [](auto& l) { l.tocCount = 4; }); },
         "Corrupted file: Table of contents count exceeds block count"},
        {"names past end",
         [] {
             // The words before the first entry take 4 + 4 + 1024 + 4 = 1036 bytes, so the file
             // ends four bytes into a "DSDB" entry that needs nine. allocatorSize drops to 1024 so
             // that the block still passes the file length checks.
             return build(oneLeaf(),
                          [](auto& l) { l.allocatorSize = 1024, l.fileSize = 4 + 4096 + 1036 + 4; });
         },
         "Corrupted file: Table of contents exceeds remaining data"},
        {"empty name", [] { return build(oneLeaf(), [](auto& l) {
                                // Written as a zero length byte followed directly by the block
                                // number.
                                l.toc = {{"", 1}};
                            }); },
         "Corrupted file: Table of contents entry has empty name"},
        {"name past end",
         [] {
             // Six bytes are left for the entry, two more than in the case that ends inside the
             // table of contents. That gets past the check on the entry count, and the name then
             // claims 200 bytes where five remain.
             return build(oneLeaf(), [](auto& l) {
                 l.allocatorSize = 1024, l.toc = {{std::string(200, 'x'), 1}},
                 l.fileSize = 4 + 4096 + 1036 + 4 + 6;
             });
         },
         "Corrupted file: Table of contents name exceeds remaining data"},
        {"non-ASCII name", [] { return build(oneLeaf(), [](auto& l) {
                                    // The byte 0xC3 is above 0x7F; the length and the block number
                                    // are valid, so the character is the only fault.
                                    l.toc = {{"DSD\xC3", 1}};
                                }); },
         "Corrupted file: Invalid ASCII string"},
        {"duplicate name",
         [] { return build(oneLeaf(), [](auto& l) {
                  // Both block numbers are in range, which leaves the repeated name as the reason.
                  l.toc = {{"DSDB", 1}, {"DSDB", 2}};
              }); },
         "Corrupted file: Duplicate table of contents entry"},
        {"name's block past count", [] { return build(oneLeaf(), [](auto& l) {
                                             // The layout has three addresses, so valid numbers
                                             // end at 2 and 3 is the first one past them.
                                             l.toc = {{"DSDB", 3}};
                                         }); },
         "Corrupted file: Table of contents block number exceeds block count"},
        {"name's block zero", [] { return build(oneLeaf(), [](auto& l) {
                                       // Number 0 is below the count, yet it is the allocator's
                                       // own block and no name may refer to it.
                                       l.toc = {{"DSDB", 0}};
                                   }); },
         "Corrupted file: Table of contents block number is invalid"},
        {"free list past end",
         [] {
             // 2000 offsets need 8000 bytes, while the allocator block has 4096 up to the end of
             // the file at 8196. The offset 128 is a multiple of 2^7, as list 7 requires, so
             // alignment is not what fails; in the next case 96 is no multiple of 2^6 = 64.
             return build(oneLeaf(), [](auto& l) {
                 l.freeLists[7] = std::vector<std::uint32_t>(2000, 128), l.fileSize = 8196;
             });
         },
         "Corrupted file: Free list exceeds remaining data"},
        {"free list misaligned", [] { return build(oneLeaf(), [](auto& l) { l.freeLists[6] = {96}; }); },
         "Corrupted file: Free list offset is misaligned"},
        {"allocator exponent", [] { return build(oneLeaf(), [](auto& l) { l.addresses[0] = 4096 | 4; }); },
         "Invalid block address"},
        {"allocator address", [] { return build(oneLeaf(), [](auto& l) { l.addresses[0] = 8192 | 12; }); },
         "Corrupted file: Allocator block offset mismatch"},
        {"allocator address size",
         [] { return build(oneLeaf(), [](auto& l) { l.addresses[0] = 4096 | 11; }); },
         "Corrupted file: Allocator block size mismatch"},
        {"no DSDB", [] { return build(oneLeaf(), [](auto& l) {
                             l.toc = {{"XXXX", 1}};
                         }); },
         "Invalid B-tree header"},
        {"master address", [] { return build(oneLeaf(), [](auto& l) { l.addresses[1] = 32 | 4; }); },
         "Invalid block address"},
        {"master past end", [] { return build(oneLeaf(), [](auto& l) { l.addresses[1] = 8192 | 12; }); },
         "Corrupted file: B-tree block exceeds file length"},
        {"root zero",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(0, 0, 2, 1); }); },
         "Invalid B-tree header"},
        {"no nodes", [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 0, 2, 0); }); },
         "Corrupted file: Invalid B-tree node count"},
        {"height above nodes",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 2, 2, 1); }); },
         "Corrupted file: B-tree height exceeds node count"},
        {"page size",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 0, 2, 1, 2048); }); },
         "Invalid B-tree header"},
        {"too deep",
         [] {
             // Height 1 with one node still passes the check of height against node count, so the
             // walk starts and the depth limit is what stops it.
             return build(twoLevels(), [](auto& l) {
                 // 2 -> 3 -> 4 while the header claims a single node: depth 2 passes the limit.
                 l.blocks[32] = masterBlock(2, 1, 3, 1);
                 // Turns leaf 3 into an internal node whose child and rightmost child are both 4.
                 // The depth is refused on the first step to 4, before the repeated reference can
                 // matter.
                 l.blocks[256] = nodeBlock(4, 1, {childEntry(4, ilocRecord("a"))});
             });
         },
         "Corrupted file: B-tree depth exceeds supported limit"},
        {"node twice",
         [] {
             // The root names block 3 both as its child and as its rightmost child. Without this
             // check the leaf's records would be read twice.
             return build(twoLevels(),
                          [](auto& l) { l.blocks[128] = nodeBlock(3, 1, {childEntry(3, ilocRecord("b"))}); });
         },
         "Corrupted file: B-tree contains duplicate node reference"},
        {"root past count",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(7, 0, 2, 1); }); },
         "Invalid block address"},
        {"node past end", [] { return build(oneLeaf(), [](auto& l) { l.addresses[2] = 8192 | 12; }); },
         "Corrupted file: Node exceeds file length"},
        {"node above page size", [] { return build(oneLeaf(), [](auto& l) { l.addresses[2] = 0 | 13; }); },
         "Invalid B-tree header"},
        {"internal without records",
         [] { return build(twoLevels(), [](auto& l) { l.blocks[128] = nodeBlock(4, 0, {}); }); },
         "Corrupted file: Internal node has no records"},
        {"internal count",
         [] { return build(twoLevels(), [](auto& l) { l.blocks[128] = nodeBlock(4, 8, {}); }); },
         "Corrupted file: Internal node record count exceeds block size"},
        {"zero child",
         [] {
             // The rightmost child stays 4, because a node with 0 there is a leaf and its entries
             // would have no child numbers at all.
             return build(twoLevels(),
                          [](auto& l) { l.blocks[128] = nodeBlock(4, 1, {childEntry(0, ilocRecord("b"))}); });
         },
         "Corrupted file: Internal node contains zero child pointer"},
        {"internal record past block",
         [] { return build(twoLevels(), [](auto& l) { l.addresses[2] = 128 | 5; }); },
         "Corrupted file: Internal node record exceeds block size"},
        {"leaf count", [] { return build(oneLeaf(), [](auto& l) { l.blocks[128] = nodeBlock(0, 11, {}); }); },
         "Corrupted file: Leaf node record count exceeds block size"},
        {"leaf record past block",
         [] { return build(oneLeaf({ilocRecord("a")}), [](auto& l) { l.addresses[2] = 128 | 5; }); },
         "Corrupted file: Leaf node record exceeds block size"},
        {"name past end",
         [] {
             // The record is nothing but a name length. 0x7FFFFFFF units are 4,294,967,294 bytes,
             // a size that overflows signed 32-bit arithmetic, so the length has to be compared
             // with what remains before it is used.
             Bytes record;
             putU32(record, 0x7FFFFFFF);
             return build(oneLeaf({record}), [](auto&) {});
         },
         "Corrupted file: Filename exceeds remaining data"},
        {"name not UTF-16",
         [] {
             // Byte 4 is the high half of the first UTF-16 unit, after the 4-byte length. "a" is
             // 0x0061, so the change makes it 0xD861, with no low surrogate behind it.
             Bytes record = ilocRecord("a");
             record[4] = 0xD8; // a lone high surrogate
             return build(oneLeaf({record}), [](auto&) {});
         },
         "Invalid UTF-16 string encoding"},
        {"record type zero",
         [] {
             // The count constructor gives a real four-byte type of NULs. The data type "long"
             // with its four zero bytes is valid, so only the record type can be refused.
             return build(oneLeaf({recordBytes("a", std::string(4, '\0'), "long", Bytes(4))}), [](auto&) {});
         },
         "Corrupted file: Invalid record type"},
        {"bool 2", [] { return build(oneLeaf({withValue("bool", {2})}), [](auto&) {}); },
         "Corrupted file: Invalid bool value"},
        {"shor 65536",
         [] {
             // A "shor" value takes four bytes although it holds 16 bits. These spell 65536, one
             // above the largest value allowed.
             return build(oneLeaf({withValue("shor", {0, 1, 0, 0})}), [](auto&) {});
         },
         "Corrupted file: Invalid shor value"},
        {"string past end",
         [] {
             // The length is 0x10000000 = 268,435,456 units and no text follows it.
             return build(oneLeaf({withValue("ustr", {0x10, 0, 0, 0})}), [](auto&) {});
         },
         "Corrupted file: String exceeds remaining data"},
        {"string not UTF-16",
         [] {
             // One unit, 0xDC00: a low surrogate with no high one before it, the counterpart of
             // the file name case above.
             return build(oneLeaf({withValue("ustr", {0, 0, 0, 1, 0xDC, 0})}), [](auto&) {});
         },
         "Invalid UTF-16 string encoding"},
        {"blob past end",
         [] {
             // A blob's length counts bytes, and none follow here.
             return build(oneLeaf({withValue("blob", {0x10, 0, 0, 0})}), [](auto&) {});
         },
         "Corrupted file: Blob exceeds remaining data"},
        {"bookmark past end",
         [] {
             // The payload is the same as for the blob, but a bookmark has a message of its own.
             return build(oneLeaf({withValue("book", {0x10, 0, 0, 0})}), [](auto&) {});
         },
         "Corrupted file: Bookmark exceeds remaining data"},
        {"unknown data type", [] { return build(oneLeaf({withValue("abcd", {})}), [](auto&) {}); },
         "Unknown data type: abcd"},
        {"non-ASCII data type",
         [] {
             // The literal is split because a hex escape runs on through hex digits, and "bcd"
             // would be taken as part of it. The message shows "?" for all four characters, not
             // just for the one that is not ASCII.
             return build(oneLeaf({withValue("\xFF"
                                             "bcd",
                                             {})}),
                          [](auto&) {});
         },
         "Unknown data type: ????"},
        {"node count",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 0, 2, 2); }); },
         "Corrupted file: B-tree node count mismatch"},
        {"record count",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 0, 3, 1); }); },
         "Corrupted file: B-tree record count mismatch"},
        {"height 0 over leaves",
         [] { return build(twoLevels(), [](auto& l) { l.blocks[32] = masterBlock(2, 0, 3, 3); }); },
         "Corrupted file: B-tree height mismatch"},
        {"height 2 over leaves",
         [] { return build(twoLevels(), [](auto& l) { l.blocks[32] = masterBlock(2, 2, 3, 3); }); },
         "Corrupted file: B-tree height mismatch"},
        {"height 1 on a leaf",
         [] { return build(oneLeaf(), [](auto& l) { l.blocks[32] = masterBlock(2, 1, 2, 1); }); },
         "Corrupted file: B-tree height mismatch"},
        {"same record twice",
         [] {
             // The leaf and the master block both count two records, so the repeated key is the
             // only thing wrong. It ends the read, whereas records that are merely out of order
             // are just reported.
             return build(oneLeaf({ilocRecord("a"), ilocRecord("a")}), [](auto&) {});
         },
         "Corrupted file: Duplicate record key"},
    };
    // EXPECT_EQ lets the remaining cases run after one has failed.
    for (const auto& c : cases)
        EXPECT_EQ(readError(c.file()), c.error) << c.name;
}

TEST(StoreReader, ValidLayoutsRead) {
    for (const FileLayout& layout : {oneLeaf(), twoLevels()}) {
        // A new log for each layout keeps the messages of one read out of the next.
        DiagnosticLog log;
        FinderStore store = FinderStore::read(layout.build());
        EXPECT_TRUE(log.messages.empty());
        // Stops here when the list is empty, since the next line takes its first element.
        ASSERT_FALSE(store.records().empty());
        // With two levels "a" sits in the left leaf and not in the root, so finding it first shows
        // that children are read before their separator.
        EXPECT_EQ(store.records()[0].filename(), "a");
    }
    // An empty store has to survive a write and a read as well, and its description uses the
    // plural for zero.
    FinderStore empty = FinderStore::read(FinderStore().serialize());
    EXPECT_TRUE(empty.records().empty());
    EXPECT_EQ(empty.description(), "FinderStore with 0 records:\n");
}

TEST(StoreReader, CaseVariantsAreDistinctRecords) {
    // The names differ only by case, so they must not be caught by the check for duplicate keys.
    FinderStore store = FinderStore::read(oneLeaf({ilocRecord("A"), ilocRecord("a")}).build());
    EXPECT_EQ(store.records().size(), 2u);
}

TEST(StoreReader, ReportsWhatDoesNotStopTheRead) {
    // The expected list is complete and in order: a missing message fails the case, and so does an
    // extra one.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> diagnostics;
    };
    FileLayout reserved = oneLeaf();
    reserved.reserved = 7;
    // "free" points to the leaf that the tree uses too. The number is in range, so just the
    // unknown name is reported.
    FileLayout extraName = oneLeaf();
    extraName.toc = {{"DSDB", 1}, {"free", 2}};
    // With "a0" in the right leaf the walk gives a, b, a0, which is out of order at the last step.
    FileLayout internalOrder = twoLevels();
    internalOrder.blocks[512] = nodeBlock(0, 1, {ilocRecord("a0")});
    // An order message names the earlier record of the bad pair, not the one that comes too soon:
    // for "b" followed by "a" it says b.
    std::vector<Case> cases{
        {"reserved word", reserved.build(), {"Allocator header contains non-zero reserved value"}},
        {"unknown name", extraName.build(), {"Unknown table of contents entry: free"}},
        {"leaf order",
         oneLeaf({ilocRecord("b"), ilocRecord("a")}).build(),
         {"Leaf node record order is invalid for b"}},
        {"type order",
         oneLeaf({recordBytes("a", "info", "long", Bytes(4)), ilocRecord("A")}).build(),
         {"Leaf node record order is invalid for a"}},
        {"internal order", internalOrder.build(), {}},
    };
    // "a0" after the separator "b" breaks the order in the leaf that follows it; then "c" in the
    // root... the separator "b" comes after "a" from the left leaf, so only the right leaf is out.
    cases.back().diagnostics = {"Leaf node record order is invalid for b"};
    // With "c0" in the left leaf the walk gives c0, b, c. The bad pair is met at the separator "b"
    // in the root, so the message speaks of an internal node.
    FileLayout internalOut = twoLevels();
    internalOut.blocks[256] = nodeBlock(0, 1, {ilocRecord("c0")});
    cases.push_back(
        {"separator order", internalOut.build(), {"Internal node record order is invalid for c0"}});
    for (const auto& c : cases) {
        // The handler has to be installed before the read begins, because a read keeps the one it
        // starts with; the log's destructor removes it after each case.
        DiagnosticLog log;
        EXPECT_NO_THROW(FinderStore::read(c.file)) << c.name;
        EXPECT_EQ(log.messages, c.diagnostics) << c.name;
    }
}
