#pragma once

#include "DSStore/BuddyAllocator.hpp"
#include "DSStore/Record.hpp"

#include <span>
#include <vector>

namespace tarvo::dsstore {

/// Parses a store file with full validation. Fails with StoreError; the problems that do not
/// stop a read go to the diagnostic channel.
class StoreReader {
public:
    struct Contents {
        std::vector<Record> records;
        BuddyAllocator allocator;
    };

    static Contents read(std::span<const std::uint8_t> bytes);
};

} // namespace tarvo::dsstore
