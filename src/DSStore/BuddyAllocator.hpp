#pragma once

#include "Platform/Error.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvo::dsstore {

/// The block directory of a store file: addresses by block number, the named blocks and the
/// free lists. An address packs a block's allocator offset (bits 5 to 31) and its size exponent.
struct BuddyAllocator {
    class Error : public tarvo::Error {
    public:
        enum class Kind { invalidBlockAddress };
        Error() : tarvo::Error("Invalid block address") {}
        Kind kind() const { return Kind::invalidBlockAddress; }
    };

    struct Range {
        std::uint32_t offset;
        std::uint32_t size;
    };
    struct FileRange {
        std::int64_t offset;
        std::int64_t size;
    };

    std::vector<std::uint32_t> blockAddresses;
    std::optional<std::int64_t> blockCount;
    std::map<std::string, std::uint32_t> tableOfContents;
    std::array<std::vector<std::uint32_t>, 32> freeLists;

    /// Offset and size packed in an address, without any check. A size exponent of 31 gives
    /// 2^31; the 32-bit size cannot hold more, so exponents above 31 never occur (5 bits).
    static Range decodeAddress(std::uint32_t address);
    /// The file range (file offset of the first byte, size) of a valid block.
    FileRange blockOffset(std::int64_t blockNumber) const;

    friend bool operator==(const BuddyAllocator&, const BuddyAllocator&) = default;
};

} // namespace tarvo::dsstore
