/*
 * Turns block numbers into file ranges, throwing on a bad number or address, while the plain
 * decoder only splits the bits.
 */
#include "DSStore/BuddyAllocator.hpp"

namespace tarvo::dsstore {

BuddyAllocator::Range BuddyAllocator::decodeAddress(std::uint32_t address) {
    return {address & 0xFFFFFFE0u, std::uint32_t(1) << (address & 0x1Fu)};
}

BuddyAllocator::FileRange BuddyAllocator::blockOffset(std::int64_t blockNumber) const {
    if (blockNumber < 0 || (blockCount && blockNumber >= *blockCount) ||
        blockNumber >= static_cast<std::int64_t>(blockAddresses.size()))
        throw Error();
    std::uint32_t address = blockAddresses[std::size_t(blockNumber)];
    if (address == 0)
        throw Error();
    std::uint32_t exponent = address & 0x1F;
    if (exponent < 5)
        throw Error();
    std::int64_t size = std::int64_t(1) << exponent;
    std::int64_t offset = address & 0xFFFFFFE0u;
    // A block starts at a multiple of its size. Address 0x2005 has exponent 5, so size 32 and
    // offset 0x2000: it passes and yields file offset 0x2004.
    if ((offset & (size - 1)) != 0)
        throw Error();
    return {offset + 4, size};
}

} // namespace tarvo::dsstore
