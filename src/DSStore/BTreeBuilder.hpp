#pragma once

#include "DSStore/Basics.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvo::dsstore {

/// One node of the tree being written. Child i precedes record i; the last child is the
/// rightmost one, so an internal node has one child more than records.
struct BTreeNode {
    std::uint32_t blockID = 0;
    bool isLeaf = true;
    std::vector<Bytes> records;
    std::vector<std::unique_ptr<BTreeNode>> children;
};

struct BTree {
    std::unique_ptr<BTreeNode> root;
    /// Every node in pre-order, the root first.
    std::vector<const BTreeNode*> nodes;
    std::uint32_t rootBlockID = 0;
    std::uint32_t height = 0;
    std::uint32_t recordCount = 0;
};

/// Builds the tree of pages from encoded records that arrive in order: each record goes down
/// the rightmost path, and a node that outgrows a page splits at its most even point.
class BTreeBuilder {
public:
    static BTree build(std::vector<Bytes> records);
    /// A node's bytes: rightmost child (0 for a leaf), record count, then the entries.
    static Bytes nodeData(const BTreeNode& node);
};

} // namespace tarvo::dsstore
