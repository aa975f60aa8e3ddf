/*
 * Parses the bytes of a store file into a list of records and the allocator state that locates its
 * blocks. The header leads to the allocator block, whose table of contents names the master block
 * DSDB, which gives the root of a B-tree; walking the tree in order yields the records. The steps
 * share one reader and one set of fields, so their order is fixed and a Reading serves for a
 * single run. Structural errors throw, while oddities such as records out of order are only
 * reported through Diagnostics.
 */
#include "DSStore/StoreReader.hpp"

#include "DSStore/BinaryReader.hpp"
#include "DSStore/Diagnostics.hpp"
#include "DSStore/PlistCodec.hpp"
#include "DSStore/RecordOrder.hpp"
#include "DSStore/StoreError.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvo::dsstore {

namespace {

constexpr std::uint32_t magic = 0x42756431; // "Bud1"
constexpr std::int64_t pageSize = 4096;
constexpr std::int64_t depthLimit = 1024;

[[noreturn]] void corrupted(const char* message) { throw StoreError::corruptedFile(message); }

bool hasPrefix(const Bytes& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

class Reading {
public:
    explicit Reading(std::span<const std::uint8_t> bytes) : reader_(bytes) {}

    StoreReader::Contents run() {
        readHeader();
        readAllocator();
        checkAllocator();
        auto dsdb = allocator_.tableOfContents.find("DSDB");
        if (dsdb == allocator_.tableOfContents.end())
            throw StoreError::invalidBTreeHeader();
        readMasterBlock(dsdb->second);
        // A tree cannot be deeper than its number of nodes, and the cap of 1024 bounds the
        // recursion when that number is large. With 3 nodes, a node at depth 4 is refused.
        maxDepth_ = std::min<std::int64_t>(nodeCount_, depthLimit);
        traverseNode(rootBlock_, 0);
        checkTotals();
        checkDuplicates();
        return {std::move(records_), std::move(allocator_)};
    }

private:
    void readHeader() {
        if (reader_.readUInt32() != 1)
            throw StoreError::invalidHeader();
        if (reader_.readUInt32() != magic)
            throw StoreError::invalidMagic();
        allocatorOffset_ = reader_.readUInt32();
        std::int64_t size = reader_.readUInt32();
        if (allocatorOffset_ % 4 != 0)
            corrupted("Allocator offset is misaligned");
        // This also excludes 0, which would pass the power-of-two test below. That test works
        // because a power of two has a single bit set: 2048 & 2047 is 0, while 48 & 47 is 32.
        if (size < 32)
            corrupted("Allocator block size is too small");
        if ((size & (size - 1)) != 0)
            corrupted("Allocator block size must be a power of two");
        if (size > reader_.size())
            corrupted("Allocator block size exceeds file length");
        if (allocatorOffset_ + size > reader_.size())
            corrupted("Allocator block exceeds file length");
        allocatorSize_ = size;
        if (reader_.readUInt32() != allocatorOffset_)
            throw StoreError::offsetMismatch();
        reader_.skip(16);
    }

    void readAllocator() {
        // The stored offset does not count the first four bytes of the file, so 4 is added to get
        // a file position.
        reader_.seek(allocatorOffset_ + 4);
        std::int64_t count = reader_.readUInt32();
        if (count == 0)
            corrupted("Invalid block count");
        allocator_.blockCount = count;
        if (reader_.readUInt32() != 0)
            Diagnostics::deliver("Allocator header contains non-zero reserved value");
        // The table is stored in whole groups of 256 slots: 300 blocks take 512 slots and 256
        // blocks take 256. The slots beyond the count must be zero.
        std::int64_t tableLength = count % 256 == 0 ? count : (count & ~std::int64_t(255)) + 256;
        if (reader_.remaining() < 4 * tableLength)
            corrupted("Block addresses exceed remaining data");
        allocator_.blockAddresses.resize(std::size_t(tableLength));
        for (auto& address : allocator_.blockAddresses)
            address = reader_.readUInt32();
        for (std::int64_t i = count; i < tableLength; ++i)
            if (allocator_.blockAddresses[std::size_t(i)] != 0)
                corrupted("Block address exceeds block count");

        std::int64_t tocCount = reader_.readUInt32();
        if (tocCount == 0)
            corrupted("Missing table of contents");
        if (tocCount > count)
            corrupted("Table of contents count exceeds block count");
        // An entry needs at least a length byte and a four-byte block number, so with fewer than
        // five bytes per entry the stated count cannot fit.
        if (reader_.remaining() / 5 < tocCount)
            corrupted("Table of contents exceeds remaining data");
        for (std::int64_t i = 0; i < tocCount; ++i)
            readTableOfContentsEntry(count);

        for (std::size_t k = 0; k < 32; ++k) {
            std::int64_t entries = reader_.readUInt32();
            if (reader_.remaining() < 4 * entries)
                corrupted("Free list exceeds remaining data");
            auto& list = allocator_.freeLists[k];
            list.resize(std::size_t(entries));
            // The offsets in list k must be multiples of 2 to the power k: for k = 12 each has to
            // be divisible by 4096, while list 0 accepts any offset.
            std::uint64_t alignment = std::uint64_t(1) << k;
            for (auto& offset : list) {
                offset = reader_.readUInt32();
                if (offset % alignment != 0)
                    corrupted("Free list offset is misaligned");
            }
        }
    }

    void readTableOfContentsEntry(std::int64_t blockCount) {
        std::int64_t length = reader_.readUInt8();
        if (length == 0)
            corrupted("Table of contents entry has empty name");
        if (reader_.remaining() < length)
            corrupted("Table of contents name exceeds remaining data");
        Bytes bytes = reader_.readBytes(length);
        // This is not a StoreError; StoreReader::read turns it into corruptedFile with the text of
        // this error.
        if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b > 0x7F; }))
            throw BinaryReader::Error(BinaryReader::Error::Kind::invalidASCIIString);
        std::string name(bytes.begin(), bytes.end());
        if (allocator_.tableOfContents.count(name))
            corrupted("Duplicate table of contents entry");
        std::uint32_t block = reader_.readUInt32();
        if (block >= blockCount)
            corrupted("Table of contents block number exceeds block count");
        // Block 0 is the allocator's own, which checkAllocator() relies on.
        if (block == 0)
            corrupted("Table of contents block number is invalid");
        allocator_.tableOfContents.emplace(name, block);
        if (name != "DSDB")
            Diagnostics::deliver("Unknown table of contents entry: " + name);
    }

    void checkAllocator() {
        // readAllocator() refuses a count of 0, so entry 0 exists. Low bits below 5 are refused
        // first; 2 to the power 5 is 32, the smallest size readHeader() accepts. The decoded
        // address must then agree with the header.
        std::uint32_t address = allocator_.blockAddresses.at(0);
        if ((address & 0x1F) < 5)
            throw StoreError::invalidBlockAddress();
        auto decoded = BuddyAllocator::decodeAddress(address);
        if (decoded.offset != allocatorOffset_)
            corrupted("Allocator block offset mismatch");
        if (decoded.size != allocatorSize_)
            corrupted("Allocator block size mismatch");
    }

    BuddyAllocator::FileRange blockRange(std::uint32_t block) const {
        try {
            return allocator_.blockOffset(block);
        } catch (const BuddyAllocator::Error&) {
            throw StoreError::invalidBlockAddress();
        }
    }

    void readMasterBlock(std::uint32_t block) {
        auto range = blockRange(block);
        if (range.offset + range.size > reader_.size())
            corrupted("B-tree block exceeds file length");
        if (range.size < 20)
            throw StoreError::invalidBTreeHeader();
        reader_.seek(range.offset);
        rootBlock_ = reader_.readUInt32();
        if (rootBlock_ == 0)
            throw StoreError::invalidBTreeHeader();
        height_ = reader_.readUInt32();
        recordCount_ = reader_.readUInt32();
        nodeCount_ = reader_.readUInt32();
        std::uint32_t page = reader_.readUInt32();
        if (nodeCount_ == 0)
            corrupted("Invalid B-tree node count");
        if (nodeCount_ < height_)
            corrupted("B-tree height exceeds node count");
        if (page != pageSize)
            throw StoreError::invalidBTreeHeader();
    }

    // Visits the tree in key order: the child left of a record, then the record, and at last the
    // rightmost child. A rightmost pointer of 0 marks a leaf.
    void traverseNode(std::uint32_t block, std::int64_t depth) {
        if (depth > maxDepth_)
            corrupted("B-tree depth exceeds supported limit");
        // A block may appear once, which stops cycles and shared children; the size of this set
        // later serves as the number of nodes found.
        if (!visited_.insert(block).second)
            corrupted("B-tree contains duplicate node reference");
        auto range = blockRange(block);
        std::int64_t end = range.offset + range.size;
        if (end > reader_.size())
            corrupted("Node exceeds file length");
        if (range.size > pageSize)
            throw StoreError::invalidBTreeHeader();
        reader_.seek(range.offset);
        std::uint32_t rightmost = reader_.readUInt32();
        std::int64_t count = reader_.readUInt32();

        if (rightmost != 0) {
            sawInternal_ = true;
            deepestInternal_ = std::max(deepestInternal_, depth);
            if (count == 0)
                corrupted("Internal node has no records");
            // A record takes at least 12 bytes (name length, type code and data type, with an
            // empty name and a null value), and a child pointer 4 more. In a 4096-byte block, 4088
            // bytes remain after the two fields above, enough for at most 255 such pairs, or 340
            // records in a leaf.
            if ((end - reader_.position()) / 16 < count)
                corrupted("Internal node record count exceeds block size");
            for (std::int64_t i = 0; i < count; ++i) {
                std::uint32_t child = reader_.readUInt32();
                if (child == 0)
                    corrupted("Internal node contains zero child pointer");
                // The child's walk moves the shared reader, so the position after the pointer is
                // saved and restored before the record is read.
                std::int64_t resume = reader_.position();
                traverseNode(child, depth + 1);
                reader_.seek(resume);
                Record record = readRecord();
                // The reader knows the whole input but not the block, so a record that runs over
                // the block's end is caught after it is read.
                if (reader_.position() > end)
                    corrupted("Internal node record exceeds block size");
                accept(std::move(record), "Internal node record order is invalid for ");
            }
            traverseNode(rightmost, depth + 1);
            return;
        }
        // An empty leaf is accepted; a store without records can be one such node with height 0.
        if (count == 0)
            return;
        if ((end - reader_.position()) / 12 < count)
            corrupted("Leaf node record count exceeds block size");
        for (std::int64_t i = 0; i < count; ++i) {
            Record record = readRecord();
            if (reader_.position() > end)
                corrupted("Leaf node record exceeds block size");
            accept(std::move(record), "Leaf node record order is invalid for ");
        }
    }

    // Compares a record with the one before it, also across node boundaries. A wrong order is only
    // reported and the record is kept; equal keys raise no report. The message names the earlier
    // record, and back() is valid because previousKey_ is set only together with a push to
    // records_.
    void accept(Record record, const char* orderMessage) {
        RecordOrderKey key(record);
        if (previousKey_ && *previousKey_ > key)
            Diagnostics::deliver(orderMessage + records_.back().filename());
        previousKey_ = std::move(key);
        records_.push_back(std::move(record));
    }

    Record readRecord() {
        std::int64_t length = reader_.readUInt32();
        if (reader_.remaining() / 2 < length)
            corrupted("Filename exceeds remaining data");
        std::string filename = readText(length);
        std::uint32_t typeCode = reader_.readUInt32();
        if (typeCode == 0)
            corrupted("Invalid record type");
        RecordType type{FourCC(typeCode)};
        return Record(std::move(filename), type, readValue());
    }

    std::string readText(std::int64_t length) {
        try {
            return reader_.readUTF16String(length);
        } catch (const BinaryReader::Error& error) {
            if (error.kind() == BinaryReader::Error::Kind::invalidUTF16String)
                throw StoreError::invalidUTF16String();
            throw;
        }
    }

    // Reads the data type and then the value in that type's form, leaving the reader at the end of
    // the record. An unknown data type has to end the read, since its length is not known and the
    // next record could not be found. An unknown record type is accepted, as custom.
    Value readValue() {
        FourCC dataType(reader_.readUInt32());
        if (dataType == FourCC::null)
            return Value::null();
        if (dataType == FourCC::bool_) {
            std::uint8_t byte = reader_.readUInt8();
            if (byte > 1)
                corrupted("Invalid bool value");
            return Value::boolean(byte == 1);
        }
        if (dataType == FourCC::long_)
            return Value::uint32(reader_.readUInt32());
        if (dataType == FourCC::comp)
            return Value::uint64(reader_.readUInt64());
        if (dataType == FourCC::type)
            return Value::fourCC(FourCC(reader_.readUInt32()));
        if (dataType == FourCC::shor) {
            std::uint32_t value = reader_.readUInt32();
            if (value >= 65536)
                corrupted("Invalid shor value");
            return Value::uint16(static_cast<std::uint16_t>(value));
        }
        if (dataType == FourCC::dutc) {
            // The stored number counts units of 1/65536 second. ldexp divides by 65536 and the
            // subtraction moves the origin to that of Unix time: a stored 2082844800 * 65536
            // becomes 0.
            double units = static_cast<double>(reader_.readUInt64());
            return Value::timestamp(dateFromUnixSeconds(std::ldexp(units, -16) - 2082844800.0));
        }
        if (dataType == FourCC::ustr) {
            std::int64_t length = reader_.readUInt32();
            if (reader_.remaining() / 2 < length)
                corrupted("String exceeds remaining data");
            return Value::string(readText(length));
        }
        if (dataType == FourCC::book)
            return Value::bookmark(readLengthPrefixedData("Bookmark exceeds remaining data"));
        if (dataType == FourCC::blob) {
            Bytes bytes = readLengthPrefixedData("Blob exceeds remaining data");
            // The prefix is only a hint: data that looks like a property list but yields no tree
            // is kept as raw bytes, so the read can go on.
            if (hasPrefix(bytes, "bplist") || hasPrefix(bytes, "<?xml")) {
                if (auto tree = plistcodec::parse(bytes))
                    return Value::propertyList(std::move(*tree));
            }
            return Value::data(std::move(bytes));
        }
        throw StoreError::unknownDataType(dataType.stringValue());
    }

    Bytes readLengthPrefixedData(const char* shortage) {
        std::int64_t length = reader_.readUInt32();
        if (reader_.remaining() < length)
            corrupted(shortage);
        return reader_.readBytes(length);
    }

    void checkTotals() {
        std::int64_t total = static_cast<std::int64_t>(records_.size());
        if (total >= (std::int64_t(1) << 32))
            corrupted("B-tree record count exceeds UInt32");
        if (static_cast<std::int64_t>(visited_.size()) != nodeCount_)
            corrupted("B-tree node count mismatch");
        if (total != recordCount_)
            corrupted("B-tree record count mismatch");
        // Height counts the levels of internal nodes: a lone leaf gives 0, a root with only leaves
        // below it gives 1.
        std::int64_t expectedHeight = sawInternal_ ? deepestInternal_ + 1 : 0;
        if (height_ != expectedHeight)
            corrupted("B-tree height mismatch");
    }

    // Keys use the decomposed name, so an accented letter stored as one character or as letter
    // plus accent gives the same key, while README and readme stay apart although RecordOrderKey
    // treats them as equal. One name may have many records if their type codes differ.
    void checkDuplicates() {
        std::set<std::pair<std::string, std::uint32_t>> keys;
        for (const auto& record : records_)
            if (!keys.emplace(toNfd(record.filename()), record.type().fourCC().rawValue).second)
                corrupted("Duplicate record key");
    }

    BinaryReader reader_;
    BuddyAllocator allocator_;
    std::int64_t allocatorOffset_ = 0;
    std::int64_t allocatorSize_ = 0;
    std::uint32_t rootBlock_ = 0;
    // This and the next two are the values stated in the master block; checkTotals() compares them
    // with what the walk found.
    std::int64_t height_ = 0;
    std::int64_t recordCount_ = 0;
    std::int64_t nodeCount_ = 0;
    std::int64_t maxDepth_ = 0;
    std::set<std::uint32_t> visited_;
    bool sawInternal_ = false;
    std::int64_t deepestInternal_ = 0;
    std::optional<RecordOrderKey> previousKey_;
    std::vector<Record> records_;
};

} // namespace

StoreReader::Contents StoreReader::read(std::span<const std::uint8_t> bytes) {
    Diagnostics::ReadScope scope;
    try {
        return Reading(bytes).run();
    } catch (const StoreError&) {
        // Rethrown ahead of the broader handlers, so that a specific kind such as invalidMagic
        // reaches the caller unchanged.
        throw;
    } catch (const BinaryReader::Error& error) {
        if (error.kind() == BinaryReader::Error::Kind::invalidUTF16String)
            throw StoreError::invalidUTF16String();
        throw StoreError::corruptedFile(error.what());
    } catch (const BuddyAllocator::Error&) {
        throw StoreError::invalidBlockAddress();
    } catch (const std::exception& error) {
        throw StoreError::corruptedFile(error.what());
    }
}

} // namespace tarvo::dsstore
