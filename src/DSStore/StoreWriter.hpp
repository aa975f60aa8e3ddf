#pragma once

#include "DSStore/Basics.hpp"
#include "DSStore/Record.hpp"

#include <vector>

namespace tarvo::dsstore {

/// Turns records into the bytes of a well-formed store file, built from scratch in memory:
/// records sorted into a B-tree of pages, blocks placed at addresses aligned to their size,
/// the gaps listed as free blocks. Fails with StoreError.
class StoreWriter {
public:
    static Bytes serialize(const std::vector<Record>& records);
};

} // namespace tarvo::dsstore
