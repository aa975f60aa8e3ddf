/*
 * Turns records into a complete store file held in memory. Records are checked for duplicate keys,
 * sorted, encoded and given to the B-tree builder, and each node then gets a power-of-two block at
 * an offset that is a multiple of its size. The allocator's block is placed last, since its
 * address table and free lists must describe the whole layout, itself included. Offsets stored in
 * the file are counted from byte 4 of the output, so the final writing step adds 4 to each
 * position.
 */
#include "DSStore/StoreWriter.hpp"

#include "DSStore/BTreeBuilder.hpp"
#include "DSStore/BinaryWriter.hpp"
#include "DSStore/RecordEncoder.hpp"
#include "DSStore/RecordOrder.hpp"
#include "DSStore/StoreError.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

namespace tarvo::dsstore {

namespace {

// Only recorded in the master block; the node blocks below are sized from their own data.
constexpr std::uint32_t pageSize = 4096;
constexpr std::uint32_t masterBlock = 1;
constexpr std::uint32_t masterOffset = 32;
// The header range takes bytes 0 to 32 and the master block 32 to 64, so this is the first offset
// a node can use.
constexpr std::uint32_t firstNodeOffset = 64;

[[noreturn]] void fail(const char* message) { throw StoreError::writeFailed(message); }

// A block covers 2^sizePower bytes from offset. Because offset is a multiple of that size and the
// power is at least 5, the low five bits of offset are zero and can carry the power.
struct AllocatedBlock {
    std::uint32_t blockID;
    std::uint32_t offset;
    std::uint32_t sizePower;
};

using FreeLists = std::array<std::vector<std::uint32_t>, 32>;

// An aligned value stays as it is: with alignment 4096, 64 becomes 4096 and 4096 remains 4096. The
// alignment must not be zero.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// A key is the toNfd form of the name plus the type code, so one name may carry several records as
// long as their types differ.
void checkDuplicates(const std::vector<Record>& records) {
    std::set<std::pair<std::string, std::uint32_t>> keys;
    for (const auto& record : records)
        if (!keys.emplace(toNfd(record.filename()), record.type().fourCC().rawValue).second)
            fail("Duplicate record key");
}

// Builds each order key once instead of on every comparison. The result points into the given
// vector, which must stay alive and unchanged while it is used; records with equal keys keep their
// input order.
std::vector<const Record*> sortedRecords(const std::vector<Record>& records) {
    std::vector<std::pair<RecordOrderKey, const Record*>> keyed;
    keyed.reserve(records.size());
    for (const auto& record : records)
        keyed.emplace_back(RecordOrderKey(record), &record);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Record*> sorted;
    sorted.reserve(keyed.size());
    for (const auto& entry : keyed)
        sorted.push_back(entry.second);
    return sorted;
}

// Finds the smallest power, from 5 up, whose block holds the bytes: 32 bytes give 5, 33 give 6.
// Zero bytes and anything above 2^31 are refused.
std::uint32_t sizePowerFor(std::size_t byteCount) {
    if (byteCount == 0 || byteCount > (std::size_t(1) << 31))
        fail("Allocation size exceeds supported range");
    std::uint32_t power = 5;
    while ((std::uint64_t(1) << power) < byteCount)
        ++power;
    return power;
}

// Walks the used ranges in offset order and cuts each gap up to fileEnd into aligned power-of-two
// pieces; list n receives the offsets of the free pieces of 2^n bytes. If the first node takes
// 4096 to 8192, the gap from 64 to 4096 becomes pieces of 64, 128, 256, 512, 1024 and 2048 bytes.
FreeLists buildFreeLists(const std::vector<AllocatedBlock>& blocks, std::uint64_t fileEnd) {
    struct Range {
        std::uint64_t offset, size;
    };
    // Reserves the header range, which belongs to no block and must not be listed as free.
    std::vector<Range> used{{0, 32}};
    for (const auto& block : blocks)
        used.push_back({block.offset, std::uint64_t(1) << block.sizePower});
    std::stable_sort(used.begin(), used.end(),
                     [](const Range& a, const Range& b) { return a.offset < b.offset; });
    // Once the ranges are sorted by start, comparing neighbours is enough to find an overlap.
    for (std::size_t i = 0; i + 1 < used.size(); ++i)
        if (used[i].offset + used[i].size > used[i + 1].offset)
            fail("Allocated blocks overlap");

    FreeLists lists;
    auto cut = [&](std::uint64_t start, std::uint64_t end) {
        std::uint64_t position = start;
        std::uint64_t left = end - start;
        while (left > 0) {
            if (left < 32 || position % 32 != 0)
                fail("Unable to align free blocks");
            // Starts from the largest power that fits in what is left, capped at the last list,
            // then lowers it until the position is a multiple of the piece size. The loop
            // condition keeps zero away from the bit count, which is undefined for it.
            int exponent = std::min(63 - __builtin_clzll(left), 31);
            while (exponent > 5 && position % (std::uint64_t(1) << exponent) != 0)
                --exponent;
            lists[std::size_t(exponent)].push_back(static_cast<std::uint32_t>(position));
            position += std::uint64_t(1) << exponent;
            left -= std::uint64_t(1) << exponent;
        }
    };
    std::uint64_t cursor = 0;
    for (const auto& range : used) {
        if (range.offset > cursor)
            cut(cursor, range.offset);
        cursor = std::max(cursor, range.offset + range.size);
    }
    if (fileEnd > cursor)
        cut(cursor, fileEnd);
    for (auto& list : lists)
        std::sort(list.begin(), list.end());
    return lists;
}

Bytes buildAllocatorData(const std::vector<AllocatedBlock>& blocks, const FreeLists& freeLists,
                         std::uint32_t blockCount) {
    // The table is filled with zeros up to a multiple of 256 entries: 3 blocks give 256, 256 stay
    // 256, and 257 give 512.
    std::uint64_t tableLength = blockCount % 256 == 0 ? blockCount : (blockCount & ~std::uint64_t(255)) + 256;
    std::vector<std::uint32_t> table(tableLength, 0);
    for (const auto& block : blocks) {
        if (block.blockID >= tableLength)
            fail("Block count exceeds allocator limit");
        // Packs both numbers into one word: offset 4096 with power 12 is stored as 4108.
        table[block.blockID] = block.offset | block.sizePower;
    }
    BinaryWriter writer;
    writer.writeUInt32(blockCount);
    writer.writeUInt32(0);
    for (std::uint32_t address : table)
        writer.writeUInt32(address);
    // A directory of one entry: the name's length, the name, and the block where the tree's master
    // record is found.
    writer.writeUInt32(1);
    writer.writeUInt8(4);
    writer.writeASCIIString("DSDB");
    writer.writeUInt32(masterBlock);
    for (const auto& list : freeLists) {
        writer.writeUInt32(static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t offset : list)
            writer.writeUInt32(offset);
    }
    return writer.take();
}

Bytes serializeData(const std::vector<Record>& records) {
    checkDuplicates(records);
    std::vector<Bytes> encoded;
    encoded.reserve(records.size());
    for (const Record* record : sortedRecords(records))
        encoded.push_back(RecordEncoder::encode(*record));

    BTree tree = BTreeBuilder::build(std::move(encoded));

    // Node blocks in pre-order, each at the cursor rounded up to its own size.
    std::vector<AllocatedBlock> blocks{{masterBlock, masterOffset, 5}};
    std::vector<Bytes> nodeData;
    nodeData.reserve(tree.nodes.size());
    std::uint64_t cursor = firstNodeOffset;
    std::uint32_t highestBlock = masterBlock;
    for (const BTreeNode* node : tree.nodes) {
        nodeData.push_back(BTreeBuilder::nodeData(*node));
        std::uint32_t power = sizePowerFor(nodeData.back().size());
        std::uint64_t offset = roundUp(cursor, std::uint64_t(1) << power);
        cursor = offset + (std::uint64_t(1) << power);
        // Keeps later offsets within 32 bits, so the cast below loses nothing.
        if (cursor > 0xFFFFFFFFull)
            fail("Allocation size exceeds supported range");
        blocks.push_back({node->blockID, static_cast<std::uint32_t>(offset), power});
        highestBlock = std::max(highestBlock, node->blockID);
    }
    // Block numbers start at 0, so the count is one more than the highest; numbers not in use keep
    // a zero table entry.
    std::uint32_t blockCount = highestBlock + 1;

    Bytes allocatorData;
    std::uint64_t allocatorOffset = 0;
    std::uint32_t allocatorPower = 12;
    // The allocator's data depends on the free lists, and these depend on where its block lands.
    // Each size is therefore laid out in full and the next power tried until the data fits.
    for (;; ++allocatorPower) {
        if (allocatorPower > 31)
            fail("Allocator block exceeds supported range");
        std::uint64_t size = std::uint64_t(1) << allocatorPower;
        allocatorOffset = roundUp(cursor, size);
        if (allocatorOffset + size > 0xFFFFFFFFull)
            fail("Allocator block exceeds supported range");
        std::vector<AllocatedBlock> all = blocks;
        all.push_back({0, static_cast<std::uint32_t>(allocatorOffset), allocatorPower});
        allocatorData = buildAllocatorData(all, buildFreeLists(all, allocatorOffset + size), blockCount);
        if (allocatorData.size() <= size)
            break;
    }
    std::uint32_t allocatorSize = std::uint32_t(1) << allocatorPower;

    BinaryWriter out;
    out.writeUInt32(1);
    out.writeUInt32(0x42756431);
    out.writeUInt32(static_cast<std::uint32_t>(allocatorOffset));
    out.writeUInt32(allocatorSize);
    out.writeUInt32(static_cast<std::uint32_t>(allocatorOffset));
    // Padding arguments are absolute output positions: 36 is masterOffset plus 4.
    out.writePadding(36);
    out.writeUInt32(tree.rootBlockID);
    out.writeUInt32(tree.height);
    out.writeUInt32(tree.recordCount);
    out.writeUInt32(static_cast<std::uint32_t>(tree.nodes.size()));
    out.writeUInt32(pageSize);
    out.writePadding(4 + masterOffset + 32);
    for (std::size_t i = 0; i < nodeData.size(); ++i) {
        // Entry 0 is the master block, so node i is found at i + 1.
        const AllocatedBlock& block = blocks[i + 1];
        out.writePadding(4 + std::size_t(block.offset));
        out.writeBytes(nodeData[i]);
        out.writePadding(4 + std::size_t(block.offset) + (std::size_t(1) << block.sizePower));
    }
    out.writePadding(4 + std::size_t(allocatorOffset));
    out.writeBytes(allocatorData);
    out.writePadding(4 + std::size_t(allocatorOffset) + allocatorSize);
    return out.take();
}

} // namespace

Bytes StoreWriter::serialize(const std::vector<Record>& records) {
    try {
        return serializeData(records);
    } catch (const StoreError&) {
        // Passed on unchanged, so its original error is not wrapped a second time by the handler
        // below.
        throw;
    } catch (const std::exception& error) {
        throw StoreError::writeFailed(error.what());
    }
}

} // namespace tarvo::dsstore
